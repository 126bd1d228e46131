/*
 * Gives the run's secret to the shell's own pages and tells once how the first page's load ended.
 * Follow runs every frame and passes the active web view's page to Hook, which subscribes to its
 * load and message events. Those handlers call TakeFirstUrl, which fixes the first URL and its
 * origin once, and HandOver, which runs the script made for that origin. The handlers capture this
 * object, so it must outlive the page views.
 */
#include "demo/WalkThroughPages.h"

#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "shell/PageOrigin.h"
#include "text/JsStringLiteral.h"

namespace velmora::demo {

namespace {

// The URL without its fragment, as load events may report it either way.
std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

WalkThroughPages::WalkThroughPages(std::string secret, std::string backendUrl, Events events)
    : secret_(std::move(secret)), backendUrl_(std::move(backendUrl)), events_(std::move(events)) {}

std::string WalkThroughPages::HandoverScript(const std::string& secret,
                                             const std::string& ownOrigin,
                                             const std::string& backendUrl) {
  using text::JsStringLiteral;
  static constexpr std::string_view kHead = R"JS((() => {
  if (window !== window.top || location.origin !== )JS";
  // The script runs again on later loads and messages, so a document that already has the shell's
  // function leaves here and gets the ready event only once.
  static constexpr std::string_view kBody = R"JS() return;
  const demo = window.VELMORA_DEMO || (window.VELMORA_DEMO = {});
  if (demo.report && demo.report.fromShell) return;
  const secret = )JS";
  // With no-cors the POST can go to another origin, though its answer cannot be read. Both
  // outcomes are swallowed, so a backend that is down causes no unhandled rejection in the page.
  static constexpr std::string_view kTail = R"JS(;
  const report = (step, shows) => fetch(backend + '/demo/step', {
    method: 'POST', mode: 'no-cors',
    body: JSON.stringify({name: String(step), secret, shows: shows === undefined ? '' : String(shows)}),
  }).then(() => {}, () => {});
  Object.defineProperty(report, 'fromShell', {value: true});
  demo.report = report;
  window.dispatchEvent(new Event('velmora-demo-ready'));
})();)JS";
  return std::string(kHead) + JsStringLiteral::Quote(ownOrigin) + std::string(kBody) +
         JsStringLiteral::Quote(secret) + ", backend = " + JsStringLiteral::Quote(backendUrl) +
         std::string(kTail);
}

void WalkThroughPages::Follow(engine::Runtime& runtime) {
  engine::CheckMainThread();
  auto* view = runtime.FindFirstActive<webview::WebView>();
  if (!view) return;
  if (watched_.get() != view) {
    // Hooked as the page view is published, before any of its events can
    // run, so that not even a quick first load is missed.
    watched_ = engine::Ref<webview::WebView>(view);
    view->Initialized.Subscribe([this, watched = watched_] {
      if (watched && watched->Page()) Hook(*watched, *watched->Page());
    });
  }
  if (view->Page() && !view->Page()->IsDisposed()) Hook(*view, *view->Page());
}

bool WalkThroughPages::Following(const engine::Runtime& runtime) const {
  engine::CheckMainThread();
  auto* view = runtime.FindFirstActive<webview::WebView>();
  if (!view) return true;
  if (watched_.get() != view) return false;
  webview::PageView* page = view->Page();
  // A view without a live page counts as followed, because its Initialized handler hooks the page
  // once there is one.
  return page == nullptr || page->IsDisposed() || (view_.get() == view && page_ == page);
}

void WalkThroughPages::Hook(webview::WebView& view, webview::PageView& page) {
  // Follow comes here every frame; without this return the same page would gain another set of
  // handlers each time.
  if (view_.get() == &view && page_ == &page) return;
  view_ = engine::Ref<webview::WebView>(&view);
  page_ = &page;
  TakeFirstUrl();
  // The handlers live as long as the page view, which the runtime's web view
  // owns; this object outlives the runtime.
  page.LoadProgressChanged.Subscribe([this, &page](const webview::LoadProgressEvent& event) {
    if (event.kind != webview::LoadProgressKind::Finished) return;
    TakeFirstUrl();
    HandOver();
    // Both handlers test and set firstPageSettled_, so only one of the two events is told, and
    // only once. A load of /start#a matches the first URL /start.
    if (firstPageSettled_ || firstUrl_.empty() || WithoutFragment(event.url) != firstUrl_) return;
    firstPageSettled_ = true;
    if (events_.firstPageLoaded) events_.firstPageLoaded(page, event.url);
  });
  page.LoadFailed.Subscribe([this](const webview::LoadFailure& failure) {
    TakeFirstUrl();
    if (firstPageSettled_ || firstUrl_.empty() || WithoutFragment(failure.url) != firstUrl_) return;
    firstPageSettled_ = true;
    if (events_.firstPageFailed) events_.firstPageFailed(failure);
  });
  page.MessagePosted.Subscribe([this](const webview::PageMessage&) { HandOver(); });
}

void WalkThroughPages::TakeFirstUrl() {
  if (!firstUrl_.empty() || !view_) return;
  const std::string url = WithoutFragment(view_->InitialUrl());
  const std::string origin = shell::PageOrigin::Of(url);
  // firstUrl_ stays empty here, so the next load event tries again.
  if (origin == "null") return;
  firstUrl_ = url;
  ownOrigin_ = origin;
}

void WalkThroughPages::HandOver() {
  // A document of opaque origin reports location.origin as "null" too, so a script made for that
  // value would pass its own check there and give the secret away.
  if (!page_ || page_->IsDisposed() || ownOrigin_ == "null") return;
  page_->RunScript(HandoverScript(secret_, ownOrigin_, backendUrl_));
}

}  // namespace velmora::demo
