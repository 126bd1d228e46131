/*
 * Carries a game request from its payload to one scripted answer. Take opens the request in
 * state_, notes the document that asked and calls the answer method it was handed; answers leave
 * through Send, which closes the request. A download goes on through the callbacks FinishDownload
 * and FinishInstall while state_ stays open, so the members that describe the request keep their
 * values until it is answered. Versions that a new install replaces wait in retired_ until the
 * page is no longer at their address.
 */
#include "shell/GamePackageFlow.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "backend/FileDownload.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Ref.h"
#include "engine/Runtime.h"
#include "server/SimpleHTTPServer.h"
#include "shell/GamePackageInstaller.h"
#include "shell/GameRequest.h"
#include "shell/PageAddress.h"
#include "shell/PageHost.h"
#include "shell/PageScripts.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/DownloadPlaces.h"
#include "storage/PreferenceStore.h"
#include "webview/PageView.h"

namespace velmora::shell {

namespace engine = velmora::engine;
namespace fs = std::filesystem;
using engine::Log;

namespace {

// The kept list brought up to the store's: copied only where it differs,
// so a request while nothing changed allocates nothing.
void SyncInstalled(std::vector<backend::Game>& kept, const std::vector<backend::Game>& stored) {
  // The comparison goes by position, so the same records in another order count as different and
  // are copied.
  const bool same =
      kept.size() == stored.size() &&
      std::equal(kept.begin(), kept.end(), stored.begin(),
                 [](const backend::Game& a, const backend::Game& b) { return a.SameRecord(b); });
  if (!same) kept = stored;
}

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
  // The last address made is kept with all it was made from: the server's
  // presence, host and port (all the origin depends on), the game type and
  // the version's bits (the number format is fixed to "C" before anything runs).
  struct Made {
    // Tells the empty starting record apart from a real address, since its other fields could
    // match a game with an empty type, zero version bits and no server.
    bool made = false;
    bool server = false;
    std::string host;
    int port = 0;
    std::string gameType;
    std::uint32_t version = 0;
    std::string url;
  };
  static Made last;
  const server::SimpleHTTPServer* server = server::SimpleHTTPServer::Instance;
  const bool hasServer = server != nullptr;
  // The cast compiles only while the version is a 32-bit type; a wider one needs a wider key here
  // and in Made.
  const std::uint32_t version = std::bit_cast<std::uint32_t>(game.version);
  if (last.made && last.server == hasServer && last.version == version &&
      last.gameType == game.gameType &&
      (!hasServer || (last.port == server->Port && last.host == server->Host))) {
    return last.url;
  }
  last.url = PageAddress::LocalServerOrigin() + "/" + GameRequest::EncodeSegment(game.gameType) +
             "/" + GameRequest::EncodeSegment(GameRequest::VersionText(game.version)) +
             "/index.html";
  last.made = true;
  last.server = hasServer;
  last.host = hasServer ? server->Host : "";
  last.port = hasServer ? server->Port : 0;
  last.gameType = game.gameType;
  last.version = version;
  return last.url;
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
  // Noted before the payload is decoded, so that a refusal too goes only to the document that
  // asked.
  askedPage_ = host_.Page();
  askedIn_ = askedPage_ != nullptr ? askedPage_->Navigations() : 0;
  try {
    const GameRequest request = GameRequest::Decode(payload);
    if (!request.game) {
      AnswerError(request.error);
      return;
    }
    // The Answer signature has no place for the hash, so it reaches StartDownload through this
    // member.
    expectedSha256_ = request.sha256;
    // Kept in memory by the store: no read while the file is unchanged.
    SyncInstalled(PageHost::Manager().installedGames, storage::PreferenceStore::InstalledGames());
    (this->*answer)(*request.game, IsInstalled(*request.game));
  } catch (const std::exception& error) {
    // Whatever failed, the page gets its answer and the next request is taken.
    Log::Error(std::string("game request failed: ") + error.what());
    AnswerError("The game request failed.");
  }
}

void GamePackageFlow::AnswerAvailability(const backend::Game& game, bool installed) {
  // The flag says whether to download, hence the negation: an installed game gives false with its
  // address, a missing one true with an empty address.
  const std::string script = PageScripts::DownloadFlag(!installed, installed ? PlayUrl(game) : "");
  if (Send(script)) Log::Info(script);
}

void GamePackageFlow::AnswerPlayUrl(const backend::Game& game, bool installed) {
  // One of the two arguments is always empty: the page gets either an address or an error text.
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
  // Forgets the steps of the previous download; otherwise this one's could pass for already
  // reported.
  state_.RestartSteps();
  const engine::Ref<PageHost> host(&host_);  // `this` lives as long as its host
  try {
    // The completion callback copies `game`, because the reference points into Take's local
    // request, which is gone once Take returns.
    backend::FileDownload::Start(
        game.zipUrl, ArchivePath(host_.GetRuntime().DataDirectory()).string(),
        [host, this](float percent) {
          // At 100 percent the archive still has to be unpacked and recorded, so the page learns
          // of the end from DownloadCompleted instead.
          if (host && percent < 100) ReportProgress(percent);
        },
        [host, this, game](const engine::Result& downloaded) {
          if (host) FinishDownload(game, downloaded);
        },
        core::GameManager::IsDebug(),
        storage::DownloadPlaces::For(host_.GetRuntime().DataDirectory(),
                                     storage::DataDirectoryLayout::kGameDownloadSlot,
                                     expectedSha256_));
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
    const fs::path archive = ArchivePath(data);
    // For type "chess" and version text "1.2" this is chess/1.2 under the data directory, the same
    // two parts that PlayUrl percent-encodes into the address. Change one and the other must
    // follow.
    const fs::path target = data / game.gameType / GameRequest::VersionText(game.version);
    // Limits and debug flag are read here on the main thread and copied into the job, so the
    // unpack thread touches neither this object nor GameManager.
    const archive::ExtractionLimits limits = gameLimits;
    const bool debug = core::GameManager::IsDebug();
    const engine::Ref<PageHost> host(&host_);  // `this` lives as long as its host
    // The unpack runs beside the frames; the request stays open until it ends.
    unpack_.Start(
        host_.GetRuntime(),
        [archive, target, limits, debug] {
          // InstallFiles rather than Install, which checks that it runs on the main thread.
          return GamePackageInstaller::InstallFiles(archive, target, limits, debug);
        },
        [host, this, game, target](const engine::Result& installed) {
          if (host) FinishInstall(game, target, installed);
        });
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the game could not be recorded: ") + error.what());
    AnswerError("The game could not be recorded.");
  }
}

void GamePackageFlow::FinishInstall(const backend::Game& game, const fs::path& target,
                                    const engine::Result& installed) {
  // A failed install records nothing: the installed list and retired_ stay as they were.
  if (!installed) {
    AnswerError(installed.Message());
    return;
  }
  try {
    const fs::path data = host_.GetRuntime().DataDirectory();
    // Installed again: no longer waiting to be removed.
    std::erase_if(retired_, [&](const Retired& retired) { return retired.folder == target; });
    auto& list = PageHost::Manager().installedGames;
    const std::vector<backend::Game> older = TakeOlderVersions(list, game);
    list.push_back(game);
    // Stored before any older folder is queued for removal, so an exception here leaves those
    // folders on disk.
    storage::PreferenceStore::SetGames(list);
    for (const backend::Game& old : older) {
      // The address loses its "index.html" but keeps the slash: ".../chess/1.2/index.html" becomes
      // ".../chess/1.2/". Without that slash, a page of version 1.25 would seem to be inside 1.2.
      const std::string url = PlayUrl(old);
      retired_.push_back({data / old.gameType / GameRequest::VersionText(old.version),
                          url.substr(0, url.size() - std::string_view("index.html").size())});
    }
    webview::PageView* page = host_.Page();
    // Without a page view the address is empty, no prefix matches it, and every retired folder is
    // removed at once.
    RemoveRetired(page != nullptr ? page->Url() : "");
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the game could not be recorded: ") + error.what());
    AnswerError("The game could not be recorded.");
    return;
  }
  // Sent last, so the page does not hear of a completed download when recording it threw an
  // exception.
  Send(PageScripts::DownloadCompleted(PlayUrl(game)));
}

std::vector<backend::Game> GamePackageFlow::TakeOlderVersions(std::vector<backend::Game>& list,
                                                              const backend::Game& game) {
  std::vector<backend::Game> older;
  std::erase_if(list, [&](const backend::Game& entry) {
    // Only strictly older versions of the same type come out: installing 2.0 over 1.0, 1.5 and 3.0
    // takes the first two and leaves 3.0. The predicate runs exactly once for each entry, so none
    // is collected twice.
    if (entry.gameType != game.gameType || !(entry.version < game.version)) return false;
    older.push_back(entry);
    return true;
  });
  return older;
}

void GamePackageFlow::RemoveRetired(const std::string& shownUrl) {
  std::erase_if(retired_, [&](const Retired& retired) {
    if (shownUrl.starts_with(retired.urlPrefix)) return false;
    Log::Info("Removing the older version " + retired.folder.string());
    // A failed removal is only logged; the entry leaves retired_ all the same and is not tried
    // again from here.
    GamePackageInstaller::RemoveVersion(retired.folder);
    return true;
  });
  if (!retired_.empty()) {
    WatchPage();
  } else if (watched_ != nullptr) {
    // watched_ may point to a view that no longer exists, so it is used only after it proves to be
    // the host's current one.
    if (host_.Page() == watched_) watched_->LoadProgressChanged.Unsubscribe(watchId_);
    watched_ = nullptr;
  }
}

void GamePackageFlow::WatchPage() {
  webview::PageView* page = host_.Page();
  // Keeps to one subscription for a view: further calls for the watched view end here, while a
  // view that took its place gets its own.
  if (page == nullptr || page == watched_) return;
  watched_ = page;
  const engine::Ref<PageHost> host(&host_);  // `this` lives as long as its host
  watchId_ = page->LoadProgressChanged.Subscribe([host, this](const webview::LoadProgressEvent& e) {
    if (host) RemoveRetired(e.url);
  });
}

void GamePackageFlow::ReportProgress(float percent) {
  engine::CheckMainThread();
  // Tested before StepToReport, so that state_ is not asked for a step while there is no view to
  // report it to.
  if (host_.Page() == nullptr) return;
  if (const auto step = state_.StepToReport(percent)) {
    if (webview::PageView* page = AskingPage("progress")) {
      page->RunScript(PageScripts::DownloadProgress(*step));
    }
  }
}

void GamePackageFlow::AnswerError(const std::string& message) {
  engine::CheckMainThread();
  Send(PageScripts::DownloadError(message));
}

bool GamePackageFlow::Send(const std::string& script) {
  if (host_.Page() == nullptr) return false;
  // Closed before the asking document is checked: an answer may be dropped, but the request must
  // still end, or Begin would turn away the requests that follow.
  state_.Answer();
  webview::PageView* page = AskingPage("answer");
  if (page == nullptr) return false;
  page->RunScript(script);
  return true;
}

webview::PageView* GamePackageFlow::AskingPage(const std::string& what) {
  // A view that navigates or reloads keeps its pointer, so the navigation count noted in Take is
  // compared as well. askedPage_ is only compared here, not followed, as its view may be gone.
  webview::PageView* page = host_.Page();
  // A request taken while there was no page view has no document to keep to.
  if (page == nullptr || askedPage_ == nullptr ||
      (page == askedPage_ && page->Navigations() == askedIn_)) {
    return page;
  }
  Log::Warning("A game request's " + what +
               " was dropped: the page that asked has loaded another document");
  return nullptr;
}

}  // namespace velmora::shell
