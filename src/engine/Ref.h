#pragma once

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace velmora::engine {

// Base of everything the runtime can destroy (screen objects, components).
// Its life token lets Ref<T> see a destroyed object as empty instead of
// dangling.
class EngineObject {
 public:
  EngineObject() : life_(std::make_shared<char>(0)) {}
  virtual ~EngineObject() = default;
  EngineObject(const EngineObject&) = delete;
  EngineObject& operator=(const EngineObject&) = delete;

  std::weak_ptr<void> LifeToken() const { return life_; }

 private:
  std::shared_ptr<char> life_;
};

// A non-owning reference to a screen object or component that reads as empty
// once the target is destroyed. Dereferencing an empty Ref throws
// std::logic_error rather than touching freed memory.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : target_(target) {
    if (target) life_ = target->LifeToken();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
      : Ref(static_cast<T*>(other.get())) {}

  T* get() const { return target_ != nullptr && !life_.expired() ? target_ : nullptr; }
  T* operator->() const { return Checked(); }
  T& operator*() const { return *Checked(); }
  explicit operator bool() const { return get() != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  T* Checked() const {
    T* target = get();
    if (target == nullptr) throw std::logic_error("reference to a missing or destroyed object");
    return target;
  }

  T* target_ = nullptr;
  std::weak_ptr<void> life_;
};

}  // namespace velmora::engine
