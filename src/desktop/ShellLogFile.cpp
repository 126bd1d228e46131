/*
 * Builds a chain of log sinks and makes it the current one while the object lives: a tee feeds
 * standard error directly and the rotating file through the masking sink. The destructor puts the
 * previous sink back before the members of the chain are destroyed.
 */
#include "desktop/ShellLogFile.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::desktop {

using Layout = storage::DataDirectoryLayout;

std::filesystem::path ShellLogFile::PathIn(const std::filesystem::path& dataDirectory) {
  return dataDirectory / Layout::kLogFolder / Layout::kLogFile;
}

ShellLogFile::ShellLogFile(const std::filesystem::path& dataDirectory, std::uintmax_t maxBytes)
    : standardError_(stderr) {
  engine::CheckMainThread();
  const auto folder = dataDirectory / Layout::kLogFolder;
  // Owner-only from the moment it has its name, whatever the umask.
  ::mkdir(folder.c_str(), Layout::kOwnerOnlyFolderMode);
  ::chmod(folder.c_str(), Layout::kOwnerOnlyFolderMode);
  file_ = std::make_unique<engine::RotatingFileLogSink>(PathIn(dataDirectory), maxBytes);
  maskedFile_ = std::make_unique<SessionMaskingLogSink>(*file_);
  both_ = std::make_unique<engine::TeeLogSink>(standardError_, *maskedFile_);
  // Switched over last, once every sink in the chain exists.
  previous_ = engine::Log::SetSink(both_.get());
}

ShellLogFile::~ShellLogFile() { engine::Log::SetSink(previous_); }

}  // namespace velmora::desktop
