#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/BackgroundUnpack.h"
#include "archive/ExtractionLimits.h"
#include "backend/Game.h"
#include "engine/Result.h"
#include "shell/GameRequestState.h"
#include "webview/PageView.h"

namespace velmora::shell {

class PageHost;

// The page's game requests, one at a time: a request that arrives while one
// is open gets no answer at all. Each payload is checked (GameRequest)
// before anything else; a refused one is answered with _downloadError and
// its reason. The installed list is the store's, read again only when its
// file changed, and a game counts as installed when its type (letter case
// counts) and version match an entry exactly.
// - "CheckAvailability": _downloadFlag, whether to download and the play URL.
// - "ReturnPlayUrl": _playUrl, the play URL or "Game is not Available?".
// - "DownloadGame": an installed game is completed at once; otherwise the
//   archive is downloaded into the data directory, each exact step of ten
//   percent below 100 reported once, checked against the payload's `sha256`
//   when it has one (a cut-off download's part is kept, and the next request
//   of the same archive fetches only the rest), unpacked and put in place
//   (GamePackageInstaller), recorded in the installed list, and answered with
//   _downloadCompleted; any failure with _downloadError. The unpack and the
//   move run on a thread of their own (archive::BackgroundUnpack) while the
//   frames go on; the record and the answer follow on the main thread. The recorded
//   versions of the same game older than the new one leave the list with it,
//   and their folders are removed: at once, or for a version whose page is
//   shown, once the page shows another address (or at the next start,
//   GamePackageInstaller::RemoveLeftovers).
// Whatever fails, the request is answered and the next one taken. An answer
// needs the page view; without one the request stays open. The answers,
// progress included, go only to the document that asked: once the page has
// loaded another document (a navigation or a reload) they are dropped with a
// log line, the request is closed all the same and a download still
// finishes and is recorded. Checks it runs on the main thread.
class GamePackageFlow {
 public:
  // `host` owns this object; the download's events are dropped once it is gone.
  explicit GamePackageFlow(PageHost& host);

  void CheckAvailability(const std::string& payload);
  void ReturnPlayUrl(const std::string& payload);
  void DownloadGame(const std::string& payload);

  // True from a request's start until its answer.
  bool IsBusy() const { return state_.IsBusy(); }
  // The download step last reported to the page; -1 before each download.
  int LastReportedStep() const { return state_.LastReportedStep(); }

  // The running download is at `percent`: _downloadProgress for a step not
  // yet reported.
  void ReportProgress(float percent);
  // Answers the open request with _downloadError(message).
  void AnswerError(const std::string& message);

  // What each game's archive may unpack to.
  archive::ExtractionLimits gameLimits;

  // http://{Host}:{Port}/{gameType}/{version text}/index.html of the local
  // server, each segment percent-encoded (GameRequest::EncodeSegment).
  static std::string PlayUrl(const backend::Game& game);

 private:
  using Answer = void (GamePackageFlow::*)(const backend::Game& game, bool installed);
  // Opens the request, checks the payload, reloads the installed list, then answers.
  void Take(const std::string& payload, Answer answer);
  void AnswerAvailability(const backend::Game& game, bool installed);
  void AnswerPlayUrl(const backend::Game& game, bool installed);
  void CompleteOrDownload(const backend::Game& game, bool installed);
  void StartDownload(const backend::Game& game);
  void FinishDownload(const backend::Game& game, const velmora::engine::Result& downloaded);
  // The unpack of the downloaded archive into `target` ended.
  void FinishInstall(const backend::Game& game, const std::filesystem::path& target,
                     const velmora::engine::Result& installed);
  // The one place a request is answered: closes it and runs `script` in the
  // document that asked. False when the script did not run: with the
  // request still open when there is no page view, closed when the asking
  // document is gone.
  bool Send(const std::string& script);
  // Takes the versions of `game`'s type older than it out of `list`.
  static std::vector<backend::Game> TakeOlderVersions(std::vector<backend::Game>& list,
                                                      const backend::Game& game);
  // Removes each retired version's folder the page at `shownUrl` is not in;
  // keeps the others, watching the page until they can go.
  void RemoveRetired(const std::string& shownUrl);
  void WatchPage();
  // The page view, when it still shows the document that asked; otherwise
  // nullptr, with `what` logged as dropped when that document is gone.
  webview::PageView* AskingPage(const std::string& what);

  struct Retired {
    std::filesystem::path folder;
    std::string urlPrefix;  // the local server's address of the folder, with "/"
  };
  PageHost& host_;
  GameRequestState state_;
  std::string expectedSha256_;  // of the request being answered; "" when none
  std::vector<Retired> retired_;
  webview::PageView* watched_ = nullptr;
  std::uint64_t watchId_ = 0;
  // The asking document: its page view and PageView::Navigations.
  const webview::PageView* askedPage_ = nullptr;
  std::uint64_t askedIn_ = 0;
  // Last: ended first, waiting for an unpack in progress, whose answer is then dropped.
  archive::BackgroundUnpack unpack_;
};

}  // namespace velmora::shell
