/*
 * Gives an unpacked entry its final name. Commit reports a job that failed to unpack, has the
 * target folder open the parent directory, then moves the temporary file there from the target's
 * root. A false result comes with a logged reason, and the job gives up its claim on the temporary
 * file only once the rename has succeeded.
 */
#include "archive/EntryCommitter.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/Log.h"

namespace velmora::archive {

namespace fs = std::filesystem;
using velmora::engine::Log;

EntryCommitter::EntryCommitter(const UnpackContext& context, TargetFolder& target,
                               std::string outFolder, bool debug)
    : context_(context), target_(target), outFolder_(std::move(outFolder)), debug_(debug) {}

bool EntryCommitter::Commit(UnpackJob& job) {
  if (job.state == UnpackJob::State::Failed) {
    Log::Error("Error: " +
               (job.outOfMemory ? "out of memory while unpacking " + job.Quoted() : job.error));
    return false;
  }
  const std::size_t slash = job.relative.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : job.relative.substr(0, slash);
  // "data/a.txt" splits into "data" and "a.txt"; "a.txt" has the empty folder and stays whole.
  const std::string leaf =
      slash == std::string::npos ? job.relative : job.relative.substr(slash + 1);
  std::string error;
  const int parent = target_.Open(folder, error);
  if (parent < 0) {
    Log::Error("Error: " + error);
    return false;
  }
  if (debug_ && !folder.empty()) {
    Log::Info("<color=green>" + (fs::path(outFolder_) / folder).string() +
              " </color> fullDirectoryPath:green");
  }
  const std::string target = (fs::path(outFolder_) / job.relative).string();
  if (debug_) Log::Info("<color=green>" + target + " </color> fullZipToPath");
  // Both names are relative to open directories; the full path in `target` serves only the
  // messages.
  if (::renameat(target_.Root(), context_.TemporaryName(job.index).c_str(), parent, leaf.c_str()) !=
      0) {
    Log::Error("Error: cannot write " + target + ": " + std::strerror(errno));
    return false;
  }
  // After the rename nothing is left under the temporary name.
  job.temporary = false;
  return true;
}

}  // namespace velmora::archive
