/*
 * Picks an asset folder from the running executable's location, falling back to the built-in one
 * when the executable's path cannot be read or no installed folder exists.
 */
#include "desktop/InstalledAssets.h"

namespace velmora::desktop {

std::filesystem::path InstalledAssets::Folder(std::string_view name,
                                              const std::filesystem::path& builtIn) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return builtIn;
  return FolderFor(executable, name, builtIn);
}

std::filesystem::path InstalledAssets::FolderFor(const std::filesystem::path& executable,
                                                 std::string_view name,
                                                 const std::filesystem::path& builtIn) {
  // For /opt/v/bin/velmora-shell the two parent steps give /opt/v, so "ui" is looked for in
  // /opt/v/share/velmora-shell/ui.
  const auto installed =
      executable.parent_path().parent_path() / "share" / "velmora-shell" / std::string(name);
  std::error_code error;
  if (std::filesystem::is_directory(installed, error)) return installed;
  return builtIn;
}

}  // namespace velmora::desktop
