#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AsyncOperation.h"
#include "engine/Scene.h"

namespace velmora::engine {

class ComponentLifecycle;
class Runtime;
class ScreenObject;

// The scenes of one runtime: the registered builders, the loaded scenes in
// the order they were loaded, the background loads and unloads waiting for
// the next frame, the single load waiting for the end of the frame, and the
// objects that survive scene changes. Guarantees:
// - a single load replaces every loaded scene; the surviving objects stay;
// - building a scene creates all of its objects, in tree order, before any
//   first frame of the scene;
// - background operations complete in the order asked for, each ending done
//   or failed whatever happens, and an unload ends the scene that was loaded
//   when it was asked for, never a later one of the same name.
// Checks it runs on the main thread (CheckMainThread).
class SceneManager {
 public:
  SceneManager(Runtime& runtime, ComponentLifecycle& lifecycle)
      : runtime_(runtime), lifecycle_(lifecycle) {}
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  void Register(std::string name, SceneBuilder builder);
  bool Has(std::string_view name) const;
  // Throws std::invalid_argument for a name with no builder.
  void RequestSingleLoad(std::string_view name);
  std::shared_ptr<AsyncOperation> RequestAdditiveLoad(std::string_view name);
  // nullptr when no scene of that name is loaded whose unload is not already on its way.
  std::shared_ptr<AsyncOperation> RequestUnload(std::string_view name);

  size_t Count() const { return scenes_.size(); }
  Scene& At(size_t index) const { return *scenes_.at(index); }
  Scene* Find(std::string_view name) const;  // never one being unloaded
  // A new root object in the first loaded scene, or a surviving one if none is loaded.
  ScreenObject& CreateObject(std::string name);
  std::vector<ScreenObject*> Survivors() const;
  // Moves a root of a loaded scene to the surviving objects.
  void KeepThroughSceneChanges(ScreenObject& root);
  std::unique_ptr<ScreenObject> TakeSurvivor(ScreenObject& root);

  // --- frame steps ---
  void RunBackgroundOperations();
  void RunSingleLoad();
  // Whether a single load or a background operation waits for its frame.
  bool HasPendingWork() const { return hasSingleLoad_ || !pending_.empty(); }
  // Every scene, then every surviving object, with their steps: at shutdown.
  void EndEverything();

 private:
  struct PendingOperation {
    bool load;
    std::string name;
    unsigned long long scene;  // the scene to unload, by serial
    std::shared_ptr<AsyncOperation> operation;
  };

  void RunOperation(PendingOperation& pending);
  Scene& Build(const std::string& name);
  void Activate(Scene& scene);
  void Unload(Scene& scene);

  Runtime& runtime_;
  ComponentLifecycle& lifecycle_;
  std::map<std::string, SceneBuilder, std::less<>> builders_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  unsigned long long nextSerial_ = 1;
  std::vector<std::unique_ptr<ScreenObject>> survivors_;
  std::vector<PendingOperation> pending_;
  std::string singleLoad_;
  bool hasSingleLoad_ = false;
};

}  // namespace velmora::engine
