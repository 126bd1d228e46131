#include "engine/Runtime.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "engine/Log.h"

namespace velmora::engine {

namespace {

constexpr int kMaxFirstFramePasses = 64;

// Live runtimes, oldest first; the last one is current.
std::vector<Runtime*>& LiveRuntimes() {
  static std::vector<Runtime*> runtimes;
  return runtimes;
}

std::string HookLabel(const char* kind, const std::string& name) {
  if (name.empty()) return std::string("A ") + kind;
  return std::string("The ") + kind + " \"" + name + "\"";
}

}  // namespace

template <class Hook>
void Runtime::Guarded(const char* hookName, Component& component, Hook hook) {
  try {
    hook();
  } catch (...) {
    Log::Error(std::string(hookName) + " of " + component.Describe() +
               " failed: " + Log::Describe(std::current_exception()));
  }
}

Runtime::Runtime(std::filesystem::path dataDirectory)
    : dataDirectory_(std::move(dataDirectory)), routines_(*this) {
  LiveRuntimes().push_back(this);
}

Runtime::~Runtime() {
  // Scenes end first, then the surviving objects, each with its disabling and
  // destruction steps, so that components release what they hold (threads,
  // sockets) while the runtime is still whole.
  try {
    while (!scenes_.empty()) UnloadScene(*scenes_.back());
    while (!surviving_.empty()) DestroyObjectNow(*surviving_.back());
  } catch (...) {
    Log::Error("A component failed while the runtime was shutting down");
  }
  std::erase(LiveRuntimes(), this);
}

Runtime& Runtime::Current() {
  if (LiveRuntimes().empty()) throw std::logic_error("no engine runtime exists");
  return *LiveRuntimes().back();
}

bool Runtime::HasCurrent() { return !LiveRuntimes().empty(); }

// --- frames ---

void Runtime::Tick(double deltaSeconds) {
  clock_.BeginFrame(deltaSeconds);
  backKeyDown_ = backKeyPending_;
  backKeyPending_ = false;

  RunPosted();
  RunHooks(pumps_, "frame pump", [](detail::FrameHook& hook) { hook.pump(); });
  RunSceneOperations();
  RunFixedSteps();
  RunFirstFrames();
  ForEachLive([](Component& c) {
    if (c.state_ == ComponentState::Running) Guarded("The per-frame step", c, [&] { c.OnFrame(); });
  });
  RunHooks(systems_, "frame system",
           [this](detail::FrameHook& hook) { hook.system(clock_.DeltaTime()); });
  invocations_.RunDue(clock_.Time(), clock_.UnscaledTime());
  routines_.Step(false);
  ForEachLive([](Component& c) {
    if (c.state_ == ComponentState::Running)
      Guarded("The late-frame step", c, [&] { c.OnLateFrame(); });
  });
  routines_.Step(true);

  if (hasPendingSingleLoad_) {
    hasPendingSingleLoad_ = false;
    const std::string name = std::move(pendingSingleLoad_);
    while (!scenes_.empty()) UnloadScene(*scenes_.back());
    BuildScene(name);
  }
  DestroyQueued();
  backKeyDown_ = false;
  std::erase_if(components_, [](const Ref<Component>& ref) { return ref.get() == nullptr; });
}

template <class Hook>
void Runtime::ForEachLive(Hook hook) {
  // Components added during the walk wait for the next frame.
  const size_t count = components_.size();
  for (size_t i = 0; i < count; ++i) {
    Component* c = components_[i].get();
    if (c != nullptr && c->IsActiveAndEnabled()) hook(*c);
  }
}

template <class Call>
void Runtime::RunHooks(std::vector<std::shared_ptr<detail::FrameHook>>& hooks, const char* kind,
                       Call call) {
  // Hooks added meanwhile wait for the next frame; removed ones are skipped
  // and dropped from the list only after the walk.
  const size_t count = hooks.size();
  for (size_t i = 0; i < count; ++i) {
    const std::shared_ptr<detail::FrameHook> hook = hooks[i];
    if (hook->removed) continue;
    hook->running = true;
    try {
      call(*hook);
    } catch (...) {
      Log::Error(HookLabel(kind, hook->name) +
                 " failed: " + Log::Describe(std::current_exception()));
    }
    hook->running = false;
    if (hook->removed) {
      // It dropped its own handle while it ran; release its captures now.
      auto pump = std::move(hook->pump);
      auto system = std::move(hook->system);
      hook->pump = nullptr;
      hook->system = nullptr;
    }
  }
  std::erase_if(hooks, [](const auto& hook) { return hook->removed; });
}

void Runtime::RunPosted() {
  posted_.RunPending([](const std::exception_ptr& failure) {
    Log::Error("Work posted to the main thread failed: " + Log::Describe(failure));
    return MainThreadQueue::AfterFailure::RunTheRest;
  });
}

void Runtime::RunFixedSteps() {
  while (clock_.TakeFixedStep()) {
    ForEachLive([](Component& c) {
      if (c.state_ == ComponentState::Running)
        Guarded("The fixed step", c, [&] { c.OnFixedStep(); });
    });
  }
}

void Runtime::RunFirstFrames() {
  // A first-frame step may enable further components; they get theirs in this
  // frame as well, before any per-frame step runs.
  auto waiting = [](const Component* c) {
    return c != nullptr && c->state_ == ComponentState::Enabled;
  };
  for (int pass = 0; pass < kMaxFirstFramePasses; ++pass) {
    bool ranAny = false;
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (!waiting(c)) continue;
      c->state_ = ComponentState::Running;
      ranAny = true;
      Guarded("The first-frame step", *c, [&] { c->OnFirstFrame(); });
    }
    if (!ranAny) return;
  }
  const auto left = std::count_if(components_.begin(), components_.end(),
                                  [&](const Ref<Component>& ref) { return waiting(ref.get()); });
  if (left > 0) {
    // Components that keep enabling further ones: the rest start next frame.
    Log::Warning("First-frame steps reached " + std::to_string(kMaxFirstFramePasses) +
                 " passes in one frame; " + std::to_string(left) +
                 " components wait for the next frame");
  }
}

// --- scenes ---

void Runtime::RegisterScene(std::string name, SceneBuilder builder) {
  builders_[std::move(name)] = std::move(builder);
}

bool Runtime::HasScene(std::string_view name) const {
  return builders_.find(name) != builders_.end();
}

void Runtime::LoadScene(std::string_view name) {
  if (!HasScene(name)) throw std::invalid_argument("no scene named \"" + std::string(name) + "\"");
  pendingSingleLoad_ = std::string(name);
  hasPendingSingleLoad_ = true;
}

std::shared_ptr<AsyncOperation> Runtime::LoadSceneAdditiveAsync(std::string_view name) {
  auto operation = std::make_shared<AsyncOperation>("the background load of the scene \"" +
                                                    std::string(name) + "\"");
  pendingSceneOperations_.push_back(PendingSceneOperation{true, std::string(name), 0, operation});
  return operation;
}

std::shared_ptr<AsyncOperation> Runtime::UnloadSceneAsync(std::string_view name) {
  // The first loaded scene of that name whose unload is not already on its way.
  auto alreadyLeaving = [&](const Scene& scene) {
    return std::any_of(
        pendingSceneOperations_.begin(), pendingSceneOperations_.end(),
        [&](const PendingSceneOperation& p) { return !p.load && p.scene == scene.serial_; });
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
  pendingSceneOperations_.push_back(
      PendingSceneOperation{false, std::string(name), scene->serial_, operation});
  return operation;
}

Scene* Runtime::FindScene(std::string_view name) const {
  for (const auto& scene : scenes_) {
    if (scene->Name() == name && !scene->unloading_) return scene.get();
  }
  return nullptr;
}

void Runtime::RunSceneOperations() {
  std::vector<PendingSceneOperation> due;
  due.swap(pendingSceneOperations_);
  for (auto& pending : due) {
    try {
      if (pending.load) {
        if (!HasScene(pending.name)) {
          pending.operation->Fail("no scene named \"" + pending.name + "\"");
          continue;
        }
        BuildScene(pending.name);
      } else {
        // The scene asked for, not a later one of the same name; when it has
        // gone meanwhile (a single load), the unload is already done.
        auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](const auto& scene) {
          return scene->serial_ == pending.scene && !scene->unloading_;
        });
        if (it != scenes_.end()) UnloadScene(**it);
      }
      pending.operation->Complete();
    } catch (...) {
      // Whatever failed, the operation still ends and the next one runs.
      const std::string error = Log::Describe(std::current_exception());
      Log::Error("Running " + pending.operation->Description() + " failed: " + error);
      pending.operation->Fail(error);
    }
  }
}

Scene& Runtime::BuildScene(const std::string& name) {
  auto scene = std::make_unique<Scene>(*this, name);
  scene->serial_ = nextSceneSerial_++;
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
  ActivateScene(built);
  return built;
}

void Runtime::ActivateScene(Scene& scene) {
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
    if (ScreenObject* root = ref.get()) RefreshActivation(*root);
  }
  for (ScreenObject* root : SurvivingObjects()) {
    if (!root->wasActiveInHierarchy_) RefreshActivation(*root);
  }
}

void Runtime::UnloadScene(Scene& scene) {
  scene.unloading_ = true;
  for (ScreenObject* root : scene.Roots()) RefreshActivation(*root);
  while (!scene.roots_.empty()) DestroyObjectNow(*scene.roots_.back());
  std::erase_if(scenes_, [&](const std::unique_ptr<Scene>& s) { return s.get() == &scene; });
}

ScreenObject& Runtime::CreateObject(std::string name) {
  if (!scenes_.empty()) return scenes_.front()->CreateObject(std::move(name));
  surviving_.push_back(std::make_unique<ScreenObject>(*this, nullptr, nullptr, std::move(name)));
  ScreenObject& object = *surviving_.back();
  object.surviving_ = true;
  RefreshActivation(object);
  return object;
}

std::vector<ScreenObject*> Runtime::SurvivingObjects() const {
  std::vector<ScreenObject*> result;
  for (const auto& object : surviving_) result.push_back(object.get());
  return result;
}

// --- activation and destruction ---

void Runtime::Register(Component& component) { components_.push_back(&component); }

void Runtime::CreateComponent(Component& component) {
  if (component.state_ != ComponentState::Uncreated) return;
  component.state_ = ComponentState::Created;
  Guarded("The creation step", component, [&] { component.OnCreated(); });
  UpdateLive(component);
}

void Runtime::UpdateLive(Component& c) {
  const bool shouldLive =
      c.IsAlive() && c.enabled_ && !c.destroyQueued_ && c.object_->ActiveInHierarchy();
  if (shouldLive && !c.IsActiveAndEnabled()) {
    c.state_ =
        c.state_ == ComponentState::Created ? ComponentState::Enabled : ComponentState::Running;
    Guarded("The enabling step", c, [&] { c.OnEnabled(); });
  } else if (!shouldLive && c.IsActiveAndEnabled()) {
    c.state_ =
        c.state_ == ComponentState::Enabled ? ComponentState::Created : ComponentState::Disabled;
    Guarded("The disabling step", c, [&] { c.OnDisabled(); });
  }
}

void Runtime::RefreshActivation(ScreenObject& object) {
  const bool active = object.ActiveInHierarchy();
  if (active != object.wasActiveInHierarchy_) {
    object.wasActiveInHierarchy_ = active;
    std::vector<Ref<Component>> components;
    for (const auto& c : object.components_) components.emplace_back(c.get());
    for (auto& ref : components) {
      Component* c = ref.get();
      if (c == nullptr) continue;
      if (active) {
        // A creation step may hide its own object; the rest then wait.
        if (!object.wasActiveInHierarchy_) break;
        if (c->state_ == ComponentState::Uncreated) {
          CreateComponent(*c);
        } else {
          UpdateLive(*c);
        }
      } else {
        UpdateLive(*c);
        routines_.StopAll(*c);
      }
    }
  }
  std::vector<Ref<ScreenObject>> children;
  for (const auto& child : object.children_) children.emplace_back(child.get());
  for (auto& ref : children) {
    if (ScreenObject* child = ref.get()) RefreshActivation(*child);
  }
}

void Runtime::DestroyQueued() {
  // Destruction steps may queue further destruction; finish it in this frame.
  while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
    auto components = std::move(componentDestroyQueue_);
    componentDestroyQueue_.clear();
    for (auto& ref : components) {
      if (Component* c = ref.get()) DestroyComponentNow(*c);
    }
    auto objects = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& ref : objects) {
      if (ScreenObject* o = ref.get()) DestroyObjectNow(*o);
    }
  }
}

void Runtime::DestroyComponentNow(Component& c) {
  if (c.state_ == ComponentState::Destroyed) return;
  c.destroyQueued_ = true;
  UpdateLive(c);
  routines_.StopAll(c);
  invocations_.CancelAll(c);
  const bool created = c.state_ != ComponentState::Uncreated;
  c.state_ = ComponentState::Destroyed;
  if (created) Guarded("The destruction step", c, [&] { c.OnDestroyed(); });
  routines_.StopAll(c);
  invocations_.CancelAll(c);
  auto& list = c.object_->components_;
  std::erase_if(list, [&](const std::unique_ptr<Component>& p) { return p.get() == &c; });
}

void Runtime::DestroyObjectNow(ScreenObject& object) {
  object.destroyQueued_ = true;
  RefreshActivation(object);  // disabling steps of the whole subtree
  // Destruction steps, children first, then the object itself.
  std::vector<Ref<ScreenObject>> children;
  for (const auto& child : object.children_) children.emplace_back(child.get());
  for (auto& ref : children) {
    if (ScreenObject* child = ref.get()) DestroyObjectNow(*child);
  }
  while (!object.components_.empty()) DestroyComponentNow(*object.components_.back());
  std::unique_ptr<ScreenObject> owned = Detach(object);
  // `owned` is released here; every Ref to the object reads empty from now on.
}

std::unique_ptr<ScreenObject> Runtime::Detach(ScreenObject& object) {
  auto take = [&](std::vector<std::unique_ptr<ScreenObject>>& list) {
    std::unique_ptr<ScreenObject> found;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->get() == &object) {
        found = std::move(*it);
        list.erase(it);
        break;
      }
    }
    return found;
  };
  if (object.parent_ != nullptr) return take(object.parent_->children_);
  if (object.surviving_) return take(surviving_);
  if (object.scene_ != nullptr) return take(object.scene_->roots_);
  return nullptr;
}

// --- cross-thread work and app state ---

void Runtime::Post(std::function<void()> work) { posted_.Post(std::move(work)); }

FrameHookHandle Runtime::AddPump(std::function<void()> pump, std::string name) {
  auto hook = std::make_shared<detail::FrameHook>();
  hook->name = std::move(name);
  hook->pump = std::move(pump);
  hook->removed = !hook->pump;
  pumps_.push_back(hook);
  return FrameHookHandle(hook);
}

FrameHookHandle Runtime::AddSystem(std::function<void(double)> update, std::string name) {
  auto hook = std::make_shared<detail::FrameHook>();
  hook->name = std::move(name);
  hook->system = std::move(update);
  hook->removed = !hook->system;
  systems_.push_back(hook);
  return FrameHookHandle(hook);
}

void Runtime::SetFocus(bool focus) {
  focus_ = focus;
  ForEachLive(
      [&](Component& c) { Guarded("The focus step", c, [&] { c.OnFocusChanged(focus); }); });
}

}  // namespace velmora::engine
