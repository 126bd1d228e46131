#include "engine/Scene.h"

#include "engine/OwnedList.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

Scene::Scene(Runtime& runtime, std::string name) : runtime_(runtime), name_(std::move(name)) {}

Scene::~Scene() = default;

ScreenObject& Scene::CreateObject(std::string name) {
  roots_.push_back(std::make_unique<ScreenObject>(runtime_, this, nullptr, std::move(name)));
  ScreenObject& object = *roots_.back();
  if (loaded_) runtime_.Lifecycle().RefreshActivation(object);
  return object;
}

std::vector<ScreenObject*> Scene::Roots() const { return PointersOf(roots_); }

ScreenObject* Scene::FindRoot(std::string_view name) const {
  for (const auto& root : roots_) {
    if (root->Name() == name) return root.get();
  }
  return nullptr;
}

}  // namespace velmora::engine
