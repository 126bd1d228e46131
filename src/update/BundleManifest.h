#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

// The list of every file of one web-bundle version, by its path in the
// bundle's archive ("build/js/app.js"), with its size and SHA-256:
//
//   {"version": "1.6", "files": [{"path": "build/app.js", "size": 123, "sha256": "..."}]}
//
// The backend publishes it beside the archive so that an update fetches only
// the files that changed; the shell keeps the installed bundle's own.
// Files are kept sorted by path, so the same bundle always gives the same
// text. Pure; safe on any thread.
class BundleManifest {
 public:
  struct File {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lowercase hexadecimal digits

    bool operator==(const File&) const = default;
  };

  std::string version;
  std::vector<File> files;  // sorted by path, no path twice

  // Reads a manifest. Throws std::invalid_argument saying what is wrong for
  // a body that is not one: not JSON, a missing or mistyped member, a size
  // that is not a whole number, a hash that is not 64 hex digits, a path
  // that is not safe (IsSafePath) or named twice. Hashes are kept lowercase.
  static BundleManifest Parse(std::string_view body);

  // The manifest of every regular file beneath `folder`, each named
  // `prefix` + its path relative to the folder ("build/" + "js/app.js").
  // Throws std::runtime_error naming the entry for a symbolic link or
  // anything else that is not a file or a folder, or a file it cannot read.
  static BundleManifest OfFolder(const std::filesystem::path& folder, std::string_view prefix,
                                 std::string version);

  // The manifest as JSON text, members in the order above, ending in a newline.
  std::string ToJson() const;

  // The entry for `path`, or nullptr.
  const File* Find(std::string_view path) const;

  // Whether `path` stays inside the bundle: relative, '/'-separated, with no
  // empty, "." or ".." segment, no backslash, no NUL and no other control
  // character.
  static bool IsSafePath(std::string_view path);
};

}  // namespace velmora::update
