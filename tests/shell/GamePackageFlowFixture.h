#pragma once

// The game requests' fixture: a dashboard on the fake web view, a loopback
// backend for the archives, and the helpers the tests share.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/BlockingHttp.h"
#include "shell/GamePackageInstaller.h"
#include "shell/GameRequest.h"
#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/FrameLoop.h"
#include "support/ShellFixture.h"
#include "support/TestHttpServer.h"
#include "support/ZipFixture.h"
#include "text/JsStringLiteral.h"

namespace velmora::shell::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ShellFixture;
using velmora::testing::BuildZip;
using velmora::testing::ReadFileText;
using velmora::testing::Reply;
using velmora::testing::RunFramesUntil;
using velmora::testing::TestHttpServer;
using velmora::testing::ZipEntry;

inline std::string Bytes(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A game archive with its start page at the top and one asset below it.
inline std::string GameArchive(const std::string& title) {
  return Bytes(BuildZip({{"index.html", "<title>" + title + "</title>"},
                         {"assets/app.js", "start('" + title + "');"}}));
}

inline backend::Game MakeGame(const std::string& type, float version) {
  backend::Game game;
  game.gameType = type;
  game.version = version;
  return game;
}

class GamePackageFlowTest : public testing::ShellFixture {
 protected:
  GamePackageFlowTest() {
    OpenDashboard();
    RunFor(0.5);
    page().ClearScripts();
  }

  std::string PlayUrl(const std::string& type, const std::string& version) const {
    return Origin() + "/" + type + "/" + version + "/index.html";
  }
  void Install(const std::vector<backend::Game>& games) {
    storage::PreferenceStore::SetGames(games);
  }
  void Request(const std::string& type, const std::string& gameType, double version,
               const std::string& zipUrl = "") {
    Post(type, GameJson(gameType, version, zipUrl));
  }
  // Runs frames (and lets real time pass for the transfer) until the request is answered.
  void WaitForAnswer() {
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return !manager->GameFlow().IsBusy(); }));
  }
  std::vector<std::string> RecordedGames() const {
    std::vector<std::string> names;
    for (const backend::Game& game : storage::PreferenceStore::GetGames()) {
      names.push_back(game.gameType + " " + GameRequest::VersionText(game.version));
    }
    return names;
  }

  TestHttpServer backend;
};

}  // namespace velmora::shell::test
