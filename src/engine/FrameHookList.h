#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/FrameHookHandle.h"

namespace velmora::engine {

// The pumps or the frame systems of one runtime. Each hook is called once per
// frame, in the order added, until its handle drops it. Hooks added during a
// walk wait for the next frame; a hook dropped during a walk is not called
// again, not even later in the same walk, and one that drops itself finishes
// first and lets go of what it captured when it returns. A hook that throws
// is logged by its kind and name and the walk goes on. Checks it runs on the
// main thread.
class FrameHookList {
 public:
  // `kind` names the hooks in log lines ("frame pump").
  explicit FrameHookList(const char* kind) : kind_(kind) {}
  FrameHookList(const FrameHookList&) = delete;
  FrameHookList& operator=(const FrameHookList&) = delete;

  // An empty `call` gives a handle that is not registered. `nextWork` says
  // when the hook next has work of its own; without it, every frame.
  [[nodiscard]] FrameHookHandle Add(std::function<void(double)> call, std::string name,
                                    std::function<double()> nextWork = {});
  void RunAll(double scaledDelta);
  // The earliest next work of the hooks; one that fails to tell is due.
  double NextWork() const;

 private:
  const char* kind_;
  std::vector<std::shared_ptr<detail::FrameHook>> hooks_;
};

}  // namespace velmora::engine
