#include "shell/PageHost.h"

#include <array>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "backend/FileDownload.h"
#include "backend/LoginResponse.h"
#include "backend/RecordError.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "core/ShellSettings.h"
#include "device/DeviceServices.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "server/SimpleHTTPServer.h"
#include "shell/DeepLinkProcessor.h"
#include "shell/GamePackageInstaller.h"
#include "shell/GameRequest.h"
#include "shell/PageMessageDecoder.h"
#include "shell/PageOrigin.h"
#include "shell/SessionLogMask.h"
#include "storage/AtomicFile.h"
#include "storage/PreferenceStore.h"
#include "text/Base64Text.h"
#include "text/JsStringLiteral.h"
#include "ui/Alert.h"
#include "ui/SoundManager.h"

namespace velmora::shell {

namespace engine = velmora::engine;
namespace webview = velmora::webview;
namespace fs = std::filesystem;
using engine::Log;
using Kind = PageMessageDecoder::Kind;

engine::Ref<PageHost> PageHost::Instance;

namespace {

constexpr double kHandoffDelay = 0.3;
constexpr double kWalletRefreshDelay = 2.0;
constexpr int kDevPagePort = 4008;

bool Debug() { return core::GameManager::IsDebug(); }

std::string Esc(std::string_view value) { return text::JsStringLiteral::Escape(value); }

core::GameManager& Manager() {
  if (!core::GameManager::Instance) throw std::logic_error("no GameManager");
  return *core::GameManager::Instance;
}

// The click sound comes before the message's action; a missing sound must
// not cost the player the action.
void ClickSound() {
  try {
    if (!ui::SoundManager::Instance) throw std::logic_error("no SoundManager");
    ui::SoundManager::Instance->PlayClick();
  } catch (const std::exception& error) {
    Log::Warning(std::string("click sound failed: ") + error.what());
  }
}

std::string LocalServerOrigin() {
  const server::SimpleHTTPServer* server = server::SimpleHTTPServer::Instance;
  if (server == nullptr) return "null";
  return "http://" + server->Host + ":" + std::to_string(server->Port);
}

std::string DevPageBase() {
  return "http://" + core::ShellSettings::Current().devPageHost + ":" +
         std::to_string(kDevPagePort) + "/";
}

engine::Routine LoadPageRoutine(engine::Ref<PageHost> self, std::string pageName) {
  auto& manager = *self;
  if (core::GameManager::Instance && core::GameManager::Instance->loadIsDirect) {
    manager.uri = DevPageBase() + pageName;
  } else {
    const server::SimpleHTTPServer* server = server::SimpleHTTPServer::Instance;
    if (server == nullptr) throw std::logic_error("no local server for the page URL");
    manager.uri = "http://" + server->Host + ":" + std::to_string(server->Port) + "/" +
                  core::ShellConstants::HostDetails::kBundleFileName + "/" + pageName;
  }
  if (Debug()) Log::Info("web-page url is :- " + manager.uri);
  engine::Ref<webview::WebView> view = manager.webView;
  // The settings first: the web view reads them when it becomes active.
  view->SetVisible(false);
  view->SetRemoteDebuggingEnabled(Debug());
  view->SetInitialUrl(manager.uri);
  view->SetLogConsoleMessages(Debug());
  view->Object().SetActive(true);
  co_await view->WaitUntilInitialized();
  if (self) self->HookPageEvents();
}

}  // namespace

PageHost::PageHost() : self_(this) {
  RegisterOperation("HandOffSession", [this] { HandOffSession(); });
  RegisterOperation("RefreshNext", [this] { RefreshNext(); });
}

PageHost::~PageHost() { Unhook(); }

void PageHost::OnCreated() { Instance = this; }

void PageHost::OnDestroyed() { Unhook(); }

void PageHost::Unhook() {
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

webview::PageView* PageHost::Page() const { return webView ? webView->Page() : nullptr; }

bool PageHost::CanAnswer() const { return Page() != nullptr; }

void PageHost::Run(const std::string& script) {
  if (auto* page = Page()) page->RunScript(script);
}

// --- host and page loading ---

void PageHost::LoadIndex(webview::WebView& view, std::function<void()> readyAction) {
  webView = &view;
  LoadPageAsync(core::ShellConstants::AssetPaths::kIndexHtml, std::move(readyAction));
}

void PageHost::LoadPageAsync(const std::string& pageName, std::function<void()> readyAction) {
  onInitialized = std::move(readyAction);
  if (webView && initializedView_ != webView) {
    if (initializedView_) initializedView_->Initialized.Unsubscribe(initializedId_);
    initializedView_ = webView;
    initializedId_ = webView->Initialized.Subscribe([self = self_] {
      if (self) self->OnWebViewInitialized();
    });
  }
  StartRoutine(LoadPageRoutine(self_, pageName));
}

void PageHost::OnWebViewInitialized() {
  if (Debug()) Log::Info("Initialized Complete");
}

void PageHost::HookPageEvents() {
  if (!webView) {
    ShowAlert("Web page is not load due to some internal error and null please try again?",
              [self = self_](bool ok) {
                if (!ok || !self) return;
                self->webView = self->GetRuntime().FindFirstActive<webview::WebView>();
                self->HookPageEvents();
              });
    return;
  }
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
  if (hookedPage_ != page || !hookedView_) {
    Unhook();
    // Unhook also forgot the initialised subscription; keep it for this view.
    initializedView_ = webView;
    initializedId_ = webView->Initialized.Subscribe([self = self_] {
      if (self) self->OnWebViewInitialized();
    });
    hookedPage_ = page;
    hookedView_ = webView;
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
      if (self) self->PageLoadFailed(e);
    }));
  }
  if (page->SupportsNativeZoom()) page->SetNativeZoom(false);
  if (Debug()) Log::Info("Uri:- " + uri);
}

void PageHost::OnLoadProgress(const webview::LoadProgressEvent& e) {
  if (e.kind != webview::LoadProgressKind::Finished) return;
  if (webView) webView->Object().SetActive(true);
  Schedule("HandOffSession", kHandoffDelay);
}

void PageHost::PageLoadFailed(const webview::LoadFailure& /*e*/) {
  if (Debug()) Log::Info(" Page Load Failed...");
}

void PageHost::OnConsoleMessage(const webview::ConsoleMessage& e) {
  if (!Debug()) return;
  Log::Info("Console:- PageView " + e.level + ": " + e.text +
            (e.url.empty() ? "" : " (" + e.url + ":" + std::to_string(e.line) + ")"));
}

void PageHost::Landscape() {
  auto& settings = GetRuntime().Settings();
  settings.SetAutorotateToPortrait(false);
  settings.SetAutorotateToPortraitUpsideDown(false);
  settings.SetAutorotateToLandscapeLeft(true);
  settings.SetAutorotateToLandscapeRight(true);
  settings.SetOrientation(engine::ScreenOrientation::LandscapeLeft);
}

void PageHost::Portrait() {
  auto& settings = GetRuntime().Settings();
  settings.SetAutorotateToPortrait(true);
  settings.SetAutorotateToPortraitUpsideDown(false);
  settings.SetAutorotateToLandscapeLeft(false);
  settings.SetAutorotateToLandscapeRight(false);
  settings.SetOrientation(engine::ScreenOrientation::Portrait);
}

std::string PageHost::TrustedOrigin() const {
  if (core::GameManager::Instance && core::GameManager::Instance->loadIsDirect) {
    return PageOrigin::Of(DevPageBase());
  }
  return PageOrigin::Of(LocalServerOrigin());
}

void PageHost::OnLateFrame() {
  if (!GetRuntime().BackKeyDown() || !webView || !webView->Visible()) return;
  if (Debug()) Log::Info("Close Application");
  GetRuntime().Quit();
}

void PageHost::OnFocusChanged(bool hasFocus) {
  if (auto* page = Page()) page->RunScript(hasFocus ? "playBGAudio()" : "pauseAllAudio()");
}

void PageHost::ShowAlert(const std::string& text, std::function<void(bool)> callback) {
  auto* manager = core::GameManager::Instance.get();
  if (manager == nullptr || !manager->alertObject) {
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

// --- page messages ---

void PageHost::OnPageMessage(const webview::PageMessage& e) {
  const std::string trusted = TrustedOrigin();
  if (!PageOrigin::Same(e.origin, trusted)) {
    if (Debug()) Log::Info("Page message from another origin dropped: " + PageOrigin::Of(e.origin));
    return;
  }
  const auto envelope = PageMessageDecoder::Decode(e.text);
  if (!envelope || envelope->type.empty()) return;
  const Kind kind = PageMessageDecoder::KindOf(envelope->type);
  if (Debug()) {
    Log::Info("Path:- " + envelope->type);
    Log::Info("Data:- " + (kind == Kind::UpdateObject ? SessionLogMask::Mask(e.text) : e.text));
  }
  const std::string& message = envelope->message;
  switch (kind) {
    case Kind::OrientationHorizontal:
      Landscape();
      break;
    case Kind::OrientationVertical:
      Portrait();
      break;
    case Kind::UpdateObject:
      SaveSession(message);
      break;
    case Kind::UpdateShowUrl:
      StartRoutine(AskForPermissions());
      ClickSound();
      velmora::device::DeviceServices::Current().OpenUrl(message);
      break;
    case Kind::SocialShare:
      ClickSound();
      ShareMessage(envelope->title, envelope->subject, message);
      break;
    case Kind::UpdateShowUri:
      StartRoutine(AskForPermissions());
      ClickSound();
      OpenUri(message);
      break;
    case Kind::UpdateDownloadUri:
      ClickSound();
      StartRoutine(AskForPermissions());
      DownloadUri(message);
      break;
    case Kind::JoinTable:
      ShowToast("Play new game!");
      if (Debug()) Log::Info("message.message :- " + message);
      if (action) action(true);
      break;
    case Kind::Close:
      GetRuntime().Quit();
      break;
    case Kind::Logout:
      Logout();
      break;
    case Kind::Refresh:
      if (auto* page = Page()) page->LoadUrl(uri);
      if (Debug()) Log::Info("Refresh page url : " + uri);
      break;
    case Kind::DocumentReady:
      if (Debug()) Log::Info("DocumentReady");
      break;
    case Kind::CheckAvailability:
    case Kind::ReturnPlayUrl:
    case Kind::DownloadGame:
      if (gameRequestBusy) return;  // one game request at a time
      gameRequestBusy = true;
      try {
        HandleGameRequest(kind, message);
      } catch (const std::exception& error) {
        // Whatever failed, the page gets its answer and the next request is taken.
        Log::Error(std::string("game request failed: ") + error.what());
        NotifyAlert("", "The game request failed.");
      }
      break;
    case Kind::Unknown:
      break;
  }
}

// --- session handoff ---

void PageHost::SaveSession(const std::string& message) {
  storage::PreferenceStore::SetLoggedInData(message);
  if (Debug()) Log::Info("Save Data:- " + SessionLogMask::Mask(message));
  try {
    Manager().session = backend::LoginResponse::FromJson(message);
  } catch (const backend::RecordError&) {
    // The text is stored all the same; the next handoff finds it unreadable.
  }
}

void PageHost::HandOffSession() {
  webview::PageView* page = Page();
  if (page == nullptr || page->IsDisposed()) return;
  if (!PageOrigin::Same(page->Url(), TrustedOrigin())) {
    if (Debug()) {
      Log::Info("No session for a page of another origin: " + PageOrigin::Of(page->Url()));
    }
    return;
  }
  auto& session = Manager().session;
  std::string text = storage::PreferenceStore::GetLoggedInData();
  if (!text.empty()) {
    try {
      session = backend::LoginResponse::FromJson(text);
      if (!DeepLinkProcessor::Instance) throw std::logic_error("no deep-link receiver");
      session->addCashTxnId = DeepLinkProcessor::Instance->paymentReturnValue;
      text = session->ToJson();  // the page sees the deep-link value; the file keeps its own
    } catch (const std::exception&) {
      session.reset();
    }
  }
  try {
    if (page->IsDisposed() || !page->IsInitialized()) return;
    if (session) {
      if (!session->authToken) return;
      if (text.empty()) text = session->ToJson();
      page->RunScript("_setDataInStore( 'authToken', '" + Esc(session->authToken->ToJson()) +
                      "' )");
      page->RunScript("_setDataInStore( 'userDetails', " + text + " )");
      page->RunScript("navigateToDashboard( " + text + " )");
    } else {
      page->RunScript("_clearDataFromStore()");
    }
  } catch (const std::exception& error) {
    if (Debug()) Log::Info(std::string("session handoff ended: ") + error.what());
  }
}

void PageHost::Logout() {
  webview::PageView* page = Page();
  const bool tell = page != nullptr && (!page->IsDisposed() || page->IsInitialized());
  if (tell) page->RunScript("_clearDataFromStore()");
  storage::PreferenceStore::RemoveLoggedInData();
  Manager().session.reset();
  if (tell) page->RunScript("refreshPageAfterLogout()");
}

void PageHost::RefreshPage() {
  StartRoutine(core::ShellConstants::Scene::LoadSceneAdditively(
      core::ShellConstants::Scene::Dashboard, nullptr, [self = self_] {
        if (!self || self->walletRefreshPending) return;
        self->walletRefreshPending = true;
        self->Schedule("RefreshNext", kWalletRefreshDelay);
      }));
}

void PageHost::RefreshNext() {
  walletRefreshPending = false;
  webview::PageView* page = Page();
  if (page != nullptr && (!page->IsDisposed() || page->IsInitialized())) {
    page->RunScript("_getWalletDetails()");
  }
}

// --- game packages ---

std::string PageHost::PlayUrl(const backend::Game& game) {
  return LocalServerOrigin() + "/" + GameRequest::EncodeSegment(game.gameType) + "/" +
         GameRequest::EncodeSegment(GameRequest::VersionText(game.version)) + "/index.html";
}

bool PageHost::GameIsAvailable(const backend::Game& game) const {
  for (const backend::Game& installed : Manager().installedGames) {
    if (installed.SamePackage(game)) return true;
  }
  return false;
}

void PageHost::HandleGameRequest(Kind kind, const std::string& payload) {
  const GameRequest request = GameRequest::Decode(payload);
  if (!request.game) {
    NotifyAlert("", request.error);
    return;
  }
  const backend::Game& game = *request.game;
  Manager().installedGames = storage::PreferenceStore::GetGames();
  const bool installed = GameIsAvailable(game);
  const std::string playUrl = PlayUrl(game);
  switch (kind) {
    case Kind::CheckAvailability:
      AnswerAvailability(installed ? "_downloadFlag('false','" + Esc(playUrl) + "')"
                                   : "_downloadFlag('true','')");
      break;
    case Kind::ReturnPlayUrl:
      if (installed) {
        AnswerPlayUrl(playUrl, "");
      } else {
        AnswerPlayUrl("", "Game is not Available?");
      }
      break;
    default:
      if (installed) {
        NotifyDownloadComplete(game.gameType, playUrl);
      } else {
        DownloadGame(game);
      }
      break;
  }
}

void PageHost::DownloadGame(const backend::Game& game) {
  lastReportedStep = -1;  // every download reports its steps afresh
  const fs::path archive =
      GetRuntime().DataDirectory() / (core::ShellConstants::HostDetails::kBundleFileName + ".zip");
  try {
    backend::FileDownload::Start(
        game.zipUrl, archive.string(),
        [self = self_, gameType = game.gameType](float percent) {
          if (self && percent < 100) self->UpdateDownloadProgress(gameType, percent);
        },
        [self = self_, game](bool ok, std::string message) {
          if (self) self->FinishDownload(game, ok, message);
        },
        Debug());
  } catch (const std::exception& error) {
    if (Debug()) Log::Info(std::string("Exception : ") + error.what());
    NotifyAlert(game.gameType, error.what());
  }
}

void PageHost::FinishDownload(const backend::Game& game, bool ok, const std::string& message) {
  if (!ok) {
    NotifyAlert(game.gameType, message);
    return;
  }
  try {
    const fs::path data = GetRuntime().DataDirectory();
    const fs::path archive = data / (core::ShellConstants::HostDetails::kBundleFileName + ".zip");
    const fs::path target = data / game.gameType / GameRequest::VersionText(game.version);
    const auto installed = GamePackageInstaller::Install(archive, target);
    if (!installed.ok) {
      NotifyAlert(game.gameType, installed.error);
      return;
    }
    auto& list = Manager().installedGames;
    list.push_back(game);
    storage::PreferenceStore::SetGames(list);
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the game could not be recorded: ") + error.what());
    NotifyAlert(game.gameType, "The game could not be recorded.");
    return;
  }
  NotifyDownloadComplete(game.gameType, PlayUrl(game));
}

void PageHost::AnswerAvailability(const std::string& jsCode) {
  if (!CanAnswer()) return;
  gameRequestBusy = false;
  Run(jsCode);
  Log::Info(jsCode);
}

void PageHost::AnswerPlayUrl(const std::string& playUri, const std::string& error) {
  if (!CanAnswer()) return;
  gameRequestBusy = false;
  Run("_playUrl('" + Esc(playUri) + "','" + Esc(error) + "')");
}

void PageHost::UpdateDownloadProgress(const std::string& /*gameType*/, float progress) {
  if (!CanAnswer()) return;
  if (progress == static_cast<float>(lastReportedStep)) return;
  for (int step = 10; step <= 100; step += 10) {
    if (progress == static_cast<float>(step)) {
      lastReportedStep = step;
      Run("_downloadProgress(" + std::to_string(step) + ")");
      return;
    }
  }
}

void PageHost::NotifyDownloadComplete(const std::string& /*gameType*/, const std::string& playUri) {
  if (!CanAnswer()) return;
  gameRequestBusy = false;
  Run("_downloadCompleted('" + Esc(playUri) + "')");
}

void PageHost::NotifyAlert(const std::string& /*gameType*/, const std::string& message) {
  if (!CanAnswer()) return;
  gameRequestBusy = false;
  Run("_downloadError('" + Esc(message) + "')");
}

// --- device services ---

const std::vector<std::string>& PageHost::Permissions() {
  static const std::vector<std::string> kPermissions = {
      "android.permission.RECORD_AUDIO",           "android.permission.CAMERA",
      "android.permission.WRITE_EXTERNAL_STORAGE", "android.permission.READ_EXTERNAL_STORAGE",
      "android.permission.READ_PHONE_STATE",       "android.permission.QUERY_ALL_PACKAGES",
  };
  return kPermissions;
}

engine::Routine PageHost::AskForPermissions() {
  const auto& permissions = Permissions();
  std::vector<bool> granted(permissions.size(), false);
  std::vector<bool> asked(permissions.size(), false);
  size_t index = 0;
  while (index < permissions.size()) {
    auto& device = velmora::device::DeviceServices::Current();
    granted[index] = device.HasPermission(permissions[index]);
    if (!granted[index] && !asked[index]) {
      device.RequestPermission(permissions[index]);
      asked[index] = true;
    }
    if (granted[index]) ++index;
    // One look per frame: the next permission, or the same one again.
    co_await engine::NextFrame{};
  }
  co_await engine::NextFrame{};
}

void PageHost::ShareMessage(const std::string& title, const std::string& subject,
                            const std::string& message) {
  velmora::device::DeviceServices::Current().MakeShare(title, subject, message);
}

void PageHost::OpenUri(const std::string& paymentUri) {
  velmora::device::DeviceServices::Current().MakePayment(paymentUri);
  if (Debug()) Log::Info("UpdateShowUri :- " + paymentUri);
}

void PageHost::DownloadUri(const std::string& base64) {
  const auto bytes = text::Base64Text::Decode(base64);
  if (!bytes) {
    if (Debug()) Log::Info("UpdateDownloadUri: the image is not Base64 text; nothing written");
    return;
  }
  const fs::path folder = velmora::device::DeviceServices::Current().DownloadFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
      Log::Warning("QR code image not saved: " + ec.message());
      return;
    }
    if (ec) std::cout << ec.message() << std::endl;
  }
  try {
    storage::AtomicFile::Write(folder / "QRCodeImg.png", *bytes);
  } catch (const std::exception& error) {
    Log::Warning(std::string("QR code image not saved: ") + error.what());
  }
}

void PageHost::ShowToast(const std::string& message) {
  if (Debug()) velmora::device::DeviceServices::Current().ShowToast(message);
}

}  // namespace velmora::shell
