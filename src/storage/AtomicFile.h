#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::storage {

// Whole-file reads and crash-safe whole-file replacement for the small files
// the shell keeps. A replacement goes to a temporary file in the same folder,
// is flushed to the disk and then renamed over the target, so a reader or a
// crash sees either the old content or the new one, never a torn mix.
// Failures throw std::filesystem::filesystem_error naming the target path.
class AtomicFile {
 public:
  enum class Access {
    Default,    // as an ordinary new file (0666 less the process umask)
    OwnerOnly,  // 0600, set before the file gets its name: no readable window
  };

  // Replaces `path` with exactly `content`. On failure the previous content
  // is untouched and the temporary file is gone.
  static void Write(const std::filesystem::path& path, std::string_view content,
                    Access access = Access::Default);

  // Removes the temporary files that writes of `path` left behind when the
  // process died before their rename (".<name>.tmp-" and 12 hexadecimal
  // digits, beside `path`), and returns how many went. Only for a moment when
  // no write of `path` is under way; failures are skipped, never thrown.
  static int RemoveOrphans(const std::filesystem::path& path);

  // The whole content of `path`; nullopt when it does not exist.
  static std::optional<std::string> Read(const std::filesystem::path& path);
};

}  // namespace velmora::storage
