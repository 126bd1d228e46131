/*
 * Gives a web bundle on trial one page load to prove itself and rolls it back if that fails. Watch
 * waits until the view is initialized, then Begin subscribes to the page's events and starts the
 * time limit. The outcome goes to Pass or Fail, and both call Stop before they touch the
 * installer, so the timer and the page subscriptions are gone before a reload starts.
 */
#include "shell/BundleTrial.h"

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "update/BundleInstaller.h"

namespace velmora::shell {

namespace engine = velmora::engine;
namespace webview = velmora::webview;
using engine::Log;

namespace {

constexpr const char* kTimedOut = "TrialTimedOut";

std::string FailureReason(const webview::LoadFailure& failure) {
  // Below 400 the status does not explain the failure, so the error text is reported instead.
  if (failure.httpStatus >= 400) {
    return "the index page answered HTTP " + std::to_string(failure.httpStatus);
  }
  return "the page did not load: " + failure.error;
}

}  // namespace

BundleTrial::BundleTrial() : self_(this) {
  engine::CheckMainThread();
  RegisterOperation(kTimedOut, [this] {
    Fail("the page did not finish loading within " +
         std::to_string(static_cast<int>(kLoadSeconds)) + " s");
  });
}

void BundleTrial::Watch(webview::WebView& view, std::function<void()> reload) {
  engine::CheckMainThread();
  // Runs before the trial check, so an earlier watch ends even when no bundle is on trial now.
  Stop();
  if (!update::BundleInstaller(GetRuntime().DataDirectory()).OnTrial()) return;
  view_ = &view;
  reload_ = std::move(reload);
  if (view.IsInitialized()) {
    Begin();
    return;
  }
  initializedId_ = view.Initialized.Subscribe([self = self_] {
    if (self) self->Begin();
  });
}

void BundleTrial::Begin() {
  // A non-null page_ means the events are already subscribed; a second round would overwrite the
  // ids Stop needs to remove the first.
  if (!view_ || view_->Page() == nullptr || page_ != nullptr) return;
  page_ = view_->Page();
  progressId_ =
      page_->LoadProgressChanged.Subscribe([self = self_](const webview::LoadProgressEvent& event) {
        // The blank page a warm view waited on is not the index.
        if (self && event.kind == webview::LoadProgressKind::Finished &&
            event.url != webview::WebView::kBlankPage) {
          self->Pass();
        }
      });
  failureId_ = page_->LoadFailed.Subscribe([self = self_](const webview::LoadFailure& failure) {
    if (self) self->Fail(FailureReason(failure));
  });
  exceptionId_ =
      page_->ExceptionThrown.Subscribe([self = self_](const webview::PageException& exception) {
        if (self && !exception.promiseRejection) {
          // One line: the browser's text goes on with the stack.
          self->Fail("the page threw before it loaded: " +
                     exception.text.substr(0, exception.text.find('\n')));
        }
      });
  ScheduleRealtime(kTimedOut, kLoadSeconds);
}

void BundleTrial::Pass() {
  if (!Watching()) return;
  Stop();
  update::BundleInstaller(GetRuntime().DataDirectory()).TrialPassed();
}

void BundleTrial::Fail(const std::string& reason) {
  if (!Watching()) return;
  // Moved to a local because reload may lead back to Watch, which assigns reload_ and would
  // otherwise replace the function while it runs.
  std::function<void()> reload = std::move(reload_);
  Stop();
  update::BundleInstaller installer(GetRuntime().DataDirectory());
  // Read before the rollback, since both messages below name the two versions.
  const auto previous = installer.Previous();
  if (!previous) return;
  const auto restored = installer.Rollback();
  if (!restored) {
    Log::Error("The web bundle " + previous->replacedBy + " failed its first load (" + reason +
               ") and " + previous->version + " could not be restored: " + restored.Message());
    return;
  }
  Log::Warning("The web bundle " + previous->replacedBy + " was rejected and " + previous->version +
               " restored: " + reason);
  if (reload) reload();
}

// With nothing watched this only cancels the timer: an id of 0 and a null page_ skip the
// unsubscribing. Resetting both lets a later Watch subscribe afresh.
void BundleTrial::Stop() {
  Cancel(kTimedOut);
  if (view_ && initializedId_ != 0) view_->Initialized.Unsubscribe(initializedId_);
  initializedId_ = 0;
  // The page view lives as long as its web view.
  if (page_ != nullptr && view_ && view_->Page() == page_) {
    page_->LoadProgressChanged.Unsubscribe(progressId_);
    page_->LoadFailed.Unsubscribe(failureId_);
    page_->ExceptionThrown.Unsubscribe(exceptionId_);
  }
  page_ = nullptr;
}

void BundleTrial::OnDestroyed() { Stop(); }

}  // namespace velmora::shell
