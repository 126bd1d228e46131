/*
 * Collects log entries under a mutex, so threads can log while another reads. Readers get copies,
 * which stay valid after later writes or Clear.
 */
#include "engine/MemoryLogSink.h"

#include <algorithm>

namespace velmora::engine {

void MemoryLogSink::Write(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

std::vector<LogEntry> MemoryLogSink::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> MemoryLogSink::Lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  lines.reserve(entries_.size());
  for (const auto& entry : entries_) lines.push_back(entry.text);
  return lines;
}

// Takes no lock itself: Count does, and locking this non-recursive mutex twice on one thread is
// undefined.
bool MemoryLogSink::Contains(std::string_view text) const { return Count(text) > 0; }

size_t MemoryLogSink::Count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  // Compares whole texts, so part of a line doesn't count.
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                           [&](const LogEntry& e) { return e.text == text; }));
}

void MemoryLogSink::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace velmora::engine
