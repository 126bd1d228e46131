/*
 * Turns inotify events into one callback per burst of changes. Start opens the descriptors,
 * watches the tree and then starts the thread; Run polls, ReadEvents drains the events and keeps
 * the watches in step with the folders, and QuietPeriod decides when the callback is due. The
 * watch map needs no lock because Start fills it before the thread exists and Stop clears it after
 * the join. The callback runs on the watcher's thread, so it must not call Stop, which would make
 * the thread join itself.
 */
#include "demo/FolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/Log.h"

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

// What counts as a change of a watched folder's content; a bare change of
// times or modes does not.
constexpr std::uint32_t kContent = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// The parent is watched only for the folder's own name coming and going.
constexpr std::uint32_t kName = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

FolderWatcher::FolderWatcher(fs::path folder, std::chrono::milliseconds quiet,
                             std::function<void()> onQuiet)
    : folder_(std::move(folder)), onQuiet_(std::move(onQuiet)), quiet_(quiet) {}

FolderWatcher::~FolderWatcher() { Stop(); }

bool FolderWatcher::Start(std::string& why) {
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inotify_ < 0 || wake_ < 0) {
    why = std::strerror(errno);
    Stop();
    return false;
  }
  // The parent's descriptor stays out of the map, so an empty map below means that the folder
  // itself could not be watched.
  parentWatch_ = ::inotify_add_watch(inotify_, folder_.parent_path().c_str(), kName | IN_ONLYDIR);
  WatchTree(folder_);
  if (parentWatch_ < 0 || watched_.empty()) {
    why = "cannot watch " + folder_.string() + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void FolderWatcher::Stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      velmora::engine::Log::Warning("The folder watcher could not be woken to stop");
    }
    // Join before closing: the thread still polls and reads these descriptors. A callback in
    // progress is waited for.
    thread_.join();
  }
  // Start also comes here when it fails halfway, so either descriptor may still be -1; resetting
  // them lets Stop run again.
  for (int* fd : {&inotify_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  watched_.clear();
}

// Adds the watch before listing the folder, so a subfolder made in between is found by the listing
// or by an event. If both find it, inotify returns the same descriptor for the same folder and the
// entry is just overwritten, which is also how a renamed folder gets its new path.
void FolderWatcher::WatchTree(const fs::path& folder) {
  const int watch = ::inotify_add_watch(inotify_, folder.c_str(), kContent | IN_ONLYDIR);
  struct stat status {};
  if (watch < 0 || ::stat(folder.c_str(), &status) != 0) return;  // gone again: the next event says
  watched_[watch] = {folder, status.st_dev, status.st_ino};
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Symbolic links are skipped, so a link back to a parent cannot make this recurse forever.
    if (it->is_directory(error) && !it->is_symlink(error)) WatchTree(it->path());
  }
}

// Compares device and inode as well as the path, since another folder may have taken the old name.
bool FolderWatcher::IsWatchedThere(int watch) const {
  const auto found = watched_.find(watch);
  struct stat status {};
  return found != watched_.end() && ::stat(found->second.path.c_str(), &status) == 0 &&
         status.st_dev == found->second.device && status.st_ino == found->second.inode;
}

bool FolderWatcher::ReadEvents() {
  alignas(inotify_event) std::array<char, 16384> buffer;
  bool changed = false;
  for (;;) {
    const ssize_t length = ::read(inotify_, buffer.data(), buffer.size());
    // The descriptor is non-blocking, so a read with nothing left fails and ends the loop.
    if (length <= 0) return changed;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Step on before the branches below, as several of them continue. The length covers the name
      // with its padding, which varies by event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string name = event->len > 0 ? event->name : "";
      if (event->mask & IN_Q_OVERFLOW) {
        changed = true;  // events were lost: take it as a change
        continue;
      }
      // The kernel sends this once a watch is gone, whether its folder was deleted or the watch
      // was removed below.
      if (event->mask & IN_IGNORED) {
        watched_.erase(event->wd);
        continue;
      }
      if (event->wd == parentWatch_) {
        // For a folder /work/dist, a change to /work/notes is dropped here.
        if (name != folder_.filename().string()) continue;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) WatchTree(folder_);
        changed = true;
        continue;
      }
      const auto folder = watched_.find(event->wd);
      if (folder == watched_.end()) continue;
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
        WatchTree(folder->second.path / name);
      }
      // A folder moved away is no longer beneath the folder; one renamed
      // inside is still watched (its IN_MOVED_TO named it again).
      if ((event->mask & IN_MOVE_SELF) && !IsWatchedThere(event->wd)) {
        ::inotify_rm_watch(inotify_, event->wd);
      }
      changed = true;
    }
  }
}

void FolderWatcher::Run() {
  for (;;) {
    const auto now = QuietPeriod::Clock::now();
    const auto left = quiet_.UntilDue(now);
    // Rounded up: with 0.4 ms left, truncating would give 0 and poll would spin until the burst is
    // due. With no change pending, -1 waits for an event without limit.
    const int timeout =
        left ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count()) : -1;
    std::array<pollfd, 2> fds{{{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    // Stopping wins over a pending burst, which is dropped without a callback.
    if (fds[1].revents != 0) return;
    // The time is read anew, because poll may have slept long since the start of the loop.
    if ((fds[0].revents & POLLIN) && ReadEvents()) quiet_.Changed(QuietPeriod::Clock::now());
    if (quiet_.TakeIfDue(QuietPeriod::Clock::now())) onQuiet_();
  }
}

}  // namespace velmora::demo
