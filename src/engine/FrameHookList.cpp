/*
 * Keeps hooks that are shared with the handles Add returns, so a handle marks its hook removed and
 * the list sees it without being searched. RunAll skips marked hooks and sweeps them out at its
 * end; NextWork asks the remaining ones when a frame is next needed.
 */
#include "engine/FrameHookList.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/FrameClock.h"
#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::engine {

FrameHookHandle FrameHookList::Add(std::function<void(double)> call, std::string name,
                                   std::function<double()> nextWork) {
  CheckMainThread();
  auto hook = std::make_shared<detail::FrameHook>();
  hook->name = std::move(name);
  hook->call = std::move(call);
  hook->nextWork = std::move(nextWork);
  // A hook without a function starts out removed, so RunAll never calls an empty std::function and
  // its sweep erases the entry.
  hook->removed = !hook->call;
  hooks_.push_back(hook);
  return FrameHookHandle(hook);
}

void FrameHookList::RunAll(double scaledDelta) {
  CheckMainThread();
  // Removed hooks leave the list only after the walk.
  const size_t count = hooks_.size();
  for (size_t i = 0; i < count; ++i) {
    // The copy keeps the hook alive, and the index stays valid, when the call adds a hook and
    // hooks_ reallocates.
    const std::shared_ptr<detail::FrameHook> hook = hooks_[i];
    if (hook->removed) continue;
    // While this is set, FrameHookHandle::Reset leaves the function in place, as destroying it
    // would free captures still in use.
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

double FrameHookList::NextWork() const {
  CheckMainThread();
  double next = kNoWorkDue;
  for (const auto& hook : hooks_) {
    if (hook->removed) continue;
    if (!hook->nextWork || hook->nextWorkFailed) return kWorkNextFrame;
    try {
      next = std::min(next, hook->nextWork());
    } catch (...) {
      hook->nextWorkFailed = true;
      Log::Error(std::string("The ") + kind_ + " \"" + hook->name +
                 "\" could not tell its next work: " + Log::Describe(std::current_exception()));
      return kWorkNextFrame;
    }
    if (next == kWorkNextFrame) return next;
  }
  return next;
}

}  // namespace velmora::engine
