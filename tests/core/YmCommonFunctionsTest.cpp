#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "backend/AuthToken.h"
#include "backend/RecordError.h"
#include "core/GameManager.h"
#include "core/ResourceRegistry.h"
#include "core/YmCommon_Functions.h"
#include "device/RecordingDevice.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/ZipFixture.h"

namespace velmora::core {
namespace {

namespace engine = velmora::engine;
namespace fs = std::filesystem;
using velmora::testing::BuildZip;
using velmora::testing::LogCapture;
using velmora::testing::RefusingPort;
using velmora::testing::Reply;
using velmora::testing::TempDir;
using velmora::testing::TestHttpServer;

class YmCommonFunctionsTest : public ::testing::Test {
 protected:
  YmCommonFunctionsTest() {
    runtime.RegisterScene("Main", [this](engine::Scene& scene) {
      manager = &scene.CreateObject("GameManager").AddComponent<GameManager>();
      holder = &scene.CreateObject("Holder");
    });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
    log.Sink().Clear();
  }
  ~YmCommonFunctionsTest() override { ResourceRegistry::Clear(); }

  LogCapture log;
  TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  GameManager* manager = nullptr;
  engine::ScreenObject* holder = nullptr;
};

// --- connectivity probe and blocking GET ---

TEST_F(YmCommonFunctionsTest, IsConnectedToInternetIsTrueOnlyForAStatusFrom200To298) {
  TestHttpServer server;
  RefusingPort refusing;
  server.Route("/ok", Reply().Body("pong"));
  server.Route("/empty", Reply().Body(""));
  server.Route("/204", Reply().Status(204));
  server.Route("/298", Reply().Status(298).Body("odd"));
  server.Route("/299", Reply().Status(299).Body("odd"));
  server.Route("/moved", Reply().Status(302).Header("Location", server.Url("/ok")));
  server.Route("/big", Reply().Body(std::string(1 << 20, 'b')));
  server.Route("/500", Reply().Status(500).Body("down"));
  // Only the first chunk is read: a body broken off later is not noticed.
  server.Route("/cut", Reply().Body("abc").Announce(100));
  server.Route("/cut-before-body", Reply().Body("").Announce(100));
  const std::vector<std::pair<std::string, bool>> cases = {
      {server.Url("/ok"), true},
      {server.Url("/empty"), true},
      {server.Url("/204"), true},
      {server.Url("/298"), true},
      {server.Url("/moved"), true},
      {server.Url("/big"), true},
      {server.Url("/299"), false},
      {server.Url("/missing"), false},
      {server.Url("/500"), false},
      {server.Url("/cut"), true},
      {server.Url("/cut-before-body"), false},
      {refusing.Url("/ok"), false},
      {"not a url", false},
      {"ftp://127.0.0.1/", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(YmCommon_Functions::IsConnectedToInternet(url), expected) << url;
  }
}

TEST_F(YmCommonFunctionsTest, GetApiLogsTheUrlAndReturnsTheBodyAsUtf8) {
  TestHttpServer server;
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"plain", "{\"ok\":true}"},
      {"utf-8 with mark",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9"},
      {"utf-16 little-endian", std::string("\xFF\xFE"
                                           "c\0a\0f\0\xE9\0",
                                           10)},
      {"utf-16 big-endian", std::string("\xFE\xFF\0c\0a\0f\0\xE9\xD8\x3D\xDE\x00", 14)},
      {"empty", ""},
  };
  const std::vector<std::string> expected = {"{\"ok\":true}", "caf\xC3\xA9", "caf\xC3\xA9",
                                             "caf\xC3\xA9\xF0\x9F\x98\x80", ""};
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(bodies[i].first);
    const std::string target = "/api/" + std::to_string(i);
    server.Route(target, Reply().Body(bodies[i].second));
    log.Sink().Clear();
    EXPECT_EQ(YmCommon_Functions::GetApi(server.Url(target)), expected[i]);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{server.Url(target)}));
  }
}

TEST_F(YmCommonFunctionsTest, GetApiPassesEveryFailureToTheCaller) {
  TestHttpServer server;
  RefusingPort refusing;
  server.Route("/500", Reply().Status(500).Body("down"));
  for (const std::string& url :
       {server.Url("/500"), server.Url("/missing"), refusing.Url("/x"), std::string("nonsense")}) {
    log.Sink().Clear();
    EXPECT_THROW(YmCommon_Functions::GetApi(url), std::runtime_error) << url;
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{url}));  // logged before the attempt
  }
}

// --- orientation presets ---

TEST_F(YmCommonFunctionsTest, OrientationPresetsApplyTheirStepsInOrder) {
  using engine::ScreenOrientation;
  auto& settings = runtime.Settings();
  std::vector<std::string> changes;
  settings.SetObserver([&](const char* setting) {
    const std::string name = setting;
    std::string value;
    if (name == "orientation") value = engine::ScreenOrientationName(settings.Orientation());
    if (name == "autorotateToPortrait") value = settings.AutorotateToPortrait() ? "yes" : "no";
    if (name == "autorotateToPortraitUpsideDown") {
      value = settings.AutorotateToPortraitUpsideDown() ? "yes" : "no";
    }
    if (name == "autorotateToLandscapeLeft") {
      value = settings.AutorotateToLandscapeLeft() ? "yes" : "no";
    }
    if (name == "autorotateToLandscapeRight") {
      value = settings.AutorotateToLandscapeRight() ? "yes" : "no";
    }
    changes.push_back(name + "=" + value);
  });
  const std::string autoRotation =
      std::string("orientation=") + engine::ScreenOrientationName(ScreenOrientation::AutoRotation);
  const std::string landscapeLeft =
      std::string("orientation=") + engine::ScreenOrientationName(ScreenOrientation::LandscapeLeft);
  const std::string portrait =
      std::string("orientation=") + engine::ScreenOrientationName(ScreenOrientation::Portrait);

  YmCommon_Functions::setScreen_To_LandScape();
  EXPECT_EQ(changes,
            (std::vector<std::string>{landscapeLeft, "autorotateToLandscapeLeft=yes",
                                      "autorotateToLandscapeRight=yes", "autorotateToPortrait=no",
                                      "autorotateToPortraitUpsideDown=no", autoRotation}));
  changes.clear();

  YmCommon_Functions::setScreen_To_Portrait();
  EXPECT_EQ(changes,
            (std::vector<std::string>{
                portrait, "autorotateToPortrait=yes", "autorotateToPortraitUpsideDown=yes",
                "autorotateToLandscapeLeft=no", "autorotateToLandscapeRight=no", autoRotation}));
  changes.clear();

  // No turn is forced: the only orientation set is auto-rotation.
  YmCommon_Functions::setScreen_To_Both_Portrait_And_LandScape();
  EXPECT_EQ(changes,
            (std::vector<std::string>{
                "autorotateToPortrait=yes", "autorotateToPortraitUpsideDown=yes",
                "autorotateToLandscapeLeft=yes", "autorotateToLandscapeRight=yes", autoRotation}));
  settings.SetObserver({});
}

// --- seconds counter, delayed call, create and destroy ---

TEST_F(YmCommonFunctionsTest, SecondsCounterCallsBackWithZeroAtOnceThenOncePerGameSecond) {
  auto& counter = YmCommon_Functions::Create(*holder);
  std::vector<std::pair<std::int32_t, double>> calls;
  counter.StartSecondsCounter([&](std::int32_t n) { calls.emplace_back(n, runtime.Time()); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 0);
  EXPECT_TRUE(counter.IsCounter);

  clock.Advance(3.05);
  ASSERT_EQ(calls.size(), 4u);
  for (std::int32_t i = 1; i < 4; ++i) {
    EXPECT_EQ(calls[i].first, i);
    EXPECT_NEAR(calls[i].second - calls[0].second, i, 0.05) << i;
  }
  EXPECT_EQ(counter.Counter, 4);

  counter.StopSecondsCounter();
  EXPECT_FALSE(counter.IsCounter);
  clock.Advance(3.0);
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(YmCommonFunctionsTest, SecondsCounterRunsOnGameTime) {
  auto& counter = YmCommon_Functions::Create(*holder);
  std::vector<std::int32_t> calls;
  runtime.SetTimeScale(0.5);
  counter.StartSecondsCounter([&](std::int32_t n) { calls.push_back(n); });
  clock.Advance(1.5);  // 0.75 s of game time
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0}));
  clock.Advance(0.6);  // past 1 s of game time
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 1}));
  runtime.SetTimeScale(1.0);
}

TEST_F(YmCommonFunctionsTest, RestartingTheCounter) {
  auto& counter = YmCommon_Functions::Create(*holder);
  std::vector<std::int32_t> calls;
  auto record = [&](std::int32_t n) { calls.push_back(n); };

  // Stopped and started at once: a single counter, from 0 again.
  counter.StartSecondsCounter(record);
  clock.Advance(1.5);
  counter.StopSecondsCounter();
  counter.StartSecondsCounter(record);
  clock.Advance(2.2);
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 1, 0, 1, 2}));
  counter.StopSecondsCounter();

  // Started again while running: back to 0, and a second routine beside the
  // first, both advancing the same count.
  calls.clear();
  counter.StartSecondsCounter(record);  // t = 0
  clock.Advance(0.5);
  counter.StartSecondsCounter(record);  // t = 0.5
  clock.Advance(1.75);                  // first at 1.0 and 2.0, second at 1.5
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 0, 1, 2, 3}));
  EXPECT_EQ(counter.Counter, 4);

  // One stop ends both.
  counter.StopSecondsCounter();
  clock.Advance(2.0);
  EXPECT_EQ(calls.size(), 5u);
}

TEST_F(YmCommonFunctionsTest, ExecuteAfterTimeCallsBackWithANewComponentThatStays) {
  std::vector<std::pair<YmCommon_Functions*, double>> calls;
  const double start = runtime.Time();
  YmCommon_Functions::ExecuteAfterTime(*holder, 0.5f, [&](YmCommon_Functions& component) {
    calls.emplace_back(&component, runtime.Time());
  });
  auto* added = holder->GetComponent<YmCommon_Functions>();
  ASSERT_NE(added, nullptr);

  clock.Advance(0.45);
  EXPECT_TRUE(calls.empty());
  clock.Advance(0.1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, added);
  EXPECT_GE(calls[0].second - start, 0.5);
  clock.Advance(2.0);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(holder->GetComponent<YmCommon_Functions>(), added);

  // An unset callback is simply not called.
  YmCommon_Functions::ExecuteAfterTime(*holder, 0.1f, {});
  clock.Advance(0.5);
}

TEST_F(YmCommonFunctionsTest, CreateAddsAComponentAndDestroyRemovesTheFirstAtTheEndOfTheFrame) {
  auto& first = YmCommon_Functions::Create(*holder);
  auto& second = YmCommon_Functions::Create(*holder);
  EXPECT_NE(&first, &second);
  EXPECT_EQ(holder->GetComponent<YmCommon_Functions>(), &first);
  engine::Ref<YmCommon_Functions> firstRef(&first);
  engine::Ref<YmCommon_Functions> secondRef(&second);

  YmCommon_Functions::Destroy(*holder);
  clock.RunFrames(1);
  EXPECT_FALSE(firstRef);
  EXPECT_TRUE(secondRef);
  EXPECT_EQ(holder->GetComponent<YmCommon_Functions>(), &second);

  YmCommon_Functions::Destroy(*holder);
  clock.RunFrames(1);
  EXPECT_FALSE(secondRef);
  YmCommon_Functions::Destroy(*holder);  // none left: nothing happens
  clock.RunFrames(1);
}

// --- resources, JSON, clipboard, colours ---

TEST_F(YmCommonFunctionsTest, LoadersAnswerOnlyForAResourceOfTheirKind) {
  ResourceRegistry::RegisterTemplate(
      "Prefabs/Alert", {.name = "Alert", .active = false, .build = [](engine::ScreenObject&) {}});
  ResourceRegistry::RegisterImage("Images/Coin", backend::RgbaImage{1, 1, {1, 2, 3, 4}});

  auto alert = YmCommon_Functions::LoadTemplate("Prefabs/Alert");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->name, "Alert");
  EXPECT_EQ(runtime.SceneAt(0).FindRoot("Alert"), nullptr);  // loading places no copy
  auto coin = YmCommon_Functions::Load_Image("Images/Coin");
  ASSERT_TRUE(coin);
  EXPECT_EQ(coin->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  EXPECT_FALSE(YmCommon_Functions::LoadTemplate("Images/Coin"));
  EXPECT_FALSE(YmCommon_Functions::Load_Image("Prefabs/Alert"));
  EXPECT_FALSE(YmCommon_Functions::LoadTemplate("Prefabs/Missing"));
  EXPECT_FALSE(YmCommon_Functions::Load_Image(""));
}

TEST_F(YmCommonFunctionsTest, JsonHelpersRoundTripARecordAndPassParseFailuresOn) {
  backend::AuthToken token;
  token.accessToken = "abc \"quoted\"";
  const std::string json = YmCommon_Functions::ToJsonString(token);
  EXPECT_EQ(json, R"({"accessToken":"abc \"quoted\""})");
  EXPECT_EQ(YmCommon_Functions::FromJsonText<backend::AuthToken>(json).accessToken,
            token.accessToken);
  EXPECT_EQ(YmCommon_Functions::FromJsonText<backend::AuthToken>("{}").accessToken, "");
  EXPECT_THROW(YmCommon_Functions::FromJsonText<backend::AuthToken>("not json"),
               backend::RecordError);
}

TEST_F(YmCommonFunctionsTest, CopyToClipboardHandsTheTextToTheDevice) {
  velmora::device::RecordingDevice device;
  auto* previous = velmora::device::DeviceServices::SetCurrent(&device);
  YmCommon_Functions::CopyToClipboard("REF-CODE 42 \xE2\x82\xAC");
  YmCommon_Functions::CopyToClipboard("");
  velmora::device::DeviceServices::SetCurrent(previous);
  using Call = velmora::device::RecordingDevice::Call;
  EXPECT_EQ(device.calls, (std::vector<Call>{{"SetClipboard", {"REF-CODE 42 \xE2\x82\xAC"}},
                                             {"SetClipboard", {""}}}));
}

TEST_F(YmCommonFunctionsTest, RouletteColourOfEveryNumber) {
  const std::vector<std::int32_t> red = {1,  3,  5,  7,  9,  12, 14, 16, 18,
                                         19, 21, 23, 25, 27, 30, 32, 34, 36};
  const engine::Color green{0, 1, 0, 1};
  const engine::Color redColour{1, 0, 0, 1};
  const engine::Color black{0, 0, 0, 1};
  EXPECT_EQ(YmCommon_Functions::Find_Color_of_Number(0), green);
  for (std::int32_t n = 1; n <= 36; ++n) {
    const bool isRed = std::find(red.begin(), red.end(), n) != red.end();
    EXPECT_EQ(YmCommon_Functions::Find_Color_of_Number(n), isRed ? redColour : black) << n;
  }
  for (std::int32_t n : {37, 38, 100, -1, -36, INT_MAX, INT_MIN}) {
    EXPECT_EQ(YmCommon_Functions::Find_Color_of_Number(n), black) << n;
  }
}

// --- directories and extraction through the shell's helpers ---

TEST_F(YmCommonFunctionsTest, CreateDirectoryLogsOnlyWhenItCreates) {
  const std::string nested = (data.Path() / "games" / "roulette" / "1.2").string();
  YmCommon_Functions::CreateDirectory(nested);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Folder created at: " + nested}));

  log.Sink().Clear();
  YmCommon_Functions::CreateDirectory(nested);
  YmCommon_Functions::CreateDirectory(data.String());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(YmCommonFunctionsTest, DestoryDirectoryRemovesContentsAndLogsOnlyWhenItDeletes) {
  const fs::path folder = data.Path() / "build";
  fs::create_directories(folder / "static" / "js");
  std::ofstream(folder / "static" / "js" / "main.js") << "code";
  std::ofstream(data.Path() / "keep.txt") << "kept";

  YmCommon_Functions::DestoryDirectory(folder.string());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(data.Path() / "keep.txt"));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Folder deleted: " + folder.string()}));

  log.Sink().Clear();
  YmCommon_Functions::DestoryDirectory(folder.string());
  // A file is not a directory: it is left alone.
  YmCommon_Functions::DestoryDirectory((data.Path() / "keep.txt").string());
  EXPECT_TRUE(fs::exists(data.Path() / "keep.txt"));
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(YmCommonFunctionsTest, ExtractZipFileWritesItsPathLinesOnlyInDebugAndTellsTheOutcome) {
  const auto archive = BuildZip({{.name = "build\\index.html", .content = "<html>"}});
  const std::string out = data.String();
  const std::string folder = out + "/build";
  const std::string file = out + "/build/index.html";

  manager->isDebug = false;
  EXPECT_TRUE(YmCommon_Functions::ExtractZipFile(archive, out));
  EXPECT_TRUE(log.Lines().empty());

  manager->isDebug = true;
  // The bytes as read from a file, through the char overload.
  const std::vector<char> asChars(archive.begin(), archive.end());
  EXPECT_TRUE(YmCommon_Functions::ExtractZipFile(asChars, out));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "<color=green>" + folder + " </color> fullDirectoryPath:green",
                             "<color=green>" + file + " </color> fullZipToPath"}));

  // Failures are logged whatever the flag, and only told through the result.
  for (bool debug : {false, true}) {
    manager->isDebug = debug;
    log.Sink().Clear();
    const std::vector<char> junk = {'j', 'u', 'n', 'k'};
    EXPECT_FALSE(YmCommon_Functions::ExtractZipFile(junk, out));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Lines()[0].starts_with("Error: "));
  }
}

TEST_F(YmCommonFunctionsTest, ExtractZipFileAtUnpacksAMappedArchiveAndLogsWhatCannotBeMapped) {
  const auto archive = BuildZip({{.name = "game/index.html", .content = "<html>"},
                                 {.name = "game/js/main.js", .content = "run();"}});
  const fs::path zip = data.Path() / "game.zip";
  std::ofstream(zip, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));
  const fs::path out = data.Path() / "out";

  EXPECT_TRUE(YmCommon_Functions::ExtractZipFileAt(zip, out));
  EXPECT_EQ(velmora::testing::ReadFileText(out / "game/js/main.js"), "run();");
  EXPECT_TRUE(log.Lines().empty());

  // A missing archive, a folder, and an empty file (no archive at all): one
  // error line each, nothing thrown, nothing written.
  std::ofstream(data.Path() / "empty.zip");
  for (const fs::path& bad :
       {data.Path() / "missing.zip", data.Path() / "out", data.Path() / "empty.zip"}) {
    SCOPED_TRACE(bad.string());
    log.Sink().Clear();
    EXPECT_FALSE(YmCommon_Functions::ExtractZipFileAt(bad, data.Path() / "other"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Lines()[0].starts_with("Error: ")) << log.Lines()[0];
    EXPECT_FALSE(fs::exists(data.Path() / "other"));
  }
}

}  // namespace
}  // namespace velmora::core
