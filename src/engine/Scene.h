#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::engine {

class Runtime;
class ScreenObject;

// A loaded screen: a name and its root objects. Built by a registered
// builder function (the code form of a screen layout).
class Scene {
 public:
  Scene(Runtime& runtime, std::string name);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& Name() const { return name_; }
  bool IsLoaded() const { return loaded_; }
  ScreenObject& CreateObject(std::string name);
  std::vector<ScreenObject*> Roots() const;
  ScreenObject* FindRoot(std::string_view name) const;

 private:
  friend class SceneManager;
  friend class ScreenObject;

  Runtime& runtime_;
  std::string name_;
  bool loaded_ = false;
  bool unloading_ = false;
  unsigned long long serial_ = 0;  // tells scenes of the same name apart
  std::vector<std::unique_ptr<ScreenObject>> roots_;
};

using SceneBuilder = std::function<void(Scene&)>;

}  // namespace velmora::engine
