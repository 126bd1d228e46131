#pragma once

#include <functional>
#include <memory>
#include <string>

namespace velmora::engine {

namespace detail {

// One registered pump or frame system, shared by the list that runs it and
// the handle that owns it.
struct FrameHook {
  std::string name;
  std::function<void(double)> call;  // with the frame's scaled delta
  // When the hook next has work of its own (Runtime::NextFrameWork); none
  // given: every frame.
  std::function<double()> nextWork;
  bool nextWorkFailed = false;  // logged once; from then on due every frame
  int fd = -1;                  // the descriptor a readable watch polls
  bool removed = false;
  bool running = false;
};

}  // namespace detail

// Owns one per-frame pump, frame system or readable watch of a runtime
// (Runtime::AddPump, Runtime::AddSystem, Runtime::WatchReadable): dropping or resetting the handle
// removes the hook, so a pump cannot outlive the component that registered it. Safe when the
// runtime is already gone, and from inside any hook while the frame runs: a removed hook is not
// called again, not even later in the same frame, and the one running finishes first. Checks it
// runs on the main thread.
class [[nodiscard]] FrameHookHandle {
 public:
  FrameHookHandle() = default;
  explicit FrameHookHandle(std::weak_ptr<detail::FrameHook> hook) : hook_(std::move(hook)) {}
  ~FrameHookHandle();
  FrameHookHandle(FrameHookHandle&& other) noexcept;
  FrameHookHandle& operator=(FrameHookHandle&& other) noexcept;
  FrameHookHandle(const FrameHookHandle&) = delete;
  FrameHookHandle& operator=(const FrameHookHandle&) = delete;

  // Removes the hook now; nothing when it is already gone.
  void Reset() noexcept;
  // Whether the hook is still registered on a live runtime.
  bool Registered() const;

 private:
  std::weak_ptr<detail::FrameHook> hook_;
};

}  // namespace velmora::engine
