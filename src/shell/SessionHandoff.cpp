#include "shell/SessionHandoff.h"

#include <exception>
#include <stdexcept>

#include "backend/LoginResponse.h"
#include "backend/RecordError.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Ref.h"
#include "shell/DeepLinkProcessor.h"
#include "shell/PageHost.h"
#include "shell/PageOrigin.h"
#include "shell/PageScripts.h"
#include "shell/SessionLogMask.h"
#include "storage/PreferenceStore.h"
#include "webview/PageView.h"

namespace velmora::shell {

namespace engine = velmora::engine;
namespace webview = velmora::webview;
using engine::Log;

namespace {

// Logout and the wallet refresh tell a page that is not disposed or is
// initialised; a disposed page view ignores the call in any case.
bool CanTell(const webview::PageView* page) {
  return page != nullptr && (!page->IsDisposed() || page->IsInitialized());
}

}  // namespace

SessionHandoff::SessionHandoff(PageHost& host) : host_(host) {
  engine::CheckMainThread();
  host_.RegisterOperation("HandOffSession", [this] { HandOff(); });
  host_.RegisterOperation("RefreshNext", [this] { AskForWalletDetails(); });
}

void SessionHandoff::Save(const std::string& message) {
  engine::CheckMainThread();
  storage::PreferenceStore::SetLoggedInData(message);
  if (core::GameManager::IsDebug()) Log::Info("Save Data:- " + SessionLogMask::Mask(message));
  try {
    PageHost::Manager().session = backend::LoginResponse::FromJson(message);
  } catch (const backend::RecordError&) {
    // The text is stored all the same; the next handoff finds it unreadable.
  }
}

void SessionHandoff::ScheduleHandOff() { host_.Schedule("HandOffSession", kHandOffDelay); }

void SessionHandoff::HandOff() {
  engine::CheckMainThread();
  webview::PageView* page = host_.Page();
  if (page == nullptr || page->IsDisposed()) return;
  if (!PageOrigin::Same(page->Url(), host_.TrustedOrigin())) {
    if (core::GameManager::IsDebug()) {
      Log::Info("No session for a page of another origin: " + PageOrigin::Of(page->Url()));
    }
    return;
  }
  auto& session = PageHost::Manager().session;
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
      page->RunScript(PageScripts::SetAuthToken(session->authToken->ToJson()));
      page->RunScript(PageScripts::SetUserDetails(text));
      page->RunScript(PageScripts::NavigateToDashboard(text));
    } else {
      page->RunScript(PageScripts::ClearDataFromStore());
    }
  } catch (const std::exception& error) {
    if (core::GameManager::IsDebug())
      Log::Info(std::string("session handoff ended: ") + error.what());
  }
}

void SessionHandoff::Logout() {
  engine::CheckMainThread();
  webview::PageView* page = host_.Page();
  const bool tell = CanTell(page);
  if (tell) page->RunScript(PageScripts::ClearDataFromStore());
  storage::PreferenceStore::RemoveLoggedInData();
  PageHost::Manager().session.reset();
  if (tell) page->RunScript(PageScripts::RefreshPageAfterLogout());
}

void SessionHandoff::RefreshWallet() {
  engine::CheckMainThread();
  host_.StartRoutine(core::ShellConstants::Scene::LoadSceneAdditively(
      core::ShellConstants::Scene::Dashboard, nullptr,
      [host = engine::Ref<PageHost>(&host_), this] {
        if (!host || walletRefreshPending_) return;  // `this` lives as long as its host
        walletRefreshPending_ = true;
        host_.Schedule("RefreshNext", kWalletRefreshDelay);
      }));
}

void SessionHandoff::AskForWalletDetails() {
  walletRefreshPending_ = false;
  webview::PageView* page = host_.Page();
  if (CanTell(page)) page->RunScript(PageScripts::GetWalletDetails());
}

}  // namespace velmora::shell
