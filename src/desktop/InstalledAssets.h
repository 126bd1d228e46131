#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::desktop {

// Where the shell's assets are: an installed shell, <prefix>/bin/velmora-shell,
// has them in <prefix>/share/velmora-shell/; a shell run from its build tree
// reads the source tree's. Any thread.
class InstalledAssets {
 public:
  // `name` (a folder of assets) for the running executable.
  static std::filesystem::path Folder(std::string_view name, const std::filesystem::path& builtIn);
  // `name` for `executable`: ../share/velmora-shell/<name> beside it when that
  // is a folder, `builtIn` otherwise.
  static std::filesystem::path FolderFor(const std::filesystem::path& executable,
                                         std::string_view name,
                                         const std::filesystem::path& builtIn);
};

}  // namespace velmora::desktop
