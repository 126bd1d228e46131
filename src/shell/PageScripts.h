#pragma once

#include <string>
#include <string_view>

namespace velmora::shell {

// The exact texts of the script calls the shell runs in the page, each built
// in one place. A value placed inside a quoted argument is escaped with
// text::JsStringLiteral, so no value can end the literal or the statement; a
// session passed as an object is compact JSON the shell wrote itself and is
// inserted as it is. Pure; any thread.
class PageScripts {
 public:
  // --- focus ---
  static std::string PlayBackgroundAudio();  // playBGAudio()
  static std::string PauseAllAudio();        // pauseAllAudio()

  // --- session ---
  // _setDataInStore( 'authToken', '{tokenJson}' )
  static std::string SetAuthToken(std::string_view tokenJson);
  // _setDataInStore( 'userDetails', {sessionJson} )
  static std::string SetUserDetails(std::string_view sessionJson);
  // navigateToDashboard( {sessionJson} )
  static std::string NavigateToDashboard(std::string_view sessionJson);
  static std::string ClearDataFromStore();      // _clearDataFromStore()
  static std::string RefreshPageAfterLogout();  // refreshPageAfterLogout()
  static std::string GetWalletDetails();        // _getWalletDetails()

  // --- game requests ---
  // _downloadFlag('true','') for a game to download, _downloadFlag('false','{playUrl}')
  // for an installed one.
  static std::string DownloadFlag(bool mustDownload, std::string_view playUrl);
  // _playUrl('{playUrl}','{error}')
  static std::string PlayUrl(std::string_view playUrl, std::string_view error);
  // _downloadProgress({step})
  static std::string DownloadProgress(int step);
  // _downloadCompleted('{playUrl}')
  static std::string DownloadCompleted(std::string_view playUrl);
  // _downloadError('{message}')
  static std::string DownloadError(std::string_view message);
};

}  // namespace velmora::shell
