#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ConsoleInput.h"
#include "engine/Button.h"
#include "engine/Component.h"
#include "engine/FrameHookHandle.h"
#include "engine/Ref.h"
#include "engine/ScreenObject.h"
#include "engine/Slider.h"
#include "engine/Text.h"

namespace velmora::desktop {

// Shows the shell's native screens in the terminal and takes its answers
// from standard input. Once per frame, after every other step of the frame,
// it writes what changed: the alert box (title, message, its buttons), the
// watched panels (the update panel: message and buttons) and the watched
// progress bars (one line redrawn on a terminal, otherwise a line at each
// 10 % step). Input lines press buttons: "ok"/"o" and "close"/"c" the alert's,
// the names given to WatchPanel ("update", "install") the panel's; "back"
// presses the back key and "quit" quits. Checks it runs on the main thread.
class TerminalPresenter : public velmora::engine::Component {
 public:
  using Writer = std::function<void(std::string_view text)>;

  struct PanelButton {
    std::string command;  // the input line that presses it
    velmora::engine::Ref<velmora::engine::Button> button;
  };

  // Where the screens go; `terminal` redraws progress in place.
  void SetOutput(Writer writer, bool terminal);
  // Standard output, redrawn in place when it is a terminal.
  void SetStandardOutput();
  // The descriptor input lines come from; -1 = none.
  void SetInput(int fd);

  void WatchPanel(std::string title, velmora::engine::Ref<velmora::engine::ScreenObject> panel,
                  velmora::engine::Ref<velmora::engine::Text> message,
                  std::vector<PanelButton> buttons);
  void WatchProgress(std::string title, velmora::engine::Ref<velmora::engine::ScreenObject> shown,
                     velmora::engine::Ref<velmora::engine::Slider> slider);

  // One line of input.
  void Command(std::string_view line);
  // A line for the person (device messages), after the progress reached so
  // far; ends an open progress line first.
  void Line(std::string_view text);

  // What is shown now, for the window (webview::NativeOverlay's state): the
  // alert, the shown panels and progress bars, and the lines of the last
  // kLineSeconds; buttons only while they can be pressed.
  nlohmann::json ShownNow() const;
  static constexpr double kLineSeconds = 4.0;

  // Draws what changed; also run by the component once per frame.
  void Present();

  // The next frame after one that took input; else when a line shown in the
  // window is due to go. What else is shown changes only in frames with
  // work of their own, which draw it.
  double NextFrameWork() const override;

 protected:
  void OnLateFrame() override;

 private:
  struct Panel {
    std::string title;
    velmora::engine::Ref<velmora::engine::ScreenObject> object;
    velmora::engine::Ref<velmora::engine::Text> message;
    std::vector<PanelButton> buttons;
    std::string shown;  // what was last written; "" while hidden
  };
  struct Progress {
    std::string title;
    velmora::engine::Ref<velmora::engine::ScreenObject> shown;
    velmora::engine::Ref<velmora::engine::Slider> slider;
    int lastPercent = -1;  // last drawn (terminal) or last 10 % step written
  };

  void PresentAlert();
  void PresentPanel(Panel& panel);
  void PresentProgress(Progress& progress);
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void EndProgressLine();
  bool PressAlert(bool ok);

  Writer writer_;
  bool terminal_ = false;
  bool progressLineOpen_ = false;
  std::unique_ptr<ConsoleInput> input_;
  velmora::engine::FrameHookHandle inputWake_;  // typed input ends a rest of the loop
  bool tookInput_ = false;
  std::vector<Panel> panels_;
  std::vector<Progress> progress_;
  std::deque<std::pair<double, std::string>> recentLines_;  // unscaled time, line
  std::string alertShown_;  // what was last written for the alert; "" while hidden
};

}  // namespace velmora::desktop
