#pragma once

#include <functional>
#include <string>

namespace velmora::engine {

class ScreenObject;

// The code form of a prefab: what a copy of the template looks like. `build`
// fills a fresh, not yet active object (components, children); the copy then
// takes `active` as its own active flag.
struct ObjectTemplate {
  std::string name;
  bool active = true;
  std::function<void(ScreenObject&)> build;
};

}  // namespace velmora::engine
