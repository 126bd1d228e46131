#pragma once

#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/FrameHookHandle.h"

namespace velmora::engine {

// Descriptors whose readiness tells that something changed (a file watch's
// queue), each with what to do when it is readable. PollOnce looks at all of
// them at once without waiting and calls, in the order added, the action of
// each one readable. Actions added or dropped during a walk behave as frame
// hooks do (FrameHookList). Checks it runs on the main thread.
class ReadableWatchList {
 public:
  ReadableWatchList() = default;
  ReadableWatchList(const ReadableWatchList&) = delete;
  ReadableWatchList& operator=(const ReadableWatchList&) = delete;

  // A negative `fd` or an empty `onReadable` gives a handle that is not registered.
  [[nodiscard]] FrameHookHandle Add(int fd, std::function<void()> onReadable, std::string name);
  bool Empty() const { return hooks_.empty(); }
  // One poll, no wait; nothing at all while the list is empty.
  void PollOnce();

 private:
  std::vector<std::shared_ptr<detail::FrameHook>> hooks_;
  std::vector<pollfd> fds_;  // the hooks' descriptors, in their order
};

}  // namespace velmora::engine
