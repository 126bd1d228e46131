#pragma once

#include <functional>
#include <string>

namespace velmora::engine {
class Runtime;
}

namespace velmora::demo {

// The headless walk-through of `demo --outdated` answers the update panel as
// a person would: "update" once the panel shows, "install" once the package
// is downloaded; each step is told as it happens. Main thread only.
class UpdatePanelAnswer {
 public:
  using StepHandler = std::function<void(const std::string& step)>;
  explicit UpdatePanelAnswer(StepHandler onStep) : onStep_(std::move(onStep)) {}

  // Call every frame.
  void Follow(engine::Runtime& runtime);

  static constexpr const char* kPanelShown = "update panel shown";
  static constexpr const char* kPackageDownloaded = "package downloaded";
  static constexpr const char* kInstallerOpened = "installer opened";

 private:
  enum class Stage { WaitingForPanel, Downloading, Answered };
  Stage stage_ = Stage::WaitingForPanel;
  bool panelTold_ = false;
  bool downloadTold_ = false;
  StepHandler onStep_;
};

}  // namespace velmora::demo
