#pragma once

#include <memory>
#include <optional>
#include <string>

#include "webview/DevToolsClient.h"

namespace velmora::webview {

// The browser's own window on a display. The page inside follows the
// window's size (its viewport is not fixed there), so a window resized by
// hand lays the page out anew; FitContent resizes the window itself so that
// the page's content area gets a given size, as when the phone turns. A
// window manager that keeps its own size is logged, and the page is laid out
// at the size the window has, so nothing is cut off. Checks it runs on the
// main thread.
class BrowserWindow {
 public:
  struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
  };

  explicit BrowserWindow(DevToolsClient& client);
  ~BrowserWindow();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // Finds the window that shows the page target `targetId`, whose page is
  // reached in session `sessionId`; FitContent asked before waits for it.
  void Find(const std::string& targetId, const std::string& sessionId);
  // Resizes the window so that the page's content area is `content`, in
  // device-independent pixels: the window's frame is measured and added.
  void FitContent(Size content);

 private:
  void Resize(Size content, bool restored);
  void Measured(Size content, Size window, Size page);
  void Check(Size asked);

  DevToolsClient& client_;
  std::string sessionId_;
  int windowId_ = -1;
  std::optional<Size> pending_;  // asked for before the window was found
  // Answers that come after the web view has gone are ignored.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::webview
