#pragma once

#include <functional>
#include <vector>

#include "engine/Component.h"

namespace velmora::engine {

class Text;

// A pressable widget. A press (a tap, or Click() from tests and the console)
// reaches the listeners only while the button is shown, enabled and
// interactable, as a tap on the screen would.
class Button : public Component {
 public:
  using Listener = std::function<void()>;

  // Listeners run in the order they were added.
  void AddListener(Listener listener);
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }

  bool Interactable() const { return interactable_; }
  void SetInteractable(bool interactable) { interactable_ = interactable; }

  // Presses the button; returns whether the press reached the listeners. A
  // listener that throws ends the press and the failure goes to the caller.
  bool Click();

  // The caption: the first text widget on the button's object or below it.
  Text* Caption() const;

 private:
  std::vector<Listener> listeners_;
  bool interactable_ = true;
};

}  // namespace velmora::engine
