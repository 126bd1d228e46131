/*
 * Installs itself as the log's sink, queues errors under a mutex until Take, and puts the former
 * sink back when destroyed.
 */
#include "app/StartErrorSink.h"

#include <cstdio>

#include "engine/Log.h"
#include "engine/StreamLogSink.h"

namespace velmora::app {

namespace engine = velmora::engine;

StartErrorSink::StartErrorSink() : previous_(engine::Log::SetSink(this)) {}

StartErrorSink::~StartErrorSink() { engine::Log::SetSink(previous_); }

engine::LogSink& StartErrorSink::Next() {
  // The log's own default when nothing else was installed.
  static engine::StreamLogSink standardError(stderr);
  return previous_ != nullptr ? *previous_ : standardError;
}

void StartErrorSink::Write(const engine::LogEntry& entry) {
  {
    // The lock ends before an entry is forwarded, so the sink behind is not called under this
    // mutex.
    std::lock_guard lock(mutex_);
    if (holding_ && entry.level == engine::LogLevel::Error) {
      held_.push_back(entry.text);
      return;
    }
  }
  Next().Write(entry);
}

std::vector<std::string> StartErrorSink::Take() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  return std::move(held_);
}

void StartErrorSink::Pass(const std::vector<std::string>& lines) {
  // Goes straight to the sink behind, past Write, so the lines cannot be held again.
  for (const std::string& line : lines) Next().Write({engine::LogLevel::Error, line});
}

std::string StartErrorSink::CauseOf(const std::string& line) {
  // "listen: port 80: in use" gives "in use"; a line without ": " is returned whole.
  const auto colon = line.rfind(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

}  // namespace velmora::app
