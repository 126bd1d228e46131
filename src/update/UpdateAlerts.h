#pragma once

namespace velmora::ui {
class Alert;
}

namespace velmora::update {

// How the update flow shows a message: activate GameManager.Instance.alertObject
// first (so the box's enabling steps have run), then fill its Alert.
class UpdateAlerts {
 public:
  UpdateAlerts() = delete;

  // The activated alert box; std::logic_error when the first scene has none.
  static ui::Alert& Open();
};

}  // namespace velmora::update
