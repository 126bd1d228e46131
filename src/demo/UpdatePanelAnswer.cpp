#include "demo/UpdatePanelAnswer.h"

#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "update/VersionUpdater.h"

namespace velmora::demo {

namespace {

bool Shows(const engine::Ref<engine::Button>& button) {
  return button && button->Object().ActiveInHierarchy();
}

}  // namespace

void UpdatePanelAnswer::Follow(engine::Runtime& runtime) {
  engine::CheckMainThread();
  if (stage_ == Stage::Answered) return;
  auto* updater = runtime.FindFirstActive<update::VersionUpdater>();
  if (!updater || !updater->updatePanel || !updater->updatePanel->ActiveInHierarchy()) return;
  switch (stage_) {
    case Stage::WaitingForPanel:
      if (!Shows(updater->updateButton)) return;
      if (!panelTold_) onStep_(kPanelShown);
      panelTold_ = true;
      if (updater->updateButton->Click()) stage_ = Stage::Downloading;
      return;
    case Stage::Downloading:
      // The install button shows once the package is downloaded; the
      // installer has opened by itself then, and the press opens it again.
      if (!Shows(updater->installButton)) return;
      if (!downloadTold_) onStep_(kPackageDownloaded);
      downloadTold_ = true;
      if (updater->installButton->Click()) {
        stage_ = Stage::Answered;
        onStep_(kInstallerOpened);
      }
      return;
    case Stage::Answered:
      return;
  }
}

}  // namespace velmora::demo
