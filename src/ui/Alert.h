#pragma once

#include <functional>
#include <string_view>

#include "engine/Button.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Text.h"

namespace velmora::ui {

// The shell's one modal message box. A caller activates the alert's object
// first (which resets the captions, cancels pending closes and plays the
// opening of the PopUpDialogBox beside it), then calls a show operation. A press
// calls the callback at once (true for "OK", false for "Close") and starts
// the closing 0.1 s later; a timed close never calls it. Checks it runs on the main thread.
class Alert : public velmora::engine::Component {
 public:
  using Callback = std::function<void(bool)>;

  Alert();

  velmora::engine::Ref<velmora::engine::Text> headerText;
  velmora::engine::Ref<velmora::engine::Text> messageText;
  velmora::engine::Ref<velmora::engine::Button> okButton;
  velmora::engine::Ref<velmora::engine::Button> closeButton;
  // Replaced by every show operation, also by an empty one.
  Callback action;

  void ShowMessage(std::string_view header, std::string_view message, Callback action = {});
  void ShowMessageWithOk(std::string_view header, std::string_view message, Callback action = {});
  void ShowMessageWithClose(std::string_view header, std::string_view message,
                            Callback action = {});
  // The same, closing by themselves after `closeTime` seconds.
  void ShowMessage(std::string_view header, std::string_view message, float closeTime,
                   Callback action = {});
  void ShowMessageWithOk(std::string_view header, std::string_view message, float closeTime,
                         Callback action = {});
  void ShowMessageWithClose(std::string_view header, std::string_view message, float closeTime,
                            Callback action = {});

  // The captions: the first text widget on each button's object or below it.
  void SetButtonText(std::string_view okText, std::string_view closeText);

 protected:
  void OnEnabled() override;
  void OnFirstFrame() override;

 private:
  void Fill(std::string_view header, std::string_view message, Callback callback, bool showOk,
            bool showClose);
  void Press(bool answer);
  void CloseBox();
};

}  // namespace velmora::ui
