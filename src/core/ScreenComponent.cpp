#include "core/ScreenComponent.h"

#include "engine/ScreenObject.h"

namespace velmora::core {

void ScreenComponent::Show() { Object().SetActive(true); }

void ScreenComponent::Hide(bool isDestroy) {
  Object().SetActive(false);
  if (isDestroy) Object().Destroy();
}

}  // namespace velmora::core
