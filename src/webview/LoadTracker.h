#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "webview/PageView.h"

namespace velmora::webview {

// Turns the browser's navigation events of the main frame into the page
// view's load events. A load is named by the browser's loader id. Error pages
// fire a load event of their own, so a load that failed (the navigation's
// error, the document's network failure, an HTTP error status) reports
// LoadFailed, then progress Failed, and never Finished. Each load reports
// Started once and at most one of Finished and Failed; events of a load that a
// newer one replaced are ignored. Checks it runs on the main thread.
class LoadTracker {
 public:
  using ProgressHandler = std::function<void(const LoadProgressEvent&)>;
  using FailureHandler = std::function<void(const LoadFailure&)>;

  LoadTracker(ProgressHandler onProgress, FailureHandler onFailure)
      : onProgress_(std::move(onProgress)), onFailure_(std::move(onFailure)) {}

  // The URL of the document shown (the URL that could not be reached while
  // an error page is shown), "" before the first load.
  const std::string& Url() const { return url_; }

  // Loads of `url` are told as loads of the blank page (WebView::kBlankPage).
  void ReportAsBlankPage(std::string url) { blankPageUrl_ = std::move(url); }

  // A navigation to a new document began (requested by us or by the page).
  void NavigationStarted(const std::string& loaderId, const std::string& url);
  // The document's request was redirected to `url`.
  void Redirected(const std::string& loaderId, const std::string& url);
  void DocumentResponse(const std::string& loaderId, int status);
  void DocumentFailed(const std::string& loaderId, const std::string& errorText);
  // The answer to our own navigate command; `loaderId` may be empty.
  void NavigateAnswered(const std::string& loaderId, const std::string& requestedUrl,
                        const std::string& errorText);
  // The new document was committed; `unreachableUrl` is set for error pages.
  void Committed(const std::string& loaderId, const std::string& url,
                 const std::string& unreachableUrl);
  void LoadEventFired(const std::string& loaderId);
  void NavigatedWithinDocument(const std::string& url);

 private:
  enum class State { None, Loading, Finished, Failed };

  // Makes `loaderId` the current load, reporting Started when it is new.
  bool Track(const std::string& loaderId, const std::string& url);
  void Fail(const std::string& error, int httpStatus);
  bool WasReplaced(const std::string& loaderId) const;
  // `url` as it is told.
  const std::string& Told(const std::string& url) const;

  // Loads replaced by a newer one; an answer that names one comes too late.
  static constexpr size_t kReplacedKept = 8;
  std::deque<std::string> replaced_;

  ProgressHandler onProgress_;
  FailureHandler onFailure_;
  std::string loaderId_;
  std::string url_;
  std::string blankPageUrl_;
  State state_ = State::None;
};

}  // namespace velmora::webview
