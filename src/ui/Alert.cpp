#include "ui/Alert.h"

#include <string>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/ScreenObject.h"
#include "ui/PopUpDialogBox.h"
#include "ui/SoundManager.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
constexpr double kCloseAfterPressSeconds = 0.1;
constexpr float kCloseSeconds = 0.5f;
}  // namespace

Alert::Alert() {
  engine::CheckMainThread();
  RegisterOperation("CloseBox", [this] { CloseBox(); });
}

void Alert::OnEnabled() {
  CancelAll();
  SetButtonText("OK", "Close");
  if (auto* dialog = Object().GetComponent<PopUpDialogBox>()) dialog->Open();
}

void Alert::OnFirstFrame() {
  okButton->AddListener([this] { Press(true); });
  closeButton->AddListener([this] { Press(false); });
}

void Alert::Press(bool answer) {
  // The click is a courtesy; a missing sound never keeps the box from closing.
  if (SoundManager* sound = SoundManager::Instance.get()) {
    if (engine::AudioSource* click = sound->clickSource.get()) click->Play();
  }
  Schedule("CloseBox", kCloseAfterPressSeconds);
  // A copy: the callback may show the next message, which replaces `action`
  // while it is still running.
  if (Callback callback = action) callback(answer);
}

void Alert::CloseBox() {
  // A timed close and a press must not close the box twice.
  Cancel("CloseBox");
  if (auto* dialog = Object().GetComponent<PopUpDialogBox>()) {
    dialog->Close(kCloseSeconds, kCloseSeconds, nullptr);
  } else {
    engine::Log::Warning("The alert box has no closing animation; hiding it at once");
    Object().SetActive(false);
  }
}

void Alert::Fill(std::string_view header, std::string_view message, Callback callback, bool showOk,
                 bool showClose) {
  action = std::move(callback);
  okButton->Object().SetActive(showOk);
  closeButton->Object().SetActive(showClose);
  headerText->SetText(std::string(header));
  messageText->SetText(std::string(message));
}

void Alert::ShowMessage(std::string_view header, std::string_view message, Callback action) {
  engine::CheckMainThread();
  Fill(header, message, std::move(action), true, true);
}

void Alert::ShowMessageWithOk(std::string_view header, std::string_view message, Callback action) {
  engine::CheckMainThread();
  Fill(header, message, std::move(action), true, false);
}

void Alert::ShowMessageWithClose(std::string_view header, std::string_view message,
                                 Callback action) {
  engine::CheckMainThread();
  Fill(header, message, std::move(action), false, true);
}

void Alert::ShowMessage(std::string_view header, std::string_view message, float closeTime,
                        Callback action) {
  Fill(header, message, std::move(action), true, true);
  Schedule("CloseBox", closeTime);
}

void Alert::ShowMessageWithOk(std::string_view header, std::string_view message, float closeTime,
                              Callback action) {
  Fill(header, message, std::move(action), true, false);
  Schedule("CloseBox", closeTime);
}

void Alert::ShowMessageWithClose(std::string_view header, std::string_view message, float closeTime,
                                 Callback action) {
  Fill(header, message, std::move(action), false, true);
  Schedule("CloseBox", closeTime);
}

void Alert::SetButtonText(std::string_view okText, std::string_view closeText) {
  engine::CheckMainThread();
  if (engine::Text* caption = okButton->Caption()) caption->SetText(std::string(okText));
  if (engine::Text* caption = closeButton->Caption()) caption->SetText(std::string(closeText));
}

}  // namespace velmora::ui
