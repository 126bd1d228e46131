#pragma once

#include <cstdio>

#include "engine/LogSink.h"

namespace velmora::engine {

// Writes "[level] text" lines to a C stream, one line per entry with control
// characters made visible (TerminalText), flushed per line so that a crash
// loses nothing already logged.
class StreamLogSink final : public LogSink {
 public:
  explicit StreamLogSink(std::FILE* stream) : stream_(stream) {}
  void Write(const LogEntry& entry) override;

 private:
  std::FILE* stream_;
};

}  // namespace velmora::engine
