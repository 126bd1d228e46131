#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/ObjectTemplate.h"
#include "engine/Ref.h"

namespace velmora::engine {

class Runtime;
class Scene;

// A node of the screen tree: a name, an active flag, components and children.
// Owned by its parent, or by its scene (or the runtime, once it survives scene
// changes) when it is a root. Its changes check they run on the main thread.
class ScreenObject : public EngineObject {
 public:
  ScreenObject(Runtime& runtime, Scene* scene, ScreenObject* parent, std::string name);
  ~ScreenObject() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  Runtime& GetRuntime() const { return runtime_; }
  Scene* GetScene() const;  // nullptr once it survives scene changes
  ScreenObject* Parent() const { return parent_; }
  ScreenObject& Root();

  bool ActiveSelf() const { return activeSelf_; }
  // Active itself, all its parents active, and in a loaded scene (or surviving).
  bool ActiveInHierarchy() const;
  void SetActive(bool active);

  // Kept out of object listings and never saved (a dispatcher's helper object).
  bool Hidden() const { return hidden_; }
  void SetHidden(bool hidden) { hidden_ = hidden; }

  // Moves this object's root out of its scene, so it lives on when scenes change.
  void MarkSurvivesSceneChanges();
  bool SurvivesSceneChanges() const;

  // Destroys the object, its children and their components at the end of the frame.
  void Destroy();
  bool IsDestroyQueued() const { return destroyQueued_; }

  ScreenObject& CreateChild(std::string name);
  // A copy of `objectTemplate` as the last child of this object.
  ScreenObject& Instantiate(const ObjectTemplate& objectTemplate);
  size_t ChildCount() const { return children_.size(); }
  ScreenObject& Child(size_t index) const { return *children_.at(index); }
  std::vector<ScreenObject*> Children() const;
  ScreenObject* FindChild(std::string_view name) const;  // direct children only

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_) {
      if (c->destroyQueued_) continue;
      if (auto* typed = dynamic_cast<T*>(c.get())) return typed;
    }
    return nullptr;
  }
  // This object first, then its children depth-first, in order.
  template <class T>
  T* GetComponentInChildren() const {
    if (auto* found = GetComponent<T>()) return found;
    for (const auto& child : children_) {
      if (auto* found = child->GetComponentInChildren<T>()) return found;
    }
    return nullptr;
  }
  std::vector<Component*> Components() const;

 private:
  friend class ComponentLifecycle;
  friend class SceneManager;
  friend class Scene;

  void Attach(std::unique_ptr<Component> component);
  // Takes the object out of its parent, its scene or the surviving objects.
  std::unique_ptr<ScreenObject> DetachFromOwner();

  Runtime& runtime_;
  Scene* scene_;
  ScreenObject* parent_;
  std::string name_;
  bool activeSelf_ = true;
  bool hidden_ = false;
  bool destroyQueued_ = false;
  bool wasActiveInHierarchy_ = false;  // what the components were last told
  bool surviving_ = false;             // a root owned by the scene manager
  bool surviveOnLoad_ = false;         // marked while its scene was being built
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<ScreenObject>> children_;
};

}  // namespace velmora::engine
