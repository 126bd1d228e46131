/*
 * Follows one current load, named by its loader id, and turns browser events into progress and
 * failure callbacks. Track decides whether an event belongs to the current load, begins a new one
 * or comes too late. The state then lets only a load still in Loading finish or fail, so several
 * reports of one failure produce one callback. Each URL is passed through Told before it is
 * stored.
 */
#include "webview/LoadTracker.h"

#include <algorithm>

#include "engine/MainThread.h"
#include "webview/WebView.h"

namespace velmora::webview {

bool LoadTracker::Track(const std::string& loaderId, const std::string& url) {
  if (loaderId.empty()) return false;
  // Already current, so Started is not repeated: a navigation start followed by its commit reports
  // it once.
  if (loaderId == loaderId_) return true;
  // A replaced load's late events (its commit can arrive after the newer
  // navigation began) must not bring it back.
  if (WasReplaced(loaderId)) return false;
  if (!loaderId_.empty()) {
    replaced_.push_back(loaderId_);
    // Only the latest eight replaced ids are remembered; a ninth pushes out the oldest, which
    // keeps the list bounded.
    if (replaced_.size() > kReplacedKept) replaced_.pop_front();
  }
  loaderId_ = loaderId;
  state_ = State::Loading;
  if (!url.empty()) url_ = Told(url);
  onProgress_(LoadProgressEvent{LoadProgressKind::Started, url_});
  return true;
}

const std::string& LoadTracker::Told(const std::string& url) const {
  static const std::string blank = WebView::kBlankPage;
  // Returns a reference to the argument or to the static string, so callers copy or compare it at
  // once.
  return !blankPageUrl_.empty() && url == blankPageUrl_ ? blank : url;
}

bool LoadTracker::WasReplaced(const std::string& loaderId) const {
  return std::find(replaced_.begin(), replaced_.end(), loaderId) != replaced_.end();
}

void LoadTracker::Fail(const std::string& error, int httpStatus) {
  if (state_ != State::Loading) return;
  // Set before the handlers run, so a second failure arriving from within them is ignored.
  state_ = State::Failed;
  onFailure_(LoadFailure{url_, error, httpStatus});
  onProgress_(LoadProgressEvent{LoadProgressKind::Failed, url_});
}

void LoadTracker::NavigationStarted(const std::string& loaderId, const std::string& url) {
  engine::CheckMainThread();
  Track(loaderId, url);
}

void LoadTracker::Redirected(const std::string& loaderId, const std::string& url) {
  engine::CheckMainThread();
  if (loaderId != loaderId_ || state_ != State::Loading || url.empty()) return;
  url_ = Told(url);
  onProgress_(LoadProgressEvent{LoadProgressKind::Updated, url_});
}

void LoadTracker::DocumentResponse(const std::string& loaderId, int status) {
  engine::CheckMainThread();
  // A 404 fails the load as "HTTP 404"; 399 and below leave it loading.
  if (loaderId != loaderId_ || status < 400) return;
  Fail("HTTP " + std::to_string(status), status);
}

void LoadTracker::DocumentFailed(const std::string& loaderId, const std::string& errorText) {
  engine::CheckMainThread();
  if (loaderId != loaderId_) return;
  Fail(errorText.empty() ? std::string("net::ERR_FAILED") : errorText, 0);
}

void LoadTracker::NavigateAnswered(const std::string& loaderId, const std::string& requestedUrl,
                                   const std::string& errorText) {
  engine::CheckMainThread();
  if (errorText.empty()) return;
  if (loaderId.empty()) {
    // Refused before any loader existed (a malformed URL): a load of its own.
    loaderId_.clear();
    url_ = Told(requestedUrl);
    state_ = State::Loading;
    onProgress_(LoadProgressEvent{LoadProgressKind::Started, url_});
    Fail(errorText, 0);
    return;
  }
  // Reports Started first if this answer is the first to name the loader, and drops the error if
  // the load was already replaced.
  if (!Track(loaderId, requestedUrl)) return;
  Fail(errorText, 0);
}

void LoadTracker::Committed(const std::string& loaderId, const std::string& url,
                            const std::string& unreachableUrl) {
  engine::CheckMainThread();
  Track(loaderId, unreachableUrl.empty() ? url : unreachableUrl);
  if (loaderId != loaderId_) return;
  // For an error page this keeps the address that could not be reached. No progress event is sent
  // for the change.
  url_ = Told(unreachableUrl.empty() ? url : unreachableUrl);
}

void LoadTracker::LoadEventFired(const std::string& loaderId) {
  engine::CheckMainThread();
  if (loaderId != loaderId_ || state_ != State::Loading) return;
  state_ = State::Finished;
  onProgress_(LoadProgressEvent{LoadProgressKind::Finished, url_});
}

void LoadTracker::NavigatedWithinDocument(const std::string& url) {
  engine::CheckMainThread();
  // Compared in told form because url_ holds that form; the raw blank page address would otherwise
  // look like a change each time.
  if (url.empty() || Told(url) == url_) return;
  url_ = Told(url);
  onProgress_(LoadProgressEvent{LoadProgressKind::Updated, url_});
}

}  // namespace velmora::webview
