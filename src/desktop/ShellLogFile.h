#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "desktop/SessionMaskingLogSink.h"
#include "engine/LogSink.h"
#include "engine/RotatingFileLogSink.h"
#include "engine/StreamLogSink.h"
#include "engine/TeeLogSink.h"

namespace velmora::desktop {

// For its lifetime, the diagnostic log goes to standard error as before and
// also to logs/shell.log in the data directory (owner-only, rotated into
// shell.log.1 at the cap). Callers mask the session in what they log; the file
// masks it once more in every line (a page's console line may carry it), so
// the file a user sends never holds it. Main thread: made and destroyed
// around a run.
class ShellLogFile {
 public:
  explicit ShellLogFile(const std::filesystem::path& dataDirectory,
                        std::uintmax_t maxBytes = engine::RotatingFileLogSink::kDefaultMaxBytes);
  ~ShellLogFile();
  ShellLogFile(const ShellLogFile&) = delete;
  ShellLogFile& operator=(const ShellLogFile&) = delete;

  // logs/shell.log in `dataDirectory`.
  static std::filesystem::path PathIn(const std::filesystem::path& dataDirectory);

 private:
  engine::StreamLogSink standardError_;
  std::unique_ptr<engine::RotatingFileLogSink> file_;
  std::unique_ptr<SessionMaskingLogSink> maskedFile_;
  std::unique_ptr<engine::TeeLogSink> both_;
  engine::LogSink* previous_ = nullptr;
};

}  // namespace velmora::desktop
