#include "engine/FrameHookList.h"

#include <exception>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::engine {

FrameHookHandle FrameHookList::Add(std::function<void(double)> call, std::string name) {
  CheckMainThread();
  auto hook = std::make_shared<detail::FrameHook>();
  hook->name = std::move(name);
  hook->call = std::move(call);
  hook->removed = !hook->call;
  hooks_.push_back(hook);
  return FrameHookHandle(hook);
}

void FrameHookList::RunAll(double scaledDelta) {
  CheckMainThread();
  // Removed hooks leave the list only after the walk.
  const size_t count = hooks_.size();
  for (size_t i = 0; i < count; ++i) {
    const std::shared_ptr<detail::FrameHook> hook = hooks_[i];
    if (hook->removed) continue;
    hook->running = true;
    try {
      hook->call(scaledDelta);
    } catch (...) {
      const std::string label = hook->name.empty()
                                    ? std::string("A ") + kind_
                                    : std::string("The ") + kind_ + " \"" + hook->name + "\"";
      Log::Error(label + " failed: " + Log::Describe(std::current_exception()));
    }
    hook->running = false;
    if (hook->removed) {
      // It dropped its own handle while it ran; release its captures now.
      auto call = std::move(hook->call);
      hook->call = nullptr;
    }
  }
  std::erase_if(hooks_, [](const auto& hook) { return hook->removed; });
}

}  // namespace velmora::engine
