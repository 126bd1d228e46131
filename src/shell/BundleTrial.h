#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "webview/WebView.h"

namespace velmora::shell {

// The first load of the index page after a web-bundle update is the new
// bundle's trial. It fails when the load fails (below HTTP or with a status
// of 400 or more), when a script of the top frame throws an exception that
// nothing catches before the load event (an unhandled promise rejection does
// not count), or when no load event comes within kLoadSeconds of the page's
// first load; the load event passes it. On failure the previous bundle is
// put back (BundleInstaller::Rollback), one line of the log says which
// version was rejected and why, and the index page is loaded again; the
// page is told nothing. A bundle that is not on trial is not watched, and
// the restored one never is. Checks it runs on the main thread.
class BundleTrial : public velmora::engine::Component {
 public:
  static constexpr double kLoadSeconds = 15.0;

  BundleTrial();

  // Watches the first load of `view`'s page when the bundle in place is on
  // trial; `reload` loads the index page again after a rollback.
  void Watch(velmora::webview::WebView& view, std::function<void()> reload);
  // Whether a trial is under way.
  bool Watching() const { return page_ != nullptr; }

 protected:
  void OnDestroyed() override;

 private:
  void Begin();
  void Pass();
  void Fail(const std::string& reason);
  void Stop();

  velmora::engine::Ref<BundleTrial> self_;
  velmora::engine::Ref<velmora::webview::WebView> view_;
  std::function<void()> reload_;
  velmora::webview::PageView* page_ = nullptr;
  std::uint64_t initializedId_ = 0;
  std::uint64_t progressId_ = 0;
  std::uint64_t failureId_ = 0;
  std::uint64_t exceptionId_ = 0;
};

}  // namespace velmora::shell
