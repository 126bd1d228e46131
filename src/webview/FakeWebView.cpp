/*
 * Plays a browser page by hand: calls on the fake raise the signals a real page would, and
 * requests made of it are only recorded. The URL set by StartLoad or LoadUrlImpl is shared state
 * that later load, console and exception events carry.
 */
#include "webview/FakeWebView.h"

namespace velmora::webview {

void FakePageView::PostMessage(const std::string& text, const std::string& origin) {
  MessagePosted.Emit(PageMessage{text, origin});
}

void FakePageView::StartLoad(const std::string& url) {
  url_ = url;
  ReportLoadProgress(LoadProgressEvent{LoadProgressKind::Started, url_});
}

void FakePageView::FinishLoad() {
  ReportLoadProgress(LoadProgressEvent{LoadProgressKind::Finished, url_});
}

void FakePageView::FailLoad(const std::string& error, int httpStatus) {
  // The failure goes out before the progress event, the same order LoadTracker::Fail uses.
  LoadFailed.Emit(LoadFailure{url_, error, httpStatus});
  ReportLoadProgress(LoadProgressEvent{LoadProgressKind::Failed, url_});
}

void FakePageView::LogConsole(const std::string& level, const std::string& text) {
  ConsoleMessageLogged.Emit(ConsoleMessage{level, text, url_, 0});
}

void FakePageView::ThrowException(const std::string& text, bool promiseRejection) {
  LogConsole("error", text);
  ExceptionThrown.Emit(PageException{text, url_, 0, promiseRejection});
}

void FakePageView::LoadUrlImpl(const std::string& url) {
  // Raises no progress event; the test follows with StartLoad or FinishLoad.
  loads_.push_back(url);
  url_ = url;
}

void FakeWebView::ExitBrowser(const std::string& reason) {
  page_.Dispose();
  MarkBrowserExited(reason);
}

void FakeWebView::OnEnabled() {
  // Later activations must not restart the initial load.
  if (started_) return;
  started_ = true;
  page_.StartLoad(InitialUrl());
}

}  // namespace velmora::webview
