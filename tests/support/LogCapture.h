/*
 * Swaps an in-memory sink into the engine's log on construction and puts the previous sink back on
 * destruction, so a test can read what was logged in between.
 */
#pragma once

#include "engine/Log.h"
#include "engine/MemoryLogSink.h"

namespace velmora::testing {

// Captures the diagnostic log for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() : previous_(engine::Log::SetSink(&sink_)) {}
  ~LogCapture() { engine::Log::SetSink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  engine::MemoryLogSink& Sink() { return sink_; }
  std::vector<std::string> Lines() const { return sink_.Lines(); }
  bool Contains(std::string_view text) const { return sink_.Contains(text); }

 private:
  // Has to stay declared before previous_, whose initialiser already registers this sink with the
  // log.
  engine::MemoryLogSink sink_;
  engine::LogSink* previous_;
};

}  // namespace velmora::testing
