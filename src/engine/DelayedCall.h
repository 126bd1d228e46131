#pragma once

#include <functional>

#include "engine/Component.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

// A call made some game seconds later by a component of its own on the
// given object; the component stays there afterwards. Checks it runs on
// the main thread.
class DelayedCall : public Component {
 public:
  // Adds a new DelayedCall to `object` and calls `callback` with it `seconds`
  // of scaled time later, unless the component is gone by then.
  static void After(ScreenObject& object, float seconds,
                    std::function<void(DelayedCall&)> callback);
  static DelayedCall& Create(ScreenObject& object);
  // Destroys the first such component of `object` (at the end of the frame).
  static void Destroy(ScreenObject& object);
};

}  // namespace velmora::engine
