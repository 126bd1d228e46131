/*
 * Turns the state of alerts, panels and sliders into terminal text, and typed lines into button
 * presses. Each late frame first runs the input lines that have arrived and then presents the
 * alert, the panels and the progress bars, so a command's effect shows in the same frame. What was
 * last written is remembered per item, and only a difference is written again; hiding an item
 * clears that memory. Bars, messages and screens share one output, so an open bar line is ended
 * before other text. The window's JSON is built from the same objects but ignores what the
 * terminal has already written.
 */
#include "desktop/TerminalPresenter.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/GameManager.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "text/Ascii.h"
#include "text/TerminalText.h"
#include "ui/Alert.h"

namespace velmora::desktop {

namespace engine = velmora::engine;

namespace {

constexpr int kBarWidth = 30;
// Limits lines by count; their age is checked separately by the readers of recentLines_.
constexpr size_t kMostRecentLines = 3;

bool Shown(const engine::Ref<engine::ScreenObject>& object) {
  return object && object->ActiveInHierarchy();
}

// Both the drawing and the press go through this test, so a button is offered under the same
// condition that lets it be pressed.
bool ButtonShown(const engine::Ref<engine::Button>& button) {
  return button && button->Object().ActiveInHierarchy() && button->Enabled();
}

std::string CaptionOf(const engine::Ref<engine::Button>& button, std::string_view fallback) {
  engine::Text* caption = button ? button->Caption() : nullptr;
  if (caption == nullptr || caption->GetText().empty()) return std::string(fallback);
  return caption->GetText();
}

// Messages may carry server or error text: the shell's own line breaks stay,
// every other control character is made visible.
std::string PrintableLines(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // On the last piece end is npos, and substr cuts the oversized count to what remains. "a\nb"
    // gives "a", a break, then "b"; empty text gives one empty piece.
    out += velmora::text::TerminalText::Printable(text.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace

void TerminalPresenter::SetOutput(Writer writer, bool terminal) {
  engine::CheckMainThread();
  writer_ = std::move(writer);
  terminal_ = terminal;
}

void TerminalPresenter::SetStandardOutput() {
  engine::CheckMainThread();
  SetOutput(
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // A redrawn bar has no line break, so without the flush it could stay in the stdio buffer.
        std::fflush(stdout);
      },
      isatty(STDOUT_FILENO) == 1);
}

void TerminalPresenter::SetInput(int fd) {
  engine::CheckMainThread();
  input_ = fd >= 0 ? std::make_unique<ConsoleInput>(fd) : nullptr;
  inputWake_ = GetRuntime().WakeWhenReadable(fd, "console input");
}

// The order of these calls is the order in which panels are written and searched for a command.
// Commands must be in lower case, because typed input is lowered before the comparison.
void TerminalPresenter::WatchPanel(std::string title, engine::Ref<engine::ScreenObject> panel,
                                   engine::Ref<engine::Text> message,
                                   std::vector<PanelButton> buttons) {
  engine::CheckMainThread();
  panels_.push_back(Panel{std::move(title), panel, message, std::move(buttons), ""});
}

void TerminalPresenter::WatchProgress(std::string title, engine::Ref<engine::ScreenObject> shown,
                                      engine::Ref<engine::Slider> slider) {
  engine::CheckMainThread();
  // -1 lies below every percentage, so even 0 % counts as a change and is written.
  progress_.push_back(Progress{std::move(title), shown, slider, -1});
}

void TerminalPresenter::Write(std::string_view text) {
  // Without a writer the text is dropped, yet the callers still record it as shown; set the output
  // before the first frame that presents anything.
  if (writer_) writer_(text);
}

void TerminalPresenter::EndProgressLine() {
  if (progressLineOpen_) Write("\n");
  progressLineOpen_ = false;
}

void TerminalPresenter::Line(std::string_view text) {
  engine::CheckMainThread();
  // Device lines (toasts, the installer) are also shown in the window a while.
  recentLines_.emplace_back(GetRuntime().UnscaledTime(), std::string(text));
  while (recentLines_.size() > kMostRecentLines) recentLines_.pop_front();
  // Progress steps call WriteLine directly and so do not push device lines out of recentLines_.
  WriteLine(text);
}

void TerminalPresenter::WriteLine(std::string_view text) {
  // What the bars reached before this message is shown before it (the package
  // at 100 % before its installer line), not at the end of the frame.
  for (auto& progress : progress_) PresentProgress(progress);
  EndProgressLine();
  std::string line(text);
  line += '\n';
  Write(line);
}

void TerminalPresenter::OnLateFrame() {
  tookInput_ = false;
  if (input_) {
    for (const auto& line : input_->Poll()) {
      // Set for any line, even one that matches no command, so that NextFrameWork asks for a
      // following frame.
      tookInput_ = true;
      Command(line);
    }
    // An ended input stays readable: it no longer wakes the loop.
    if (input_ && input_->Ended()) inputWake_.Reset();
  }
  Present();
}

double TerminalPresenter::NextFrameWork() const {
  if (tookInput_) return engine::kWorkNextFrame;
  const double now = GetRuntime().UnscaledTime();
  // Lines are appended in time order, so the first unexpired one is the next to go: one added at
  // 10.0 asks for a frame at 14.0.
  for (const auto& [at, line] : recentLines_) {
    // The oldest line still shown goes first.
    if (now - at < kLineSeconds) return at + kLineSeconds;
  }
  return engine::kNoWorkDue;
}

void TerminalPresenter::Present() {
  engine::CheckMainThread();
  PresentAlert();
  for (auto& panel : panels_) PresentPanel(panel);
  for (auto& progress : progress_) PresentProgress(progress);
}

void TerminalPresenter::PresentAlert() {
  ui::Alert* alert = nullptr;
  if (core::GameManager::Instance && Shown(core::GameManager::Instance->alertObject)) {
    alert = core::GameManager::Instance->alertObject->GetComponent<ui::Alert>();
  }
  if (alert == nullptr) {
    // Forgetting the text lets an alert that reopens with the same words be written again.
    alertShown_.clear();
    return;
  }
  std::string text =
      "== " + PrintableLines(alert->headerText ? alert->headerText->GetText() : "") + " ==\n";
  if (alert->messageText) text += PrintableLines(alert->messageText->GetText()) + "\n";
  std::string choices;
  if (ButtonShown(alert->okButton))
    choices += "[" + CaptionOf(alert->okButton, "OK") + ": type ok]";
  if (ButtonShown(alert->closeButton)) {
    if (!choices.empty()) choices += "  ";
    choices += "[" + CaptionOf(alert->closeButton, "Close") + ": type close]";
  }
  if (!choices.empty()) text += choices + "\n";
  // The whole block is compared, so a button that becomes enabled also causes a new print, not
  // just a changed message.
  if (text == alertShown_) return;
  alertShown_ = text;
  EndProgressLine();
  Write(text);
}

void TerminalPresenter::PresentPanel(Panel& panel) {
  if (!Shown(panel.object)) {
    panel.shown.clear();
    return;
  }
  std::string text = "== " + panel.title + " ==\n";
  if (panel.message && !panel.message->GetText().empty()) {
    text += PrintableLines(panel.message->GetText()) + "\n";
  }
  std::string choices;
  for (const auto& button : panel.buttons) {
    if (!ButtonShown(button.button)) continue;
    if (!choices.empty()) choices += "  ";
    choices += "[" + CaptionOf(button.button, button.command) + ": type " + button.command + "]";
  }
  if (!choices.empty()) text += choices + "\n";
  if (text == panel.shown) return;
  panel.shown = text;
  EndProgressLine();
  Write(text);
}

namespace {

int PercentOf(const engine::Slider& slider) {
  // In double: 58 / 100 in float reads as 57.99… and would show 57 %.
  const double range = static_cast<double>(slider.GetMaxValue()) - slider.GetMinValue();
  // An empty or reversed range counts as 0 rather than dividing by zero.
  double fraction =
      range > 0 ? (static_cast<double>(slider.GetValue()) - slider.GetMinValue()) / range : 0.0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // The small addition offsets rounding before the floor: for 58 on a 0 to 100 slider, 0.58 * 100
  // gives 57.99999999999999 in double and would otherwise become 57.
  return static_cast<int>(std::floor(fraction * 100.0 + 1e-6));
}

// A percent of -1 marks a screen without a bar. The buttons entry is an array from the start, so
// it stays one even when no button can be pressed.
nlohmann::json Screen(std::string title, std::string message, int percent) {
  return {{"title", std::move(title)},
          {"message", std::move(message)},
          {"percent", percent},
          {"buttons", nlohmann::json::array()}};
}

void AddButton(nlohmann::json& screen, const engine::Ref<engine::Button>& button,
               std::string_view fallback, const std::string& command) {
  if (!ButtonShown(button)) return;
  screen["buttons"].push_back({{"caption", CaptionOf(button, fallback)}, {"command", command}});
}

}  // namespace

nlohmann::json TerminalPresenter::ShownNow() const {
  nlohmann::json screens = nlohmann::json::array();
  if (core::GameManager::Instance && Shown(core::GameManager::Instance->alertObject)) {
    if (auto* alert = core::GameManager::Instance->alertObject->GetComponent<ui::Alert>()) {
      auto screen = Screen(alert->headerText ? alert->headerText->GetText() : "",
                           alert->messageText ? alert->messageText->GetText() : "", -1);
      AddButton(screen, alert->okButton, "OK", "ok");
      AddButton(screen, alert->closeButton, "Close", "close");
      screens.push_back(std::move(screen));
    }
  }
  for (const auto& panel : panels_) {
    if (!Shown(panel.object)) continue;
    auto screen = Screen(panel.title, panel.message ? panel.message->GetText() : "", -1);
    for (const auto& button : panel.buttons)
      AddButton(screen, button.button, button.command, button.command);
    screens.push_back(std::move(screen));
  }
  for (const auto& progress : progress_) {
    if (!Shown(progress.shown) || !progress.slider) continue;
    screens.push_back(Screen(progress.title, "", PercentOf(*progress.slider)));
  }
  nlohmann::json lines = nlohmann::json::array();
  const double now = GetRuntime().UnscaledTime();
  for (const auto& [at, line] : recentLines_) {
    // Old lines are skipped, not removed, since this method is const; they leave the deque when
    // newer ones push them out.
    if (now - at < kLineSeconds) lines.push_back(line);
  }
  return {{"screens", std::move(screens)}, {"lines", std::move(lines)}};
}

void TerminalPresenter::PresentProgress(Progress& progress) {
  if (!Shown(progress.shown) || !progress.slider) {
    // Only a bar that has been drawn ends the line; one that stays hidden must not break another
    // bar's line in every frame.
    if (progress.lastPercent >= 0 && terminal_) EndProgressLine();
    progress.lastPercent = -1;
    return;
  }
  const int percent = PercentOf(*progress.slider);
  if (terminal_) {
    if (percent == progress.lastPercent) return;
    progress.lastPercent = percent;
    // Integer division rounds down, so the bar fills completely only at 100 %: 50 % gives 15
    // marks, 99 % gives 29.
    const int filled = percent * kBarWidth / 100;
    std::string bar = "\r" + progress.title + " [" + std::string(filled, '#') +
                      std::string(kBarWidth - filled, '.') + "] " + std::to_string(percent) + "%";
    Write(bar);
    progressLineOpen_ = true;
    return;
  }
  // Rounds down to a multiple of ten: after 20, a value of 37 writes 30 %, and 39 then writes
  // nothing. A jump from 20 to 75 writes only 70 %, and a falling value writes nothing until the
  // bar has been hidden.
  const int step = percent / 10 * 10;
  if (step <= progress.lastPercent) return;
  // Must be stored before WriteLine, which presents all bars again; with the old value this bar
  // would call itself without end.
  progress.lastPercent = step;
  WriteLine(progress.title + ": " + std::to_string(step) + "%");
}

bool TerminalPresenter::PressAlert(bool ok) {
  if (!core::GameManager::Instance || !Shown(core::GameManager::Instance->alertObject))
    return false;
  auto* alert = core::GameManager::Instance->alertObject->GetComponent<ui::Alert>();
  if (alert == nullptr) return false;
  const auto& button = ok ? alert->okButton : alert->closeButton;
  // A hidden or disabled button is refused here, so typing cannot press what the screen does not
  // offer.
  if (!ButtonShown(button)) return false;
  return button->Click();
}

void TerminalPresenter::Command(std::string_view line) {
  engine::CheckMainThread();
  const std::string command = text::Ascii::Lower(line);
  // Clicking runs the button's action within this call; a standard exception from it is logged,
  // and the frame goes on to present the screens.
  try {
    if (command == "ok" || command == "o" || command == "close" || command == "c") {
      const bool ok = command[0] == 'o';
      if (!PressAlert(ok)) {
        Line(std::string("No alert with a ") + (ok ? "OK" : "Close") + " button is showing");
      }
      return;
    }
    if (command == "back") {
      GetRuntime().PressBackKey();
      return;
    }
    if (command == "quit") {
      GetRuntime().Quit();
      return;
    }
    for (auto& panel : panels_) {
      if (!Shown(panel.object)) continue;
      for (auto& button : panel.buttons) {
        if (button.command != command) continue;
        if (ButtonShown(button.button) && button.button->Click()) return;
        // The first shown panel that knows the command decides; later panels with the same command
        // are not tried.
        Line("The " + button.command + " button cannot be pressed now");
        return;
      }
    }
    Line("Unknown or unavailable command \"" + std::string(line) +
         "\"; commands: ok (o), close (c), update, install, back, quit");
  } catch (const std::exception& error) {
    engine::Log::Error("The button's action failed: " + std::string(error.what()));
  }
}

}  // namespace velmora::desktop
