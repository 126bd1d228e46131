#pragma once

#include <string>

namespace velmora::engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string text;
};

// Receives every line of the diagnostic log. Called on the thread that logs.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogEntry& entry) = 0;
};

}  // namespace velmora::engine
