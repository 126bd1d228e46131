#include "engine/ScreenObject.h"

#include "engine/MainThread.h"
#include "engine/OwnedList.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"

namespace velmora::engine {

ScreenObject::ScreenObject(Runtime& runtime, Scene* scene, ScreenObject* parent, std::string name)
    : runtime_(runtime), scene_(scene), parent_(parent), name_(std::move(name)) {}

ScreenObject::~ScreenObject() = default;

ScreenObject& ScreenObject::Root() {
  ScreenObject* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return *node;
}

Scene* ScreenObject::GetScene() const {
  const ScreenObject* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return node->surviving_ ? nullptr : node->scene_;
}

bool ScreenObject::ActiveInHierarchy() const {
  // The check recurses upwards, so one inactive or queued ancestor makes the whole subtree
  // inactive at once.
  if (!activeSelf_ || destroyQueued_) return false;
  if (parent_ != nullptr) return parent_->ActiveInHierarchy();
  if (surviving_) return true;
  return scene_ != nullptr && scene_->loaded_ && !scene_->unloading_;
}

void ScreenObject::SetActive(bool active) {
  CheckMainThread();
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  runtime_.Lifecycle().RefreshActivation(*this);
}

void ScreenObject::MarkSurvivesSceneChanges() {
  CheckMainThread();
  ScreenObject& root = Root();
  if (root.surviving_) return;
  Scene* scene = root.scene_;
  if (scene == nullptr) return;
  if (!scene->loaded_) {
    root.surviveOnLoad_ = true;  // moved when the scene has been built
    return;
  }
  runtime_.Scenes().KeepThroughSceneChanges(root);
}

bool ScreenObject::SurvivesSceneChanges() const {
  const ScreenObject* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return node->surviving_ || node->surviveOnLoad_;
}

void ScreenObject::Destroy() {
  CheckMainThread();
  if (destroyQueued_) return;
  runtime_.Lifecycle().QueueDestruction(*this);
  // Marked only after queueing: a destroyed object no longer counts as active.
  destroyQueued_ = true;
}

ScreenObject& ScreenObject::CreateChild(std::string name) {
  CheckMainThread();
  children_.push_back(std::make_unique<ScreenObject>(runtime_, nullptr, this, std::move(name)));
  ScreenObject& child = *children_.back();
  runtime_.Lifecycle().RefreshActivation(child);
  return child;
}

ScreenObject& ScreenObject::Instantiate(const ObjectTemplate& objectTemplate) {
  CheckMainThread();
  children_.push_back(std::make_unique<ScreenObject>(runtime_, nullptr, this, objectTemplate.name));
  ScreenObject& copy = *children_.back();
  copy.activeSelf_ = false;
  if (objectTemplate.build) objectTemplate.build(copy);
  copy.SetActive(objectTemplate.active);
  return copy;
}

std::vector<ScreenObject*> ScreenObject::Children() const { return PointersOf(children_); }

ScreenObject* ScreenObject::FindChild(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

std::vector<Component*> ScreenObject::Components() const {
  std::vector<Component*> result;
  for (const auto& c : components_) {
    // Components marked for destruction can still be in the list, so they are filtered out here.
    if (!c->destroyQueued_) result.push_back(c.get());
  }
  return result;
}

void ScreenObject::Attach(std::unique_ptr<Component> component) {
  CheckMainThread();
  Component& added = *component;
  added.object_ = this;
  components_.push_back(std::move(component));
  runtime_.Lifecycle().Register(added);
  if (wasActiveInHierarchy_ && ActiveInHierarchy()) runtime_.Lifecycle().Create(added);
}

std::unique_ptr<ScreenObject> ScreenObject::DetachFromOwner() {
  if (parent_ != nullptr) return TakeOut(parent_->children_, *this);
  if (surviving_) return runtime_.Scenes().TakeSurvivor(*this);
  if (scene_ != nullptr) return TakeOut(scene_->roots_, *this);
  return nullptr;
}

}  // namespace velmora::engine
