#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "engine/LogSink.h"

namespace velmora::engine {

// Writes "2024-01-02T15:04:05Z [level] text" lines to a file a user can send:
// owner-only (0600), control characters made visible (TerminalText), each
// line written whole. When a line would take the file past `maxBytes`, the
// file becomes `<path>.1` (replacing the older one) and a fresh file is
// started, so the two never hold more than twice the cap. A line longer than
// the cap is cut to it. A file that cannot be opened loses its lines; the
// log never fails its callers.
//
// Threads: any; lines from several threads are written one at a time.
class RotatingFileLogSink final : public LogSink {
 public:
  static constexpr std::uintmax_t kDefaultMaxBytes = std::uintmax_t{5} << 20;  // 5 MiB

  explicit RotatingFileLogSink(std::filesystem::path path,
                               std::uintmax_t maxBytes = kDefaultMaxBytes);
  ~RotatingFileLogSink() override;
  RotatingFileLogSink(const RotatingFileLogSink&) = delete;
  RotatingFileLogSink& operator=(const RotatingFileLogSink&) = delete;

  void Write(const LogEntry& entry) override;

  // The older file: `path` + ".1".
  static std::filesystem::path PreviousOf(const std::filesystem::path& path);

 private:
  // With mutex_ held.
  void Open(bool truncate);
  void Rotate();

  std::mutex mutex_;
  std::filesystem::path path_;
  std::uintmax_t maxBytes_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
};

}  // namespace velmora::engine
