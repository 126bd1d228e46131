/*
 * Reaches the shared alert box through the GameManager instance, switches its object on before
 * looking up the Alert, and throws std::logic_error if the manager or the component is missing.
 */
#include "update/UpdateAlerts.h"

#include <stdexcept>

#include "core/GameManager.h"
#include "engine/ScreenObject.h"
#include "ui/Alert.h"

namespace velmora::update {

ui::Alert& UpdateAlerts::Open() {
  if (!core::GameManager::Instance) throw std::logic_error("No GameManager to show the alert with");
  auto& object = *core::GameManager::Instance->alertObject;
  object.SetActive(true);
  auto* alert = object.GetComponent<ui::Alert>();
  if (alert == nullptr) throw std::logic_error("The alert object carries no Alert");
  return *alert;
}

}  // namespace velmora::update
