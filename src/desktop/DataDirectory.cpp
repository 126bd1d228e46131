/*
 * Chooses, checks and locks the directory a shell keeps its data in. Claim is the whole sequence:
 * Prepare normalises and creates the path and has CheckOwnerOnly judge it, Lock takes an flock on
 * a file inside, and MakeEntriesPrivate then strips other users' permissions from the contents.
 * Prepare and CheckOwnerOnly return their errors as text, empty on success. The lock lives in
 * lockFd_ and lasts until Unlock, the destructor or the end of the process.
 */
#include "desktop/DataDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Log.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::desktop {

namespace {

// "0777": the permission bits as chmod takes them.
std::string ModeText(mode_t mode) {
  char text[8];
  // The mask drops the file type bits: a directory's st_mode of 040755 gives "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::filesystem::path DataDirectory::Default() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "velmora-shell";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "velmora-shell";
  }
  return {};
}

std::string DataDirectory::Prepare(std::filesystem::path& path) {
  if (path.empty()) return "no data directory is known (HOME is not set)";
  std::error_code ec;
  path = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return ec.message();
  // A trailing separator would add an empty last part to the loop below, whose mkdir then fails
  // with EEXIST and clears created. It would also make lstat in CheckOwnerOnly follow a link
  // instead of examining it.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  path = text;

  // Created one level at a time so that every new level is private.
  std::filesystem::path walked;
  bool created = false;
  for (const auto& part : path) {
    walked /= part;
    // In the end created tells whether the last level is new: with /a present, /a/b/c makes b and
    // c, and only c gets the chmod below. EEXIST also covers a plain file in the way, which the
    // next mkdir or CheckOwnerOnly reports.
    created = mkdir(walked.c_str(), storage::DataDirectoryLayout::kOwnerOnlyFolderMode) == 0;
    if (!created && errno != EEXIST) return walked.string() + ": " + std::strerror(errno);
  }
  // Exactly 0700, also where the umask took bits from the owner.
  if (created) chmod(path.c_str(), storage::DataDirectoryLayout::kOwnerOnlyFolderMode);
  return CheckOwnerOnly(path);
}

// lstat sees a link itself and stat what it names, so a link of the current user is followed and
// its target judged. Mode 0755 is narrowed to 0700 with a warning, while 0500 is refused because
// the owner's write bit is missing.
std::string DataDirectory::CheckOwnerOnly(const std::filesystem::path& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) return std::strerror(errno);
  // A link of another user could be pointed elsewhere at any moment.
  if (S_ISLNK(link.st_mode) && link.st_uid != geteuid()) {
    return "it is a symbolic link of another user (uid " + std::to_string(link.st_uid) +
           "); use the directory it names, if it is yours, or remove the link";
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "it is not a directory";
  if (info.st_uid != geteuid()) {
    return "it belongs to another user (uid " + std::to_string(info.st_uid) +
           "), who could change what the shell serves; have it removed";
  }
  const std::string mode = ModeText(info.st_mode);
  // Checked on the bits, not with access(): root may write anywhere.
  if ((info.st_mode & S_IRWXU) != S_IRWXU) {
    return "its mode " + mode + " keeps you from using it; run chmod 700 " + path.string();
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    if (chmod(path.c_str(), storage::DataDirectoryLayout::kOwnerOnlyFolderMode) != 0) {
      return "it is open to other users (mode " + mode + ") and cannot be made private (" +
             std::strerror(errno) + "); run chmod 700 " + path.string();
    }
    engine::Log::Warning("The data directory " + path.string() + " was open to other users (mode " +
                         mode + "); it is now 0700");
  }
  // The right bits do not settle it: a read-only file system, for one, still fails here.
  if (access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
    return std::string(std::strerror(errno)) + "; make it writable with chmod 700 " + path.string();
  }
  return "";
}

int DataDirectory::MakeEntriesPrivate(const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  constexpr auto kOthers = fs::perms::group_all | fs::perms::others_all;
  int count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code entryError;
    const fs::file_status status = it->symlink_status(entryError);
    // chmod follows links, so calling it on one would alter the target, which may lie outside the
    // directory.
    if (entryError || fs::is_symlink(status)) continue;
    if ((status.permissions() & kOthers) == fs::perms::none) continue;
    // The owner's bits stay as they are: 0755 becomes 0700 and 0644 becomes 0600.
    const auto kept = static_cast<mode_t>(status.permissions() & ~kOthers);
    if (chmod(it->path().c_str(), kept) != 0) entryError.assign(errno, std::generic_category());
    if (entryError) {
      engine::Log::Warning("Cannot make " + it->path().string() +
                           " private: " + entryError.message());
      continue;
    }
    ++count;
  }
  if (count > 0) {
    engine::Log::Warning("Made " + std::to_string(count) + " entries of the data directory " +
                         directory.string() + " private: others could read or change them");
  }
  return count;
}

// The umask belongs to the whole process and is inherited by its children, so it has to be set
// before either creates files.
void DataDirectory::KeepCreationsPrivate() { umask(S_IRWXG | S_IRWXO); }

DataDirectory::~DataDirectory() { Unlock(); }

DataDirectory::ClaimResult DataDirectory::Claim(std::filesystem::path& path, std::string& detail) {
  detail = Prepare(path);
  if (!detail.empty()) return ClaimResult::Unusable;
  switch (Lock(path, detail)) {
    case LockResult::Locked:
      // Before anything inside is read or served.
      MakeEntriesPrivate(path);
      return ClaimResult::Claimed;
    case LockResult::InUse:
      // detail stays empty here, as Lock sets no error for a lock that is taken.
      return ClaimResult::InUse;
    case LockResult::Failed:
      break;
  }
  return ClaimResult::LockFailed;
}

DataDirectory::LockResult DataDirectory::Lock(const std::filesystem::path& directory,
                                              std::string& error) {
  // flock locks belong to the open file, so a second open of the same lock file would find this
  // object's own lock in the way.
  Unlock();
  const auto path = directory / storage::DataDirectoryLayout::kLock;
  // There is no O_TRUNC, as a second shell would then wipe the holder's process id before learning
  // that the lock is taken. O_CLOEXEC keeps a program executed from here from inheriting the
  // descriptor and the lock with it, and O_NOFOLLOW makes open fail on a symbolic link.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                storage::DataDirectoryLayout::kOwnerOnlyFileMode);
  if (fd < 0) {
    error = path.string() + ": " + std::strerror(errno);
    return LockResult::Failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return LockResult::InUse;
    error = path.string() + ": " + std::strerror(e);
    return LockResult::Failed;
  }
  // The holder's process id, for a person wondering which shell it is.
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t n = pwrite(fd, pid.data(), pid.size(), 0);
  }
  lockFd_ = fd;
  return LockResult::Locked;
}

void DataDirectory::Unlock() {
  // Closing the descriptor releases the lock. The file stays: were it removed, one shell could
  // hold the old file while another locked a new one.
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
}

}  // namespace velmora::desktop
