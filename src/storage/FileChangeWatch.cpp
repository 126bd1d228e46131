#include "storage/FileChangeWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/Runtime.h"

namespace velmora::storage {

namespace {

// Every way the name can come to mean other bytes or none.
constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                   IN_MOVE_SELF;
// The watch itself is gone, or notes were dropped.
constexpr std::uint32_t kLost =
    IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

}  // namespace

FileChangeWatch::FileChangeWatch(const std::filesystem::path& file)
    : name_(file.filename().native()) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  if (name_.empty() || ::inotify_add_watch(fd_, folder.c_str(), kChanges | IN_ONLYDIR) < 0) Stop();
}

FileChangeWatch::~FileChangeWatch() { Stop(); }

void FileChangeWatch::Stop() {
  // Unregistered first: a closed number may be handed out again.
  registration_.Reset();
  runtime_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FileChangeWatch::Register() {
  engine::Runtime& runtime = engine::Runtime::Current();
  registration_ = runtime.WatchReadable(
      fd_, [this] { noted_ = Drain() || noted_; }, "installed-games watch");
  runtime_ = &runtime;
  registeredAt_ = runtime.LastPostedBatch();
}

bool FileChangeWatch::Changed() {
  if (fd_ < 0) return true;
  bool registered = registration_.Registered();
  if (!registered && engine::Runtime::HasCurrent()) {
    Register();
    registered = registration_.Registered();
  }
  if (registered && runtime_ == &engine::Runtime::Current()) {
    const engine::Runtime& runtime = engine::Runtime::Current();
    // Polled after this batch was taken: nothing to read.
    if (runtime.PostedBatch() > registeredAt_) return std::exchange(noted_, false);
  }
  const bool changed = Drain();
  if (fd_ < 0) return true;
  return std::exchange(noted_, false) || changed;
}

bool FileChangeWatch::Drain() {
  if (fd_ < 0) return true;
  bool changed = false;
  alignas(inotify_event) char notes[4096];
  while (true) {
    const ssize_t got = ::read(fd_, notes, sizeof notes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0 && errno == EAGAIN) return changed;
      Stop();  // a queue that cannot be read vouches for nothing
      return true;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event note;
      std::memcpy(&note, notes + at, sizeof note);
      const char* name = notes + at + sizeof note;
      at += static_cast<ssize_t>(sizeof note + note.len);
      if ((note.mask & kLost) != 0) {
        Stop();
        return true;
      }
      // The name is padded with NULs to its length.
      if (note.len > 0 && name_ == std::string_view(name, ::strnlen(name, note.len))) {
        changed = true;
      }
    }
  }
}

}  // namespace velmora::storage
