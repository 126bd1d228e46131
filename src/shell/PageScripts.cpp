#include "shell/PageScripts.h"

#include "text/JsStringLiteral.h"

namespace velmora::shell {

namespace {

std::string Esc(std::string_view value) { return text::JsStringLiteral::Escape(value); }

}  // namespace

std::string PageScripts::PlayBackgroundAudio() { return "playBGAudio()"; }

std::string PageScripts::PauseAllAudio() { return "pauseAllAudio()"; }

std::string PageScripts::SetAuthToken(std::string_view tokenJson) {
  return "_setDataInStore( 'authToken', '" + Esc(tokenJson) + "' )";
}

std::string PageScripts::SetUserDetails(std::string_view sessionJson) {
  return "_setDataInStore( 'userDetails', " + std::string(sessionJson) + " )";
}

std::string PageScripts::NavigateToDashboard(std::string_view sessionJson) {
  return "navigateToDashboard( " + std::string(sessionJson) + " )";
}

std::string PageScripts::ClearDataFromStore() { return "_clearDataFromStore()"; }

std::string PageScripts::RefreshPageAfterLogout() { return "refreshPageAfterLogout()"; }

std::string PageScripts::GetWalletDetails() { return "_getWalletDetails()"; }

std::string PageScripts::DownloadFlag(bool mustDownload, std::string_view playUrl) {
  // Asked by the thousand: made in one piece.
  std::string script;
  script.reserve(32 + playUrl.size());
  script += mustDownload ? "_downloadFlag('true','" : "_downloadFlag('false','";
  text::JsStringLiteral::AppendEscaped(script, playUrl);
  script += "')";
  return script;
}

std::string PageScripts::PlayUrl(std::string_view playUrl, std::string_view error) {
  return "_playUrl('" + Esc(playUrl) + "','" + Esc(error) + "')";
}

std::string PageScripts::DownloadProgress(int step) {
  return "_downloadProgress(" + std::to_string(step) + ")";
}

std::string PageScripts::DownloadCompleted(std::string_view playUrl) {
  return "_downloadCompleted('" + Esc(playUrl) + "')";
}

std::string PageScripts::DownloadError(std::string_view message) {
  return "_downloadError('" + Esc(message) + "')";
}

}  // namespace velmora::shell
