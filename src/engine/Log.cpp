/*
 * Passes each line to the installed sink, or to a standard-error sink while none is installed.
 * Info, Warning and Error all go through Write, which reads the atomic pointer once per line, so a
 * replaced sink must outlive any write already under way on another thread.
 */
#include "engine/Log.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/StreamLogSink.h"

namespace velmora::engine {

namespace {

// Built on first use, so it is ready even for a line logged during static initialization.
LogSink& DefaultSink() {
  static StreamLogSink sink(stderr);
  return sink;
}

// Set on the main thread; read by whichever thread logs (the server's, too).
std::atomic<LogSink*> installed{nullptr};

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
  LogSink* current = installed.load();
  LogSink& sink = current != nullptr ? *current : DefaultSink();
  sink.Write(LogEntry{level, std::string(text)});
}

std::string Log::Describe(const std::exception_ptr& error) {
  if (!error) return "no failure";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // Gives the type only inside a handler, hence the rethrow above; a thrown int reads "an
    // exception of type int".
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "an unknown failure";
    int status = 0;
    // __cxa_demangle allocates with malloc, so free releases it; on failure the mangled name is
    // used.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return std::string("an exception of type ") +
           (status == 0 && demangled ? demangled.get() : type->name());
  }
}

LogSink* Log::SetSink(LogSink* sink) { return installed.exchange(sink); }

}  // namespace velmora::engine
