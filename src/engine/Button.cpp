#include "engine/Button.h"

#include "engine/ScreenObject.h"
#include "engine/Text.h"

namespace velmora::engine {

void Button::AddListener(Listener listener) {
  if (listener) listeners_.push_back(std::move(listener));
}

bool Button::Click() {
  if (!IsActiveAndEnabled() || !interactable_) return false;
  // A copy: a listener may add listeners, hide or destroy the button.
  const std::vector<Listener> listeners = listeners_;
  for (const Listener& listener : listeners) listener();
  return true;
}

Text* Button::Caption() const { return Object().GetComponentInChildren<Text>(); }

}  // namespace velmora::engine
