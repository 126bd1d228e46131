#pragma once

#include <filesystem>
#include <string>

namespace velmora::desktop {

// The shell's persistent data directory on the desktop and the lock that
// keeps a second shell out of it (its file is DataDirectoryLayout::kLock).
class DataDirectory {
 public:
  // $XDG_DATA_HOME/velmora-shell, or ~/.local/share/velmora-shell; "" when
  // neither XDG_DATA_HOME (absolute) nor HOME is set.
  static std::filesystem::path Default();

  // Makes `path` absolute and normal, without a trailing separator, creates
  // it (mode 0700) with its parents and checks that it is a directory of the
  // current user that only that user may enter: one open to others is made
  // 0700 (logged); one of another user, a symbolic link of another user, or
  // one that cannot be made private is refused. "" on success, otherwise why
  // it cannot be used and what to do about it.
  static std::string Prepare(std::filesystem::path& path);

  // Entries inside `directory` (not followed through symbolic links) that
  // others may read, write or enter lose those permissions; logs one line
  // with their count when there were any. Returns the count.
  static int MakeEntriesPrivate(const std::filesystem::path& directory);

  // Everything the process creates from now on is its user's alone (umask
  // 077): files 0600, folders 0700, the browser's profile included, whoever
  // creates them and whatever mode they ask for.
  static void KeepCreationsPrivate();

  DataDirectory() = default;
  ~DataDirectory();  // releases the lock
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;

  enum class LockResult { Locked, InUse, Failed };
  // Takes the directory's lock file for this process (released when the
  // process ends, also by a crash). InUse: another running shell holds it.
  LockResult Lock(const std::filesystem::path& directory, std::string& error);
  void Unlock();

  enum class ClaimResult { Claimed, Unusable, InUse, LockFailed };
  // Prepare, then Lock, then MakeEntriesPrivate: what every command that
  // runs in a data directory does first. `detail` says why for Unusable and
  // LockFailed.
  ClaimResult Claim(std::filesystem::path& path, std::string& detail);

 private:
  static std::string CheckOwnerOnly(const std::filesystem::path& path);

  int lockFd_ = -1;
};

}  // namespace velmora::desktop
