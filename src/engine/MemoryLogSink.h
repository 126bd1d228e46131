#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LogSink.h"

namespace velmora::engine {

// Keeps every entry in memory, for tests and for a console that shows the log.
class MemoryLogSink final : public LogSink {
 public:
  void Write(const LogEntry& entry) override;

  std::vector<LogEntry> Entries() const;
  std::vector<std::string> Lines() const;      // texts only, in order
  bool Contains(std::string_view text) const;  // some line equals `text`
  size_t Count(std::string_view text) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

}  // namespace velmora::engine
