#include "engine/Log.h"

#include <string>

#include "engine/StreamLogSink.h"

namespace velmora::engine {

namespace {

LogSink& DefaultSink() {
  static StreamLogSink sink(stderr);
  return sink;
}

LogSink* installed = nullptr;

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
  LogSink& sink = installed != nullptr ? *installed : DefaultSink();
  sink.Write(LogEntry{level, std::string(text)});
}

LogSink* Log::SetSink(LogSink* sink) {
  LogSink* previous = installed;
  installed = sink;
  return previous;
}

}  // namespace velmora::engine
