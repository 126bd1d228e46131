/*
 * Creates and deletes folder trees through the error-code forms of the filesystem calls, so a
 * failure ends in a log line instead of an exception.
 */
#include "storage/Directories.h"

#include <filesystem>
#include <system_error>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::storage {

namespace fs = std::filesystem;
using engine::Log;

void Directories::Create(const std::string& path) {
  engine::CheckMainThread();
  std::error_code ec;
  if (fs::is_directory(path, ec)) return;
  // A regular file already at the path gets this far and is reported as an error.
  fs::create_directories(path, ec);
  if (ec) {
    Log::Error("Error: cannot create folder " + path + ": " + ec.message());
    return;
  }
  Log::Info("Folder created at: " + path);
}

void Directories::Remove(const std::string& path) {
  engine::CheckMainThread();
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return;
  // A link to a folder passes the check above, but only the link is removed, not the folder it
  // points to.
  fs::remove_all(path, ec);
  if (ec) {
    Log::Error("Error: cannot delete folder " + path + ": " + ec.message());
    return;
  }
  Log::Info("Folder deleted: " + path);
}

}  // namespace velmora::storage
