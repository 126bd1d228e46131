#include "ui/Alert.h"

#include <string>

#include "engine/Log.h"
#include "engine/ScreenObject.h"
#include "ui/DilogBox_2.h"
#include "ui/SoundManager.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
constexpr double kCloseAfterPressSeconds = 0.1;
constexpr float kCloseSeconds = 0.5f;
}  // namespace

Alert::Alert() {
  RegisterOperation("Close_Fun", [this] { Close_Fun(); });
}

void Alert::OnEnabled() {
  CancelAll();
  SetButtonText("OK", "Close");
  if (auto* dialog = Object().GetComponent<DilogBox_2>()) dialog->Open();
}

void Alert::OnFirstFrame() {
  ok_btn->AddListener([this] { Press(true); });
  close_btn->AddListener([this] { Press(false); });
}

void Alert::Press(bool answer) {
  // The click is a courtesy; a missing sound never keeps the box from closing.
  if (SoundManager* sound = SoundManager::Instance.get()) {
    if (engine::AudioSource* click = sound->Click_Source.get()) click->Play();
  }
  Schedule("Close_Fun", kCloseAfterPressSeconds);
  // A copy: the callback may show the next message, which replaces `action`
  // while it is still running.
  if (Callback callback = action) callback(answer);
}

void Alert::Close_Fun() {
  // A timed close and a press must not close the box twice.
  Cancel("Close_Fun");
  if (auto* dialog = Object().GetComponent<DilogBox_2>()) {
    dialog->Close(kCloseSeconds, kCloseSeconds, nullptr);
  } else {
    engine::Log::Warning("The alert box has no closing animation; hiding it at once");
    Object().SetActive(false);
  }
}

void Alert::Fill(std::string_view header, std::string_view message, Callback callback, bool showOk,
                 bool showClose) {
  action = std::move(callback);
  ok_btn->Object().SetActive(showOk);
  close_btn->Object().SetActive(showClose);
  header_Text->SetText(std::string(header));
  message_Text->SetText(std::string(message));
}

void Alert::ShowMessage(std::string_view header, std::string_view message, Callback action) {
  Fill(header, message, std::move(action), true, true);
}

void Alert::ShowMessage_WithOk(std::string_view header, std::string_view message, Callback action) {
  Fill(header, message, std::move(action), true, false);
}

void Alert::ShowMessage_WithClose(std::string_view header, std::string_view message,
                                  Callback action) {
  Fill(header, message, std::move(action), false, true);
}

void Alert::ShowMessage(std::string_view header, std::string_view message, float closeTime,
                        Callback action) {
  Fill(header, message, std::move(action), true, true);
  Schedule("Close_Fun", closeTime);
}

void Alert::ShowMessage_WithOk(std::string_view header, std::string_view message, float closeTime,
                               Callback action) {
  Fill(header, message, std::move(action), true, false);
  Schedule("Close_Fun", closeTime);
}

void Alert::ShowMessage_WithClose(std::string_view header, std::string_view message,
                                  float closeTime, Callback action) {
  Fill(header, message, std::move(action), false, true);
  Schedule("Close_Fun", closeTime);
}

void Alert::SetButtonText(std::string_view okBtn_Text, std::string_view closeBtn_Text) {
  if (engine::Text* caption = ok_btn->Caption()) caption->SetText(std::string(okBtn_Text));
  if (engine::Text* caption = close_btn->Caption()) caption->SetText(std::string(closeBtn_Text));
}

}  // namespace velmora::ui
