/*
 * Reports the outcome of the first page load through finish_. Events hands out two callbacks, one
 * for a loaded page and one for a failed load. Both hold a bare pointer to this object, as does
 * the screenshot callback, so it must outlive them.
 */
#include "demo/IndexPageCheck.h"

#include <iostream>

#include "text/TerminalText.h"

namespace velmora::demo {

namespace fs = std::filesystem;

WalkThroughPages::Events IndexPageCheck::Events() {
  return {[this](webview::PageView& page, const std::string& url) { Loaded(page, url); },
          [this](const webview::LoadFailure& failure) { Failed(failure); }};
}

void IndexPageCheck::Loaded(webview::PageView& page, const std::string& url) {
  if (screenshot_.empty()) {
    std::cout << "Demo: the bundle's index page loaded" << std::endl;
    finish_(true);
    return;
  }
  // The result waits for the screenshot callback, so success means the file was written. The url
  // is copied because the reference may be gone by then.
  page.Screenshot(screenshot_, [this, url](const engine::Result& written) {
    if (written) {
      std::cout << "Demo: the bundle's index page loaded; its screenshot is "
                << fs::absolute(screenshot_).string() << std::endl;
    } else {
      std::cerr << "velmora-shell demo: " << text::TerminalText::Printable(url)
                << " loaded, but its screenshot failed: " << written.Message() << "\n";
    }
    finish_(static_cast<bool>(written));
  });
}

void IndexPageCheck::Failed(const webview::LoadFailure& failure) {
  std::cerr << "velmora-shell demo: the bundle's index page "
            << text::TerminalText::Printable(failure.url)
            << " did not load: " << text::TerminalText::Printable(failure.error) << "\n";
  finish_(false);
}

}  // namespace velmora::demo
