/*
 * Runs one browser process from spawn to reaping and drives its page over a socket pair. Start
 * spawns the browser and asks for its targets; the first page target leads through Attach to
 * SetUpPage, whose counted answers end in FinishSetUp, which loads the initial URL and marks the
 * view initialised. The pipe's callbacks only post to the main thread, where alive_ decides
 * whether the posted work still runs. Both endings, OnBrowserGone and Close, set closing_ first,
 * so whichever comes first makes the other return at once.
 */
#include "webview/ChromiumWebView.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "webview/ChromiumCommandLine.h"
#include "webview/PageBridge.h"

namespace velmora::webview {

namespace {

using nlohmann::json;

// How long a browser that closed its pipe gets to finish exiting by itself.
constexpr std::chrono::milliseconds kExitGrace{200};

// A missing key, a value of another type and a null object all give "", so callers can read fields
// of a failed answer without a check first.
std::string Text(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool IsLandscape(engine::ScreenOrientation orientation) {
  return orientation == engine::ScreenOrientation::LandscapeLeft ||
         orientation == engine::ScreenOrientation::LandscapeRight;
}

bool IsPortrait(engine::ScreenOrientation orientation) {
  return orientation == engine::ScreenOrientation::Portrait ||
         orientation == engine::ScreenOrientation::PortraitUpsideDown;
}

}  // namespace

// viewport_ is read from options_, not from the parameter, which has been moved from by then; this
// relies on options_ being declared first. Nothing is started here.
ChromiumWebView::ChromiumWebView(ChromiumWebViewOptions options)
    : options_(std::move(options)),
      viewport_(options_.viewport),
      client_([this](std::string message) { pipe_.Send(std::move(message)); }) {
  client_.SetEventHandler(
      [this](std::string_view method, const json& params, std::string_view sessionId) {
        OnBrowserEvent(method, params, sessionId);
      });
}

ChromiumWebView::~ChromiumWebView() { Close(); }

void ChromiumWebView::OnEnabled() {
  // started_ is never cleared, so enabling the component again does not start a second browser,
  // even after the first one failed or ended.
  if (started_) return;
  started_ = true;
  Start();
}

void ChromiumWebView::OnDestroyed() { Close(); }

void ChromiumWebView::OnFrame() { FollowOrientation(); }

// runtime_ is set before anything can fail, because FailStart posts through it.
void ChromiumWebView::Start() {
  runtime_ = &GetRuntime();
  client_.SetCommandTimeout(options_.commandTimeout);
  client_.UseClock(*runtime_);
  if (options_.userDataDirectory.empty()) {
    FailStart("no profile folder was given for the browser");
    return;
  }
  std::error_code error;
  // The error_code overload does not throw, and a folder that already exists is no error.
  std::filesystem::create_directories(options_.userDataDirectory, error);
  if (error) {
    FailStart("cannot create the browser's profile folder: " + error.message());
    return;
  }
  const auto environment = ChromiumCommandLine::CurrentEnvironment();
  headless_ = ChromiumCommandLine::IsHeadless(options_.windowMode, environment);

  int fds[2] = {-1, -1};
  // SOCK_CLOEXEC keeps both ends from leaking into other programs this process starts; Spawn hands
  // the browser its end explicitly.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    FailStart(std::string("cannot create the browser's pipe: ") + std::strerror(errno));
    return;
  }
  // The browser's end is closed here after Spawn, whether it worked or not. While this process
  // kept a copy, the reader would not see the stream end when the browser dies.
  const std::string spawnError = process_.Spawn(ChromiumCommandLine::Build(options_, environment),
                                                fds[1], options_.keepBrowserOutput);
  ::close(fds[1]);
  // pipe_ has not taken over fds[0] yet, so it is closed by hand; after pipe_.Start, closing it is
  // the pipe's job.
  if (!spawnError.empty()) {
    ::close(fds[0]);
    FailStart(spawnError);
    return;
  }

  alive_ = std::make_shared<ChromiumWebView*>(this);
  // The callbacks below run on the reader thread, so they capture the runtime and this weak
  // pointer but not the view. It is locked only in the posted work, on the thread that resets
  // alive_.
  std::weak_ptr<ChromiumWebView*> alive = alive_;
  engine::Runtime* runtime = runtime_;
  // A page message beyond its limit is never read whole (ChromiumPageView).
  pipe_.SetEventLimit("Runtime.bindingCalled",
                      options_.maxPageMessageBytes + ChromiumPageView::kEventEnvelopeBytes);
  pipe_.Start(
      fds[0],
      [runtime, alive](std::vector<json> messages) {
        // Shared, so that copying the posted closure does not copy the parsed messages.
        auto batch = std::make_shared<std::vector<json>>(std::move(messages));
        runtime->Post([alive, batch] {
          if (auto self = alive.lock()) (*self)->OnMessages(*batch);
        });
      },
      [runtime, alive] {
        runtime->Post([alive] {
          if (auto self = alive.lock()) (*self)->OnBrowserGone();
        });
      });
  pipeWake_ = runtime->WakeWithReader(fds[0], "web view pipe");
  // Reports the page that exists, and any created later, as targetCreated.
  client_.Send("Target.setDiscoverTargets", {{"discover", true}}, {},
               [this](const DevToolsAnswer& answer) {
                 // Success needs no action, since the targetCreated event carries set-up on. After
                 // a refusal or time-out no such event may come, so set-up is ended here.
                 if (!answer.Ok()) FinishSetUp(false);
               });
}

// Closing the view before the posted call runs resets alive_, and the report is dropped.
void ChromiumWebView::FailStart(const std::string& reason) {
  engine::Log::Error("web view: the browser did not start: " + reason);
  // Reported through the queue like every other browser event, so handlers
  // subscribed right after the component was added still hear it.
  alive_ = std::make_shared<ChromiumWebView*>(this);
  std::weak_ptr<ChromiumWebView*> alive = alive_;
  runtime_->Post([alive, reason] {
    if (auto self = alive.lock())
      (*self)->MarkBrowserExited("the browser did not start: " + reason);
  });
}

void ChromiumWebView::OnMessages(const std::vector<json>& messages) {
  for (const auto& message : messages) {
    // Checked for each message, because a handler run by Receive may close the view; the rest of
    // the batch is then dropped.
    if (closing_) return;
    client_.Receive(message);
  }
}

void ChromiumWebView::OnBrowserEvent(std::string_view method, const json& params,
                                     std::string_view sessionId) {
  // Events with a session id belong to a page. Those of another session, or arriving before page_
  // exists, are dropped.
  if (!sessionId.empty()) {
    if (page_ && sessionId == page_->SessionId()) page_->HandleEvent(method, params);
    return;
  }
  if (method == "Target.targetCreated") {
    const json& info = params.value("targetInfo", json::object());
    // Only the first page target is taken. attaching_ stays set, even after a failed attach, so
    // pages opened later are ignored.
    if (!attaching_ && Text(info, "type") == "page") Attach(Text(info, "targetId"));
  } else if (method == "Target.targetDestroyed") {
    if (Text(params, "targetId") == targetId_) {
      engine::Log::Warning("web view: the browser's page was closed");
    }
  }
}

void ChromiumWebView::Attach(const std::string& targetId) {
  attaching_ = true;
  // With flatten, the session's messages travel on this same pipe, marked by a sessionId field,
  // which is what OnBrowserEvent tells them apart by.
  client_.Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {},
               [this, targetId](const DevToolsAnswer& answer) {
                 const std::string sessionId = Text(answer.result, "sessionId");
                 if (!answer.Ok() || sessionId.empty()) {
                   engine::Log::Error("web view: cannot attach to the page: " + answer.error);
                   FinishSetUp(false);
                   return;
                 }
                 SetUpPage(sessionId, targetId);
               });
}

void ChromiumWebView::SetUpPage(const std::string& sessionId, const std::string& targetId) {
  targetId_ = targetId;
  // A page target's main frame has the target's id.
  std::vector<std::string> ownPages = options_.extraBridgeOrigins;
  ownPages.insert(ownPages.begin(), InitialUrl());
  page_ = std::make_unique<ChromiumPageView>(
      client_, sessionId, targetId, [this] { return RemoteDebuggingEnabled(); },
      [this](PageBridge::ShellSignal signal) { OnShellSignal(signal); },
      options_.maxPageMessageBytes);
  page_->SetPressHandler([this](const std::string& command) { ButtonPressed.Emit(command); });
  if (!options_.blankPageUrl.empty()) page_->LoadBlankPageFrom(options_.blankPageUrl);
  if (!headless_) {
    page_->IgnoreLoadsOf(ChromiumCommandLine::kEmptyAppDocument);
    window_.Find(targetId, sessionId);
    // The window's frame can be measured only once a page is laid out in it.
    page_->LoadProgressChanged.Subscribe([this](const LoadProgressEvent& event) {
      // windowFitted_ limits this to the first finished load; later size changes reach the window
      // through SetViewport.
      if (event.kind != LoadProgressKind::Finished || windowFitted_) return;
      windowFitted_ = true;
      window_.FitContent({viewport_.width, viewport_.height});
    });
  }

  // The two scripts take effect only in documents created after they are registered, so the
  // initial URL is not loaded until every step has been answered.
  const std::pair<const char*, json> steps[] = {
      {"Page.enable", json::object()},
      {"Runtime.enable", json::object()},
      {"Network.enable", json::object()},
      {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
      {"Runtime.addBinding", {{"name", PageBridge::kPageBinding}}},
      {"Runtime.addBinding",
       {{"name", PageBridge::kShellBinding}, {"executionContextName", PageBridge::kShellWorld}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", PageBridge::PageScript(ownPages)}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       {{"source", PageBridge::ShellScript()}, {"worldName", PageBridge::kShellWorld}}},
  };
  // Counts answers, not successes. If the third of the eight steps is refused, setUpFailed_ is
  // set, the other five still count down, and the last answer calls FinishSetUp(false).
  setUpAnswersLeft_ = static_cast<int>(std::size(steps));
  for (const auto& [method, params] : steps) {
    page_->Command(method, params, [this, method = std::string(method)](const DevToolsAnswer& a) {
      if (!a.Ok()) {
        engine::Log::Error("web view: " + method + " refused: " + a.error);
        setUpFailed_ = true;
      }
      if (--setUpAnswersLeft_ == 0) FinishSetUp(!setUpFailed_);
    });
  }
  // Applies the size kept since construction, or since a SetViewport call made before the page
  // existed. It is not one of the counted steps.
  SetViewport(viewport_);
}

void ChromiumWebView::FinishSetUp(bool ok) {
  // Several paths can end set-up, and the first one decides. Once closing, pending answers that
  // fail no longer initialise the view.
  if (IsInitialized() || closing_) return;
  if (!ok || !page_) {
    engine::Log::Error("web view: the page could not be prepared");
    MarkInitialized(nullptr);
    return;
  }
  page_->StartTracking();
  page_->LoadUrl(InitialUrl());
  // Set before MarkInitialized, so ChromiumPage() already works in the handlers it runs. The
  // load's events come through the main thread's queue, after those handlers have subscribed.
  initializedPage_ = page_.get();
  MarkInitialized(page_.get());
}

void ChromiumWebView::SetViewport(const Viewport& viewport) {
  viewport_ = viewport;
  if (!page_) return;
  page_->SetViewport(viewport_, !headless_);
  // Before the first finished load nothing is lost by skipping this: the load handler in SetUpPage
  // reads viewport_ at that time, so it uses the latest size.
  if (!headless_ && windowFitted_) window_.FitContent({viewport_.width, viewport_.height});
}

// Runs each frame and compares the viewport's shape with the setting. At 360 by 640 with
// LandscapeLeft, the sides become 640 by 360; on the next frame the width is the larger one and
// nothing is sent.
void ChromiumWebView::FollowOrientation() {
  if (!options_.followOrientation || !page_ || page_->IsDisposed()) return;
  const auto orientation = GetRuntime().Settings().Orientation();
  const bool landscapeNow = viewport_.width > viewport_.height;
  if ((IsLandscape(orientation) && !landscapeNow) ||
      (IsPortrait(orientation) && landscapeNow && viewport_.width != viewport_.height)) {
    Viewport turned = viewport_;
    std::swap(turned.width, turned.height);
    SetViewport(turned);
  }
}

void ChromiumWebView::OnShellSignal(PageBridge::ShellSignal signal) {
  engine::Runtime& runtime = GetRuntime();
  switch (signal) {
    case PageBridge::ShellSignal::BackKey:
      if (options_.forwardInputToRuntime) runtime.PressBackKey();
      BackKeyPressed.Emit();
      break;
    case PageBridge::ShellSignal::Focus:
    case PageBridge::ShellSignal::Blur: {
      // Each new document reports its window's focus afresh; only changes count.
      const bool focus = signal == PageBridge::ShellSignal::Focus;
      // windowFocus_ starts empty, so the first report counts as a change whichever way it goes.
      if (windowFocus_ == focus) break;
      windowFocus_ = focus;
      if (options_.forwardInputToRuntime && runtime.HasFocus() != focus) runtime.SetFocus(focus);
      FocusChanged.Emit(focus);
      break;
    }
    case PageBridge::ShellSignal::None:
      break;
  }
}

// The reader posts this after the messages it read earlier, so those have been handled by now.
void ChromiumWebView::OnBrowserGone() {
  if (closing_ || !process_.IsRunning()) return;
  closing_ = true;
  // The pipe can close shortly before the process ends. Waiting lets KillAndReap report the
  // browser's own exit status instead of the kill; its result is not needed, since both cases go
  // on the same way.
  process_.WaitForExit(kExitGrace);
  const std::string how = process_.KillAndReap();
  alive_.reset();
  pipeWake_.Reset();
  pipe_.Close();
  if (page_) page_->Dispose();
  client_.FailPending("the browser is gone");
  engine::Log::Warning("web view: the browser " + how);
  // Comes last, so handlers find the process reaped, the pipe closed and no command waiting.
  MarkBrowserExited("the browser " + how);
}

void ChromiumWebView::Close() {
  if (closing_) return;
  closing_ = true;
  alive_.reset();
  if (process_.IsRunning()) {
    // Sent without a handler, so it leaves no pending command behind. The wait below blocks the
    // main thread for up to closeTimeout.
    if (pipe_.IsOpen()) client_.Send("Browser.close");
    if (!process_.WaitForExit(options_.closeTimeout)) {
      engine::Log::Warning("web view: the browser did not close in time and is killed");
    }
    // Needed after a clean exit too: WaitForExit leaves the browser unreaped, and helpers may
    // remain in its group.
    process_.KillAndReap();
  }
  pipeWake_.Reset();
  pipe_.Close();
  if (page_) page_->Dispose();
  client_.FailPending("the web view was closed");
}

}  // namespace velmora::webview
