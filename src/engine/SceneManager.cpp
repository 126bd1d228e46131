#include "engine/SceneManager.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "engine/ComponentLifecycle.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/OwnedList.h"
#include "engine/Ref.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

void SceneManager::Register(std::string name, SceneBuilder builder) {
  CheckMainThread();
  builders_[std::move(name)] = std::move(builder);
}

bool SceneManager::Has(std::string_view name) const {
  return builders_.find(name) != builders_.end();
}

void SceneManager::RequestSingleLoad(std::string_view name) {
  CheckMainThread();
  if (!Has(name)) throw std::invalid_argument("no scene named \"" + std::string(name) + "\"");
  singleLoad_ = std::string(name);
  hasSingleLoad_ = true;
}

std::shared_ptr<AsyncOperation> SceneManager::RequestAdditiveLoad(std::string_view name) {
  CheckMainThread();
  auto operation = std::make_shared<AsyncOperation>("the background load of the scene \"" +
                                                    std::string(name) + "\"");
  pending_.push_back(PendingOperation{true, std::string(name), 0, operation});
  return operation;
}

std::shared_ptr<AsyncOperation> SceneManager::RequestUnload(std::string_view name) {
  CheckMainThread();
  auto alreadyLeaving = [&](const Scene& scene) {
    return std::any_of(pending_.begin(), pending_.end(), [&](const PendingOperation& p) {
      return !p.load && p.scene == scene.serial_;
    });
  };
  Scene* scene = nullptr;
  for (const auto& loaded : scenes_) {
    if (loaded->Name() == name && !loaded->unloading_ && !alreadyLeaving(*loaded)) {
      scene = loaded.get();
      break;
    }
  }
  if (scene == nullptr) return nullptr;
  auto operation = std::make_shared<AsyncOperation>("the background unload of the scene \"" +
                                                    std::string(name) + "\"");
  pending_.push_back(PendingOperation{false, std::string(name), scene->serial_, operation});
  return operation;
}

Scene* SceneManager::Find(std::string_view name) const {
  for (const auto& scene : scenes_) {
    if (scene->Name() == name && !scene->unloading_) return scene.get();
  }
  return nullptr;
}

ScreenObject& SceneManager::CreateObject(std::string name) {
  CheckMainThread();
  if (!scenes_.empty()) return scenes_.front()->CreateObject(std::move(name));
  survivors_.push_back(std::make_unique<ScreenObject>(runtime_, nullptr, nullptr, std::move(name)));
  ScreenObject& object = *survivors_.back();
  object.surviving_ = true;
  lifecycle_.RefreshActivation(object);
  return object;
}

std::vector<ScreenObject*> SceneManager::Survivors() const { return PointersOf(survivors_); }

void SceneManager::KeepThroughSceneChanges(ScreenObject& root) {
  CheckMainThread();
  if (auto owned = TakeOut(root.scene_->roots_, root)) survivors_.push_back(std::move(owned));
  root.scene_ = nullptr;
  root.surviving_ = true;
}

std::unique_ptr<ScreenObject> SceneManager::TakeSurvivor(ScreenObject& root) {
  CheckMainThread();
  return TakeOut(survivors_, root);
}

// --- frame steps ---

void SceneManager::RunBackgroundOperations() {
  CheckMainThread();
  std::vector<PendingOperation> due;
  due.swap(pending_);
  for (auto& pending : due) {
    try {
      RunOperation(pending);
    } catch (...) {
      // Whatever failed, the operation still ends and the next one runs.
      const std::string error = Log::Describe(std::current_exception());
      Log::Error("Running " + pending.operation->Description() + " failed: " + error);
      pending.operation->Fail(error);
    }
  }
}

void SceneManager::RunOperation(PendingOperation& pending) {
  if (pending.load) {
    if (!Has(pending.name)) {
      pending.operation->Fail("no scene named \"" + pending.name + "\"");
      return;
    }
    Build(pending.name);
  } else {
    // The scene asked for, not a later one of the same name; when it has
    // gone meanwhile (a single load), the unload is already done.
    auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](const auto& scene) {
      return scene->serial_ == pending.scene && !scene->unloading_;
    });
    if (it != scenes_.end()) Unload(**it);
  }
  pending.operation->Complete();
}

void SceneManager::RunSingleLoad() {
  CheckMainThread();
  if (!hasSingleLoad_) return;
  hasSingleLoad_ = false;
  const std::string name = std::move(singleLoad_);
  while (!scenes_.empty()) Unload(*scenes_.back());
  Build(name);
}

void SceneManager::EndEverything() {
  CheckMainThread();
  while (!scenes_.empty()) Unload(*scenes_.back());
  while (!survivors_.empty()) lifecycle_.DestroyNow(*survivors_.back());
}

Scene& SceneManager::Build(const std::string& name) {
  auto scene = std::make_unique<Scene>(runtime_, name);
  scene->serial_ = nextSerial_++;
  auto it = builders_.find(name);
  if (it != builders_.end() && it->second) {
    try {
      it->second(*scene);
    } catch (...) {
      Log::Error("Building the scene \"" + name +
                 "\" failed: " + Log::Describe(std::current_exception()));
    }
  }
  scenes_.push_back(std::move(scene));
  Scene& built = *scenes_.back();
  Activate(built);
  return built;
}

void SceneManager::Activate(Scene& scene) {
  scene.loaded_ = true;
  // The roots in the builder's order, taken before the surviving ones move
  // out of the scene, so those are created in their place in the tree.
  std::vector<Ref<ScreenObject>> roots;
  for (ScreenObject* root : scene.Roots()) {
    roots.emplace_back(root);
    if (root->surviveOnLoad_) {
      root->surviveOnLoad_ = false;
      root->MarkSurvivesSceneChanges();
    }
  }
  // Creation of every object of the scene, in tree order; first frames come
  // only in the frame's first-frame phase, so all creations run before them.
  for (auto& ref : roots) {
    if (ScreenObject* root = ref.get()) lifecycle_.RefreshActivation(*root);
  }
  for (ScreenObject* root : Survivors()) {
    if (!root->wasActiveInHierarchy_) lifecycle_.RefreshActivation(*root);
  }
}

void SceneManager::Unload(Scene& scene) {
  scene.unloading_ = true;
  for (ScreenObject* root : scene.Roots()) lifecycle_.RefreshActivation(*root);
  while (!scene.roots_.empty()) lifecycle_.DestroyNow(*scene.roots_.back());
  std::erase_if(scenes_, [&](const std::unique_ptr<Scene>& s) { return s.get() == &scene; });
}

}  // namespace velmora::engine
