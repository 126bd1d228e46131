#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/LogSink.h"

namespace velmora::engine {

// The diagnostic log. Callers decide which lines to write (the shell's debug
// flag gates many of them); the log itself writes every line it is given to
// the installed sink, by default a readable stream on standard error.
class Log {
 public:
  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Installs `sink` (not owned) and returns the previous one; nullptr restores
  // the default standard-error sink.
  static LogSink* SetSink(LogSink* sink);

  // The text of a caught failure of any type: what() of a std::exception,
  // else the type of what was thrown.
  static std::string Describe(const std::exception_ptr& error);
};

}  // namespace velmora::engine
