#pragma once

#include <filesystem>
#include <functional>

#include "demo/WalkThroughPages.h"

namespace velmora::demo {

// `demo --until-load`, for a bundle's CI: the bundle's index page loaded and
// its screenshot written is a success; a page that failed to load, or a
// screenshot that could not be written, is a failure told in one line on
// standard error. Main thread only.
class IndexPageCheck {
 public:
  // `screenshot` "" = none; `finish` runs once with the result.
  IndexPageCheck(std::filesystem::path screenshot, std::function<void(bool loaded)> finish)
      : screenshot_(std::move(screenshot)), finish_(std::move(finish)) {}

  // The first page's events to hand to WalkThroughPages.
  WalkThroughPages::Events Events();

 private:
  void Loaded(webview::PageView& page, const std::string& url);
  void Failed(const webview::LoadFailure& failure);

  std::filesystem::path screenshot_;
  std::function<void(bool)> finish_;
};

}  // namespace velmora::demo
