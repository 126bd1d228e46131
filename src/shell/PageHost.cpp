/*
 * Drives one web view as the shell's page: a load request stores the ready action, and a routine
 * sets the view up, waits until it is initialised and subscribes to the page's events. From then
 * on the page leads: each posted message goes through messages_ to a route that calls handoff_,
 * gameFlow_, devices_ or the host itself. These steps share webView, uri and the record of the
 * hooked page; hooking must come before navigation, and the old page is unhooked before a new one
 * is hooked. Event and alert callbacks hold self_ and test it, since the host may be gone when
 * they run.
 */
#include "shell/PageHost.h"

#include <stdexcept>

#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "shell/PageAddress.h"
#include "shell/PageScripts.h"
#include "ui/Alert.h"

namespace velmora::shell {

namespace engine = velmora::engine;
namespace webview = velmora::webview;
using engine::Log;
using Envelope = backend::MessageEnvelope;

engine::Ref<PageHost> PageHost::Instance;

namespace {

bool Debug() { return core::GameManager::IsDebug(); }

// Both parameters are taken by value, because the routine goes on after the call that started it
// has returned.
engine::Routine LoadPageRoutine(engine::Ref<PageHost> self, std::string pageName) {
  auto& host = *self;
  // PageUrl may throw for want of a local server, and does so before the view is touched. The
  // address is kept on the host because Refresh loads it again.
  host.uri = PageAddress::PageUrl(pageName);
  if (Debug()) Log::Info("web-page url is :- " + host.uri);
  engine::Ref<webview::WebView> view = host.webView;
  // A view started earlier on another page (the warm browser) is navigated
  // once its page's events are hooked.
  const bool navigate = view->Object().ActiveInHierarchy() && view->IsInitialized();
  // The settings first: the web view reads them when it becomes active.
  view->SetVisible(false);
  view->SetRemoteDebuggingEnabled(Debug());
  view->SetInitialUrl(host.uri);
  view->SetLogConsoleMessages(Debug());
  view->Object().SetActive(true);
  // A view that initialised already is hooked at once, not a frame later.
  if (!view->IsInitialized()) co_await view->WaitUntilInitialized();
  // The host may have been destroyed during the wait, so the reference taken at the top must not
  // be used from here on.
  if (!self) co_return;
  self->HookPageEvents();
  // Navigating after hooking lets OnLoadProgress see this load finish. A view that was not
  // initialised at the start is left to its initial URL.
  if (navigate && view && view->Page() != nullptr) view->Page()->LoadUrl(self->uri);
}

}  // namespace

// The routes capture this and reach the helper members only when a message is dispatched, so
// building the table here does not use them yet.
PageHost::PageHost()
    : self_(this), handoff_(*this), gameFlow_(*this), devices_(*this), messages_(MessageRoutes()) {}

// OnDestroyed may have unhooked already; a second Unhook finds the page and the watched view
// cleared and does nothing.
PageHost::~PageHost() { Unhook(); }

std::vector<PageMessageDispatcher::Route> PageHost::MessageRoutes() {
  using Types = core::ShellConstants::PageMessageTypes;
  using DataLine = PageMessageDispatcher::DataLine;
  // Each entry pairs a message type with its handler, which passes on only what the action needs:
  // SocialShare takes title, subject and message, Close takes nothing from the envelope.
  return {
      {Types::OrientationHorizontal, [this](const Envelope&) { Landscape(); }},
      {Types::OrientationVertical, [this](const Envelope&) { Portrait(); }},
      {Types::UpdateObject, [this](const Envelope& m) { handoff_.Save(m.message); },
       DataLine::SessionMasked},
      {Types::UpdateShowUrl, [this](const Envelope& m) { devices_.OpenUrl(m.message); }},
      {Types::SocialShare,
       [this](const Envelope& m) { devices_.Share(m.title, m.subject, m.message); }},
      {Types::UpdateShowUri, [this](const Envelope& m) { devices_.OpenPaymentUri(m.message); }},
      {Types::UpdateDownloadUri, [this](const Envelope& m) { devices_.SaveQrCode(m.message); }},
      {Types::JoinTable, [this](const Envelope& m) { JoinTable(m.message); }},
      {Types::Close, [this](const Envelope&) { GetRuntime().Quit(); }},
      {Types::Logout, [this](const Envelope&) { handoff_.Logout(); }},
      {Types::Refresh, [this](const Envelope&) { Refresh(); }},
      {Types::DocumentReady, [this](const Envelope&) { DocumentReady(); }},
      {"CheckAvailability", [this](const Envelope& m) { gameFlow_.CheckAvailability(m.message); }},
      {"ReturnPlayUrl", [this](const Envelope& m) { gameFlow_.ReturnPlayUrl(m.message); }},
      {"DownloadGame", [this](const Envelope& m) { gameFlow_.DownloadGame(m.message); }},
  };
}

void PageHost::OnCreated() { Instance = this; }

void PageHost::OnDestroyed() { Unhook(); }

// Null without a view and also while the view has no page, so callers test the result.
webview::PageView* PageHost::Page() const { return webView ? webView->Page() : nullptr; }

core::GameManager& PageHost::Manager() {
  engine::CheckMainThread();
  if (!core::GameManager::Instance) throw std::logic_error("no GameManager");
  return *core::GameManager::Instance;
}

// --- loading and hooking ---

void PageHost::LoadIndex(webview::WebView& view, std::function<void()> readyAction) {
  engine::CheckMainThread();
  // Set before LoadPageAsync, whose routine works on this view.
  webView = &view;
  LoadPageAsync(core::ShellConstants::AssetPaths::kIndexHtml, std::move(readyAction));
}

void PageHost::LoadPageAsync(const std::string& pageName, std::function<void()> readyAction) {
  engine::CheckMainThread();
  // Each load replaces the ready action of the one before, and a load given none clears it.
  onInitialized = std::move(readyAction);
  // The watch is set before the routine that activates the view is started; a view already watched
  // is not subscribed again.
  if (webView && initializedView_ != webView) WatchInitialized();
  StartRoutine(LoadPageRoutine(self_, pageName));
}

void PageHost::WatchInitialized() {
  // Only one subscription id is kept, so the former view's must be released before it is
  // overwritten.
  if (initializedView_) initializedView_->Initialized.Unsubscribe(initializedId_);
  initializedView_ = webView;
  initializedId_ = webView->Initialized.Subscribe([self = self_] {
    if (self) self->OnWebViewInitialized();
  });
}

void PageHost::OnWebViewInitialized() {
  if (Debug()) Log::Info("Initialized Complete");
}

void PageHost::HookPageEvents() {
  engine::CheckMainThread();
  if (!webView) {
    // OK looks for an active view in the running scenes and tries again; any other answer leaves
    // the page unhooked.
    ShowAlert("Web page is not load due to some internal error and null please try again?",
              [self = self_](bool ok) {
                if (!ok || !self) return;
                self->webView = self->GetRuntime().FindFirstActive<webview::WebView>();
                self->HookPageEvents();
              });
    return;
  }
  // Runs as soon as there is a view, before the page is checked, and again on each later pass,
  // such as a retry or another load.
  if (onInitialized) onInitialized();
  webview::PageView* page = webView->Page();
  if (page == nullptr) {
    ShowAlert("Web page is not load due to some internal error please try again?",
              [self = self_](bool ok) {
                if (ok && self) self->HookPageEvents();
              });
    return;
  }
  if (Debug()) Log::Info("Is Initialized Done.");
  // Loading again into a page that is already hooked skips this block; otherwise each message
  // would be handled twice.
  if (hookedPage_ != page || !hookedView_) {
    Unhook();
    WatchInitialized();  // Unhook also forgot it; keep it for this view
    hookedPage_ = page;
    hookedView_ = webView;
    // The order of these four subscriptions fixes the indexes Unhook uses: 0 console, 1 message, 2
    // progress, 3 failure. Change both together.
    hookIds_.push_back(
        page->ConsoleMessageLogged.Subscribe([self = self_](const webview::ConsoleMessage& e) {
          if (self) self->OnConsoleMessage(e);
        }));
    hookIds_.push_back(page->MessagePosted.Subscribe([self = self_](const webview::PageMessage& e) {
      if (self) self->OnPageMessage(e);
    }));
    hookIds_.push_back(
        page->LoadProgressChanged.Subscribe([self = self_](const webview::LoadProgressEvent& e) {
          if (self) self->OnLoadProgress(e);
        }));
    hookIds_.push_back(page->LoadFailed.Subscribe([self = self_](const webview::LoadFailure& e) {
      if (self) self->OnLoadFailed(e);
    }));
  }
  if (page->SupportsNativeZoom()) page->SetNativeZoom(false);
  if (Debug()) Log::Info("Uri:- " + uri);
}

void PageHost::Unhook() {
  // hookedPage_ is a plain pointer, so it is used only while its view still exists and still
  // returns that same page; otherwise the page is forgotten without being touched.
  if (hookedPage_ != nullptr && hookedView_ && hookedView_->Page() == hookedPage_) {
    hookedPage_->ConsoleMessageLogged.Unsubscribe(hookIds_.at(0));
    hookedPage_->MessagePosted.Unsubscribe(hookIds_.at(1));
    hookedPage_->LoadProgressChanged.Unsubscribe(hookIds_.at(2));
    hookedPage_->LoadFailed.Unsubscribe(hookIds_.at(3));
  }
  hookedPage_ = nullptr;
  hookIds_.clear();
  if (initializedView_) initializedView_->Initialized.Unsubscribe(initializedId_);
  initializedView_ = nullptr;
}

void PageHost::ShowAlert(const std::string& text, std::function<void(bool)> callback) {
  // Read directly and not through Manager(), which would throw where this still has to log the
  // text.
  auto* manager = core::GameManager::Instance.get();
  if (manager == nullptr || !manager->alertObject) {
    // Without an alert box the callback is dropped, so the retry it would have started does not
    // take place.
    Log::Error("ALERT! " + text + " (no alert box to show it)");
    return;
  }
  manager->alertObject->SetActive(true);
  ui::Alert* alert = manager->alertObject->GetComponentInChildren<ui::Alert>();
  if (alert == nullptr) {
    Log::Error("ALERT! " + text + " (no alert box to show it)");
    return;
  }
  alert->ShowMessage("ALERT!", text, std::move(callback));
}

// --- the page view's events ---

void PageHost::OnPageMessage(const webview::PageMessage& e) {
  // The origin is fetched for each message, so a change of page source or server counts from the
  // next message on.
  messages_.Dispatch(e, PageAddress::KeptTrustedOrigin(), Debug());
}

void PageHost::OnLoadProgress(const webview::LoadProgressEvent& e) {
  // The blank page finishing is no sign that the shell's page is there, so it must not schedule
  // the hand-off.
  if (e.kind != webview::LoadProgressKind::Finished || e.url == webview::WebView::kBlankPage)
    return;
  if (webView) webView->Object().SetActive(true);
  handoff_.ScheduleHandOff();
}

void PageHost::OnLoadFailed(const webview::LoadFailure& /*e*/) {
  if (Debug()) Log::Info(" Page Load Failed...");
}

void PageHost::OnConsoleMessage(const webview::ConsoleMessage& e) {
  // Leaves before the line is put together, which has the form "level: text (url:line)", without
  // the brackets when there is no URL.
  if (!Debug()) return;
  Log::Info("Console:- PageView " + e.level + ": " + e.text +
            (e.url.empty() ? "" : " (" + e.url + ":" + std::to_string(e.line) + ")"));
}

// --- the host's own messages and events ---

void PageHost::Landscape() {
  engine::CheckMainThread();
  auto& settings = GetRuntime().Settings();
  settings.SetAutorotateToPortrait(false);
  settings.SetAutorotateToPortraitUpsideDown(false);
  // Both landscape sides stay open to autorotation, while LandscapeLeft is the one set at once.
  settings.SetAutorotateToLandscapeLeft(true);
  settings.SetAutorotateToLandscapeRight(true);
  settings.SetOrientation(engine::ScreenOrientation::LandscapeLeft);
}

void PageHost::Portrait() {
  engine::CheckMainThread();
  auto& settings = GetRuntime().Settings();
  settings.SetAutorotateToPortrait(true);
  // Upside down stays off, so unlike landscape this leaves a single orientation to rotate to.
  settings.SetAutorotateToPortraitUpsideDown(false);
  settings.SetAutorotateToLandscapeLeft(false);
  settings.SetAutorotateToLandscapeRight(false);
  settings.SetOrientation(engine::ScreenOrientation::Portrait);
}

void PageHost::JoinTable(const std::string& message) {
  devices_.ShowToast("Play new game!");
  if (Debug()) Log::Info("message.message :- " + message);
  // The handler is optional; without one the message ends with the toast and the log line.
  if (action) action(true);
}

void PageHost::DocumentReady() {
  if (Debug()) Log::Info("DocumentReady");
}

void PageHost::Refresh() {
  // Loads the address of the last requested page, not wherever the view has since navigated to.
  if (auto* page = Page()) page->LoadUrl(uri);
  if (Debug()) Log::Info("Refresh page url : " + uri);
}

std::string PageHost::TrustedOrigin() const { return PageAddress::TrustedOrigin(); }

void PageHost::OnLateFrame() {
  // The back key quits only while the web view is visible; before the reveal it is ignored here.
  if (!GetRuntime().BackKeyDown() || !webView || !webView->Visible()) return;
  if (Debug()) Log::Info("Close Application");
  GetRuntime().Quit();
}

void PageHost::OnFocusChanged(bool hasFocus) {
  if (auto* page = Page()) {
    // Losing focus pauses all audio, but regaining it starts only the background audio again.
    page->RunScript(hasFocus ? PageScripts::PlayBackgroundAudio() : PageScripts::PauseAllAudio());
  }
}

}  // namespace velmora::shell
