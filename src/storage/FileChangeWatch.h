#pragma once

#include <filesystem>
#include <string>

#include "engine/FrameHookHandle.h"

namespace velmora::storage {

// Tells whether one file may have changed, by any hand, without looking at
// the file: the kernel queues a note on the watch of its folder as each
// change of that name happens (written, replaced, removed, made, its mode
// changed), before the call that made it returns, so a change is seen by the
// first look after it, however soon. A look costs one read of the queue that
// does not wait, not a walk of the path as a stat does. Inside posted work of
// the current runtime a look costs no call at all: the runtime polls the queue
// once per batch, after taking the batch (Runtime::WatchReadable), so a change
// made before the work was posted is already noted; one that posted work
// makes itself is told from the next batch on, or to a look outside posted work.
//
// The watch is lost when its folder is removed or moved, or when the queue
// overflowed; a lost watch says "changed" once and then Watching() is false.
// Where the system gives no watch (no inotify, its limit reached, no folder)
// Watching() is false from the start: the caller looks at the file itself.
// One thread at a time.
class FileChangeWatch {
 public:
  explicit FileChangeWatch(const std::filesystem::path& file);
  ~FileChangeWatch();
  FileChangeWatch(const FileChangeWatch&) = delete;
  FileChangeWatch& operator=(const FileChangeWatch&) = delete;

  bool Watching() const { return fd_ >= 0; }
  // Whether the file may have changed since the watch began or since the
  // last call; true when the watch was lost.
  bool Changed();

 private:
  void Stop();
  // Reads the queue without waiting; whether a note was of the file or the watch was lost.
  bool Drain();
  // Polled by the current runtime from its next batch of posted work on.
  void Register();

  int fd_ = -1;
  bool noted_ = false;  // a change drained by the runtime's poll, not yet told
  engine::FrameHookHandle registration_;
  const void* runtime_ = nullptr;        // the runtime polling it, while registered
  unsigned long long registeredAt_ = 0;  // that runtime's last batch begun then
  std::string name_;                     // the file's name within its folder
};

}  // namespace velmora::storage
