#include "engine/FrameHookHandle.h"

#include <utility>

#include "engine/MainThread.h"

namespace velmora::engine {

FrameHookHandle::~FrameHookHandle() { Reset(); }

FrameHookHandle::FrameHookHandle(FrameHookHandle&& other) noexcept
    : hook_(std::exchange(other.hook_, {})) {}

FrameHookHandle& FrameHookHandle::operator=(FrameHookHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    hook_ = std::exchange(other.hook_, {});
  }
  return *this;
}

void FrameHookHandle::Reset() noexcept {
  CheckMainThread();
  auto hook = std::exchange(hook_, {}).lock();
  if (!hook || hook->removed) return;
  hook->removed = true;
  // A hook that drops itself keeps its function until it returns; the runtime
  // releases it then.
  if (hook->running) return;
  auto call = std::move(hook->call);
  hook->call = nullptr;
  // The captures are released here, after the hook is marked: a destructor
  // that reaches the runtime sees it removed.
}

bool FrameHookHandle::Registered() const {
  auto hook = hook_.lock();
  return hook != nullptr && !hook->removed;
}

}  // namespace velmora::engine
