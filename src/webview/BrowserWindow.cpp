/*
 * Sizes the browser's window so that the page inside it gets a requested content area, through a
 * chain of asynchronous protocol commands. Find must be answered first, because the bounds
 * commands need the window id; a size asked for earlier waits in pending_. Resize then reads the
 * window's bounds and the page's metrics, Measured works out and requests the outer size, and
 * Check reads back what was granted. Each answer handler first makes sure that the object still
 * exists.
 */
#include "webview/BrowserWindow.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::webview {

namespace {

using nlohmann::json;

// Rounds to the nearest integer, so 411.6 gives 412; a missing or non-numeric member gives 0.
int Number(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number()
             ? static_cast<int>(std::lround(found->get<double>()))
             : 0;
}

std::string Text(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string Describe(BrowserWindow::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

BrowserWindow::BrowserWindow(DevToolsClient& client) : client_(client) {}

// The handlers test whether their weak pointer has expired, not the flag's value, so alive_ has to
// stay the only shared owner.
BrowserWindow::~BrowserWindow() { *alive_ = false; }

void BrowserWindow::Find(const std::string& targetId, const std::string& sessionId) {
  engine::CheckMainThread();
  sessionId_ = sessionId;
  std::weak_ptr<bool> alive = alive_;
  client_.Send(
      "Browser.getWindowForTarget", {{"targetId", targetId}}, {},
      [this, alive](const DevToolsAnswer& answer) {
        // Comes before any member is touched, since `this` may be dangling by now.
        if (alive.expired()) return;
        const auto id = answer.result.find("windowId");
        if (!answer.Ok() || id == answer.result.end() || !id->is_number_integer()) {
          engine::Log::Warning("web view: the browser's window was not found: " + answer.error);
          return;
        }
        windowId_ = id->get<int>();
        if (pending_) {
          const Size content = *pending_;
          // Cleared before resizing so that the waiting size is used once.
          pending_.reset();
          Resize(content, false);
        }
      });
}

void BrowserWindow::FitContent(Size content) {
  engine::CheckMainThread();
  if (windowId_ < 0) {
    // Only the latest size is kept: two calls before the window is found lead to one resize, to
    // the second size.
    pending_ = content;
    return;
  }
  Resize(content, false);
}

void BrowserWindow::Resize(Size content, bool restored) {
  std::weak_ptr<bool> alive = alive_;
  client_.Send(
      "Browser.getWindowBounds", {{"windowId", windowId_}}, {},
      [this, alive, content, restored](const DevToolsAnswer& bounds) {
        if (alive.expired() || !bounds.Ok()) return;
        const json& window = bounds.result.value("bounds", json::object());
        // `restored` limits this detour to one round. Without it, a window that stays maximised
        // would be asked to become normal again and again.
        if (Text(window, "windowState") != "normal" && !restored) {
          // A maximised or full-screen window has no size of its own to set.
          client_.Send("Browser.setWindowBounds",
                       {{"windowId", windowId_}, {"bounds", {{"windowState", "normal"}}}}, {},
                       [this, alive, content](const DevToolsAnswer&) {
                         // The second pass reads the bounds anew, as the old ones describe the
                         // maximised window.
                         if (!alive.expired()) Resize(content, true);
                       });
          return;
        }
        const Size outer{Number(window, "width"), Number(window, "height")};
        // Unlike the Browser commands, this one goes to the page's session.
        client_.Send(
            "Page.getLayoutMetrics", json::object(), sessionId_,
            [this, alive, content, outer](const DevToolsAnswer& metrics) {
              if (alive.expired() || !metrics.Ok()) return;
              const json& view = metrics.result.value("cssVisualViewport", json::object());
              // The visual viewport shrinks as the page is zoomed: at scale 2 a 412 wide page
              // shows 206, and 206 * 2 gives 412 again.
              const double scale = view.value("scale", 1.0);
              Measured(
                  content, outer,
                  Size{static_cast<int>(std::lround(view.value("clientWidth", 0.0) * scale)),
                       static_cast<int>(std::lround(view.value("clientHeight", 0.0) * scale))});
            });
      });
}

void BrowserWindow::Measured(Size content, Size window, Size page) {
  // The frame is what the window has around the page; it stays when the window turns.
  const Size frame{std::max(0, window.width - page.width),
                   std::max(0, window.height - page.height)};
  // With a 420x900 window around a 412x820 page the frame is 8x80, so content of 800x400 asks for
  // 808x480.
  const Size asked{content.width + frame.width, content.height + frame.height};
  if (asked == window) return;
  std::weak_ptr<bool> alive = alive_;
  client_.Send(
      "Browser.setWindowBounds",
      {{"windowId", windowId_}, {"bounds", {{"width", asked.width}, {"height", asked.height}}}}, {},
      [this, alive, asked](const DevToolsAnswer& answer) {
        if (alive.expired()) return;
        if (!answer.Ok()) {
          engine::Log::Warning("web view: the window could not be resized to " + Describe(asked) +
                               ": " + answer.error + "; the page is laid out at the window's size");
          return;
        }
        Check(asked);
      });
}

// Only compares and logs. It doesn't ask again, so a window manager that insists on its size can't
// cause a loop.
void BrowserWindow::Check(Size asked) {
  std::weak_ptr<bool> alive = alive_;
  client_.Send("Browser.getWindowBounds", {{"windowId", windowId_}}, {},
               [alive, asked](const DevToolsAnswer& bounds) {
                 if (alive.expired() || !bounds.Ok()) return;
                 const json& window = bounds.result.value("bounds", json::object());
                 const Size got{Number(window, "width"), Number(window, "height")};
                 if (got != asked) {
                   engine::Log::Warning("web view: the window manager kept the window at " +
                                        Describe(got) + " instead of " + Describe(asked) +
                                        "; the page is laid out at that size");
                 }
               });
}

}  // namespace velmora::webview
