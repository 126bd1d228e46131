#include "shell/GamePackageFlow.h"

#include <exception>
#include <filesystem>

#include "backend/FileDownload.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Ref.h"
#include "engine/Runtime.h"
#include "shell/GamePackageInstaller.h"
#include "shell/GameRequest.h"
#include "shell/PageAddress.h"
#include "shell/PageHost.h"
#include "shell/PageScripts.h"
#include "storage/PreferenceStore.h"
#include "webview/PageView.h"

namespace velmora::shell {

namespace engine = velmora::engine;
namespace fs = std::filesystem;
using engine::Log;

namespace {

bool IsInstalled(const backend::Game& game) {
  for (const backend::Game& installed : PageHost::Manager().installedGames) {
    if (installed.SamePackage(game)) return true;
  }
  return false;
}

// Every download, game or bundle, goes to the same file of the data directory.
fs::path ArchivePath(const fs::path& data) {
  return data / (core::ShellConstants::HostDetails::kBundleFileName + ".zip");
}

}  // namespace

GamePackageFlow::GamePackageFlow(PageHost& host) : host_(host) {}

std::string GamePackageFlow::PlayUrl(const backend::Game& game) {
  engine::CheckMainThread();
  return PageAddress::LocalServerOrigin() + "/" + GameRequest::EncodeSegment(game.gameType) + "/" +
         GameRequest::EncodeSegment(GameRequest::VersionText(game.version)) + "/index.html";
}

void GamePackageFlow::CheckAvailability(const std::string& payload) {
  engine::CheckMainThread();
  Take(payload, &GamePackageFlow::AnswerAvailability);
}

void GamePackageFlow::ReturnPlayUrl(const std::string& payload) {
  engine::CheckMainThread();
  Take(payload, &GamePackageFlow::AnswerPlayUrl);
}

void GamePackageFlow::DownloadGame(const std::string& payload) {
  engine::CheckMainThread();
  Take(payload, &GamePackageFlow::CompleteOrDownload);
}

void GamePackageFlow::Take(const std::string& payload, Answer answer) {
  if (!state_.Begin()) return;  // one game request at a time
  try {
    const GameRequest request = GameRequest::Decode(payload);
    if (!request.game) {
      AnswerError(request.error);
      return;
    }
    // Kept in memory by the store: one stat, no read while the file is unchanged.
    PageHost::Manager().installedGames = storage::PreferenceStore::InstalledGames();
    (this->*answer)(*request.game, IsInstalled(*request.game));
  } catch (const std::exception& error) {
    // Whatever failed, the page gets its answer and the next request is taken.
    Log::Error(std::string("game request failed: ") + error.what());
    AnswerError("The game request failed.");
  }
}

void GamePackageFlow::AnswerAvailability(const backend::Game& game, bool installed) {
  const std::string script = PageScripts::DownloadFlag(!installed, installed ? PlayUrl(game) : "");
  if (Send(script)) Log::Info(script);
}

void GamePackageFlow::AnswerPlayUrl(const backend::Game& game, bool installed) {
  Send(installed ? PageScripts::PlayUrl(PlayUrl(game), "")
                 : PageScripts::PlayUrl("", "Game is not Available?"));
}

void GamePackageFlow::CompleteOrDownload(const backend::Game& game, bool installed) {
  if (installed) {
    Send(PageScripts::DownloadCompleted(PlayUrl(game)));
  } else {
    StartDownload(game);
  }
}

void GamePackageFlow::StartDownload(const backend::Game& game) {
  state_.RestartSteps();
  const engine::Ref<PageHost> host(&host_);  // `this` lives as long as its host
  try {
    backend::FileDownload::Start(
        game.zipUrl, ArchivePath(host_.GetRuntime().DataDirectory()).string(),
        [host, this](float percent) {
          if (host && percent < 100) ReportProgress(percent);
        },
        [host, this, game](const engine::Result& downloaded) {
          if (host) FinishDownload(game, downloaded);
        },
        core::GameManager::IsDebug());
  } catch (const std::exception& error) {
    if (core::GameManager::IsDebug()) Log::Info(std::string("Exception : ") + error.what());
    AnswerError(error.what());
  }
}

void GamePackageFlow::FinishDownload(const backend::Game& game, const engine::Result& downloaded) {
  if (!downloaded) {
    AnswerError(downloaded.Message());
    return;
  }
  try {
    const fs::path data = host_.GetRuntime().DataDirectory();
    const fs::path target = data / game.gameType / GameRequest::VersionText(game.version);
    const auto installed = GamePackageInstaller::Install(ArchivePath(data), target);
    if (!installed) {
      AnswerError(installed.Message());
      return;
    }
    auto& list = PageHost::Manager().installedGames;
    list.push_back(game);
    storage::PreferenceStore::SetGames(list);
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the game could not be recorded: ") + error.what());
    AnswerError("The game could not be recorded.");
    return;
  }
  Send(PageScripts::DownloadCompleted(PlayUrl(game)));
}

void GamePackageFlow::ReportProgress(float percent) {
  engine::CheckMainThread();
  webview::PageView* page = host_.Page();
  if (page == nullptr) return;
  if (const auto step = state_.StepToReport(percent)) {
    page->RunScript(PageScripts::DownloadProgress(*step));
  }
}

void GamePackageFlow::AnswerError(const std::string& message) {
  engine::CheckMainThread();
  Send(PageScripts::DownloadError(message));
}

bool GamePackageFlow::Send(const std::string& script) {
  webview::PageView* page = host_.Page();
  if (page == nullptr) return false;
  state_.Answer();
  page->RunScript(script);
  return true;
}

}  // namespace velmora::shell
