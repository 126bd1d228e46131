#pragma once

#include "engine/LogSink.h"

namespace velmora::engine {

// Hands every entry to two sinks (not owned), the first first. Any thread, as
// far as both sinks allow.
class TeeLogSink final : public LogSink {
 public:
  TeeLogSink(LogSink& first, LogSink& second) : first_(first), second_(second) {}
  void Write(const LogEntry& entry) override;

 private:
  LogSink& first_;
  LogSink& second_;
};

}  // namespace velmora::engine
