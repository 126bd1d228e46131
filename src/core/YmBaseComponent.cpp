#include "core/YmBaseComponent.h"

#include "engine/ScreenObject.h"

namespace velmora::core {

void YmBaseComponent::Show() { Object().SetActive(true); }

void YmBaseComponent::Hide(bool isDestroy) {
  Object().SetActive(false);
  if (isDestroy) Object().Destroy();
}

}  // namespace velmora::core
