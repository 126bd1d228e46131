#include "shell/GameRequest.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "backend/RecordError.h"
#include "text/PercentCoding.h"

namespace velmora::shell {

namespace {

// The names the shell itself keeps at the top of the data directory. The
// layers that own them sit beside or above this one, so they are listed here;
// a new entry there belongs here too.
constexpr std::array<std::string_view, 12> kShellNames = {
    "build",                // the web bundle folder (ShellConstants::HostDetails::kBundleFileName)
    "build.zip",            // the downloaded package, bundle or game (update, PageHost)
    "LOGGED_IN_DATA.json",  // the session (PreferenceStore)
    "GameAndVersion.json",  // the installed games (PreferenceStore)
    "HTML_VERSION.json",    // the bundle version (PreferenceStore)
    "ApkDownload.apk",      // the downloaded app (ShellConstants::HostDetails::kPackageFileName)
    "browser-profile",      // the browser's profile (app ShellScenes::kBrowserProfile)
    "shell.lock",           // one shell per data directory (app DataDirectory)
    "control.sock",         // the deep-link socket (device DeepLinkSocket)
    "server.port",          // the local server's port (app ServerPortFile)
    "demo-backend",         // the demo backend's state (app DemoCommand)
    "demo-config.js",       // the demo pages' settings (app DemoCommand)
};
// Hidden names are the shell's working entries: the bundle staging folder
// (BundleInstaller::kWorkFolder), AtomicFile's temporary files and the
// installer's staging folders.

}  // namespace

GameRequest GameRequest::Decode(std::string_view payload) {
  GameRequest request;
  const auto value = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    request.error = kUnreadable;
    return request;
  }
  // A record keeps a field's initial value for a member of the wrong kind;
  // for a game that would be version 0, so the version is checked here.
  const auto version = value.find("version");
  bool finite = version != value.end() && version->is_number();
  if (finite) {
    const double number = version->get<double>();
    finite = std::isfinite(number) && std::fabs(number) <= std::numeric_limits<float>::max();
  }
  if (!finite) {
    request.error = kBadVersion;
    return request;
  }
  backend::Game game;
  try {
    game = backend::Game::FromJsonValue(value);
  } catch (const backend::RecordError&) {
    request.error = kUnreadable;
    return request;
  }
  if (!IsSafeSegment(game.gameType)) {
    request.error = kBadGameType;
  } else if (IsShellName(game.gameType)) {
    request.error = kShellName;
  } else if (!std::isfinite(game.version)) {
    request.error = kBadVersion;
  } else {
    request.game = std::move(game);
  }
  return request;
}

bool GameRequest::IsSafeSegment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool GameRequest::IsShellName(std::string_view name) {
  if (name.starts_with('.')) return true;
  for (const std::string_view own : kShellNames) {
    if (name == own) return true;
  }
  return false;
}

std::string GameRequest::EncodeSegment(std::string_view segment) {
  return text::PercentCoding::EncodeSegment(segment);
}

std::string GameRequest::VersionText(float version) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7G", static_cast<double>(version));
  return text;
}

}  // namespace velmora::shell
