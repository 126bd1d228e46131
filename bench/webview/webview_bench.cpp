// Measures the Chromium web view's page bridge: round trips page ->
// window.velmora.postMessage -> shell -> RunScript reply -> page, messages per
// second one way, time from posix_spawn to the first page's load, and the
// shell's peak memory; beside them the same round trips and one-way stream
// through a plain WebSocket echo server on loopback, from the same page in the
// same browser; and the binding floor, the same round trips through a minimal
// host of its own (BindingFloorHost) driving a browser with the same flags,
// in rounds against the trips in the shell's loop.
// Round trips are timed in the page (cross-origin isolated, so its clock is
// fine-grained). Prints figures, asserts nothing.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BindingFloorHost.h"
#include "CLI/CLI.hpp"
#include "ComparisonRounds.h"
#include "PeerServer.h"
#include "PipeReaderCost.h"
#include "engine/FrameHookHandle.h"
#include "engine/RealClock.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "support/ProcessTable.h"
#include "webview/ChromiumCommandLine.h"
#include "webview/ChromiumWebView.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace velmora;

constexpr int kFrameRate = 90;  // the shell's frame rate
constexpr double kFrameStep = 1.0 / kFrameRate;
constexpr std::chrono::seconds kBudget{300};  // for each measurement

// Frames back to back: the web view's own cost, not the frame pacing. Each
// frame's delta is the real time since the last, so the runtime's clock, and
// the protocol's time-outs on it, keep to real time.
bool RunUntil(engine::Runtime& runtime, const std::function<bool()>& done, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  auto last = Clock::now();
  while (!done()) {
    const auto now = Clock::now();
    if (now > until) return false;
    runtime.Tick(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  return true;
}

// The shell's own loop: the real clock at the shell's frame rate, until
// `done` holds (checked at every frame start) or `seconds` have passed.
bool RunInTheShellsLoop(engine::Runtime& runtime, const std::function<bool()>& done,
                        double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  const int rate = runtime.Settings().TargetFrameRate();
  runtime.Settings().SetTargetFrameRate(kFrameRate);
  engine::RealClock clock(runtime);
  engine::FrameHookHandle watch = runtime.AddPump([&] {
    if (done() || Clock::now() > until) clock.Stop();
  });
  clock.Run();
  runtime.Settings().SetTargetFrameRate(rate);
  return done();
}

long BrowserTreeRssKiB(pid_t group) {
  long total = 0;
  for (const auto& process : velmora::testing::ListProcesses()) {
    if (process.group == group) total += process.residentKiB;
  }
  return total;
}

struct Figures {
  nlohmann::json bridge, paced, bridgeOneWay, socket;  // paced: the latest round's
  nlohmann::json floor;                                // the same trips through the minimal host
  bench::ComparisonRounds rounds;                      // the shell's loop against the floor
  std::string floorError;                              // why the floor was not measured
  long received = 0;                                   // one-way messages the shell counted
  long browserRss = 0;  // KiB, the browser's process group at the end
};

struct Settings {
  int roundTrips = 10000;
  int oneWay = 50000;
  int pacedTrips = 15000;
  int rounds = 15;  // of the shell's loop against the floor
  int spawns = 5;
  int readerMessages = 100000;
  int readerRounds = 5;
  bool readerOnly = false;
  std::string executable = "/usr/lib/chromium/chromium";

  int TripsPerRound() const { return std::max(1, pacedTrips / std::max(1, rounds)); }
};

// Seconds from posix_spawn to the first page's load, and to initialised
// (browser up, page attached, bridge in), one browser after another.
struct StartTimes {
  std::vector<double> loaded;
  std::vector<double> ready;
};

bool TimeStarts(engine::Runtime& runtime, const webview::ChromiumWebViewOptions& options,
                const std::string& url, int spawns, StartTimes& times) {
  for (int i = 0; i < spawns; ++i) {
    auto& object = runtime.CreateObject("WebView");
    auto& view = object.AddComponent<webview::ChromiumWebView>(options);
    view.SetInitialUrl(url);
    bool finished = false;
    Clock::time_point finishedAt;
    Clock::time_point initialisedAt;
    view.Initialized.Subscribe([&] {
      initialisedAt = Clock::now();
      if (view.Page() == nullptr) return;
      view.Page()->LoadProgressChanged.Subscribe([&](const webview::LoadProgressEvent& e) {
        if (e.kind == webview::LoadProgressKind::Finished && !finished) {
          finished = true;
          finishedAt = Clock::now();
        }
      });
    });
    if (!RunUntil(
            runtime, [&] { return finished; }, 30)) {
      return false;
    }
    times.loaded.push_back(std::chrono::duration<double>(finishedAt - view.SpawnTime()).count());
    times.ready.push_back(std::chrono::duration<double>(initialisedAt - view.SpawnTime()).count());
    object.Destroy();
    runtime.Tick(kFrameStep);
  }
  return true;
}

// The page's messages: one-way counts, round-trip replies and results.
void ListenToThePage(webview::PageView* page, bool& loaded, Figures& figures) {
  page->LoadProgressChanged.Subscribe([&](const webview::LoadProgressEvent& e) {
    if (e.kind == webview::LoadProgressKind::Finished) loaded = true;
  });
  page->MessagePosted.Subscribe([&, page](const webview::PageMessage& m) {
    if (m.text == "o") {
      ++figures.received;
    } else if (m.text == "rt" || m.text == "end") {
      page->RunScript("reply()");
    } else if (m.text.rfind("result ", 0) == 0) {
      const size_t space = m.text.find(' ', 7);
      const std::string tag = m.text.substr(7, space - 7);
      auto value = nlohmann::json::parse(m.text.substr(space + 1));
      if (tag == "bridge") figures.bridge = value;
      if (tag == "paced") figures.paced = value;
      if (tag == "bridge-oneway") figures.bridgeOneWay = value;
      if (tag == "socket") figures.socket = value;
    }
  });
}

// The shell's loop and the floor in rounds of the same trips, alternating
// which goes first, both browsers open throughout, so that a swing in the
// machine's load falls on both alike.
void MeasureRounds(engine::Runtime& runtime, webview::ChromiumPageView& page,
                   bench::BindingFloorHost& floor, const Settings& settings, Figures& figures) {
  const std::string trips = "bridgeRoundTrips(" + std::to_string(settings.TripsPerRound()) + ", ";
  for (int round = 0; round < settings.rounds; ++round) {
    nlohmann::json atTheFloor;
    const auto loop = [&] {
      figures.paced = nullptr;
      page.RunScript(trips + "'paced')");
      RunInTheShellsLoop(
          runtime, [&] { return !figures.paced.is_null(); }, static_cast<double>(kBudget.count()));
    };
    const auto minimal = [&] {
      if (floor.IsOpen()) {
        atTheFloor = floor.Run(trips + "'floor')", "rt", "reply()", "result floor ", kBudget);
      }
      if (figures.floorError.empty()) figures.floorError = floor.Error();
    };
    const bool loopFirst = round % 2 == 0;
    if (loopFirst) {
      loop();
      minimal();
    } else {
      minimal();
      loop();
    }
    // A round whose trips in the loop did not finish would leave its result late.
    if (figures.paced.is_null()) return;
    figures.rounds.Add(loopFirst, figures.paced, atTheFloor);
  }
}

// The bridge and the socket, one browser, one page. False when the page did
// not load or a measurement did not finish.
bool MeasureChannels(engine::Runtime& runtime, const webview::ChromiumWebViewOptions& options,
                     const std::string& url, const Settings& settings,
                     bench::BindingFloorHost& floor, Figures& figures) {
  auto& view = runtime.CreateObject("WebView").AddComponent<webview::ChromiumWebView>(options);
  view.SetInitialUrl(url);
  bool loaded = false;
  view.Initialized.Subscribe([&] { ListenToThePage(view.Page(), loaded, figures); });
  if (!RunUntil(
          runtime, [&] { return loaded; }, 30)) {
    std::fprintf(stderr, "the browser did not load the page\n");
    return false;
  }
  webview::ChromiumPageView& page = *view.ChromiumPage();
  const double budget = static_cast<double>(kBudget.count());
  const std::string roundTrips = std::to_string(settings.roundTrips);
  const std::string oneWay = std::to_string(settings.oneWay);

  page.RunScript("bridgeRoundTrips(" + roundTrips + ", 'bridge')");
  RunUntil(
      runtime, [&] { return !figures.bridge.is_null(); }, budget);
  page.RunScript("bridgeOneWay(" + oneWay + ")");
  RunUntil(
      runtime, [&] { return !figures.bridgeOneWay.is_null(); }, budget);
  // The socket's frames would otherwise be reported to the shell one by one.
  page.Command("Network.disable", nlohmann::json::object());
  page.RunScript("socketRun(" + roundTrips + ", " + oneWay + ")");
  RunUntil(
      runtime, [&] { return !figures.socket.is_null(); }, budget);
  page.Command("Network.enable", nlohmann::json::object());
  // Started now and left open, its start untimed, so both browsers run alike.
  if (!floor.Open(url, kBudget)) figures.floorError = floor.Error();
  MeasureRounds(runtime, page, floor, settings, figures);
  figures.browserRss = BrowserTreeRssKiB(view.BrowserProcessId());
  view.Close();
  if (figures.bridge.is_null() || figures.socket.is_null() || figures.bridgeOneWay.is_null()) {
    std::fprintf(stderr, "a measurement did not finish\n");
    return false;
  }
  return true;
}

// The floor's figure beside the back-to-back bridge: the same N trips, once
// the shell's browser has ended, as the bridge had no other browser beside it.
void MeasureFloor(bench::BindingFloorHost& floor, const Settings& settings, Figures& figures) {
  if (floor.IsOpen()) {
    figures.floor =
        floor.Run("bridgeRoundTrips(" + std::to_string(settings.roundTrips) + ", 'floor')", "rt",
                  "reply()", "result floor ", kBudget);
  }
  if (figures.floorError.empty()) figures.floorError = floor.Error();
  floor.Close();
}

void PrintChannels(const Figures& figures, const Settings& settings) {
  auto ms = [](const nlohmann::json& j, const char* key) { return j.value(key, 0.0); };
  std::printf("page clock fine-grained (cross-origin isolated): %s\n",
              figures.bridge.value("isolated", false) ? "yes" : "no");
  std::printf("round trip, %d messages (ms)      median    p99\n", settings.roundTrips);
  std::printf("  bridge (postMessage/RunScript)  %7.3f %7.3f\n", ms(figures.bridge, "median"),
              ms(figures.bridge, "p99"));
  std::printf("  WebSocket echo peer             %7.3f %7.3f\n", ms(figures.socket, "median"),
              ms(figures.socket, "p99"));
  std::printf("  bridge / peer                   %7.2f %7.2f\n",
              ms(figures.bridge, "median") / ms(figures.socket, "median"),
              ms(figures.bridge, "p99") / ms(figures.socket, "p99"));
  const bool floor = !figures.floor.is_null();
  if (floor) {
    std::printf("  binding floor (minimal host)    %7.3f %7.3f\n", ms(figures.floor, "median"),
                ms(figures.floor, "p99"));
    std::printf("  bridge / floor                  %7.2f %7.2f\n",
                ms(figures.bridge, "median") / ms(figures.floor, "median"),
                ms(figures.bridge, "p99") / ms(figures.floor, "p99"));
  } else {
    std::printf("  binding floor (minimal host)    not measured: %s\n", figures.floorError.c_str());
  }
  if (!figures.rounds.Empty()) {
    const double loopMedian = figures.rounds.LoopMedian(), loopP99 = figures.rounds.LoopP99();
    std::printf("  bridge in the shell's loop (real clock, %d fps), median of %d rounds of %d\n",
                kFrameRate, settings.rounds, settings.TripsPerRound());
    std::printf("                                  %7.3f %7.3f\n", loopMedian, loopP99);
    std::printf("  shell's loop / back to back     %7.2f %7.2f\n",
                loopMedian / ms(figures.bridge, "median"), loopP99 / ms(figures.bridge, "p99"));
    std::printf("  shell's loop / peer             %7.2f %7.2f\n",
                loopMedian / ms(figures.socket, "median"), loopP99 / ms(figures.socket, "p99"));
    if (figures.rounds.HasRatios()) {
      std::printf("  shell's loop / floor            %7.2f %7.2f  (median of the rounds' ratios)\n",
                  figures.rounds.RatioMedian(), figures.rounds.RatioP99());
    }
    figures.rounds.Print(settings.TripsPerRound());
  }
  std::printf("one way, %d messages (per second)\n", settings.oneWay);
  std::printf("  bridge                          %9.0f  (shell counted %ld)\n",
              ms(figures.bridgeOneWay, "perSecond"), figures.received);
  std::printf("  WebSocket peer                  %9.0f\n", ms(figures.socket, "perSecond"));
  std::printf("  bridge / peer                   %9.2f\n",
              ms(figures.bridgeOneWay, "perSecond") / ms(figures.socket, "perSecond"));
}

// The floor's browser: the shell's flags, a profile folder of its own, as
// both run at once in the rounds.
std::vector<std::string> FloorCommandLine(webview::ChromiumWebViewOptions options,
                                          const std::filesystem::path& profile) {
  options.userDataDirectory = profile;
  return webview::ChromiumCommandLine::Build(options,
                                             webview::ChromiumCommandLine::CurrentEnvironment());
}

void PrintStarts(const StartTimes& times) {
  std::vector<double> sorted = times.loaded;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "posix_spawn to first page loaded (s): first (new profile) %.3f, median of %zu %.3f\n",
      times.loaded.front(), sorted.size(), sorted[sorted.size() / 2]);
  std::printf("  each:");
  for (double s : times.loaded) std::printf(" %.3f", s);
  std::printf("\n  of which to initialised (browser up, bridge installed):");
  for (double s : times.ready) std::printf(" %.3f", s);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"web view benchmark"};
  Settings settings;
  app.add_option("--round-trips", settings.roundTrips, "round trips through each channel");
  app.add_option("--one-way", settings.oneWay, "messages sent one way through each channel");
  app.add_option("--paced-round-trips", settings.pacedTrips,
                 "round trips at the shell's frame rate, over all the rounds");
  app.add_option("--rounds", settings.rounds,
                 "rounds of the shell's loop against the floor, alternating which goes first");
  app.add_option("--spawns", settings.spawns, "browser starts timed (the first on a new profile)");
  app.add_option("--browser", settings.executable, "the browser executable");
  app.add_option("--reader-messages", settings.readerMessages,
                 "messages through the pipe reader alone");
  app.add_option("--reader-rounds", settings.readerRounds, "rounds of the pipe reader figure");
  app.add_flag("--reader-only", settings.readerOnly, "only the pipe reader figure");
  CLI11_PARSE(app, argc, argv);

  bench::PipeReaderCost::MeasureAndPrint(settings.readerMessages, settings.readerRounds);
  if (settings.readerOnly) return 0;

  bench::PeerServer peer;
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/bench.html";
  const auto profile =
      std::filesystem::temp_directory_path() / ("webview-bench-" + std::to_string(::getpid()));
  const std::filesystem::path floorProfile = profile.string() + "-floor";
  std::filesystem::remove_all(profile);
  std::filesystem::remove_all(floorProfile);

  engine::Runtime runtime;
  webview::ChromiumWebViewOptions options;
  options.executable = settings.executable;
  options.userDataDirectory = profile;
  options.windowMode = webview::WindowMode::Headless;
  // Frames run back to back, far ahead of the browser's real time.
  options.commandTimeout = std::chrono::hours(24);

  StartTimes starts;
  if (!TimeStarts(runtime, options, url, settings.spawns, starts)) {
    std::fprintf(stderr, "the browser did not load the page\n");
    return 1;
  }
  bench::BindingFloorHost floor(FloorCommandLine(options, floorProfile));
  Figures figures;
  const bool measured = MeasureChannels(runtime, options, url, settings, floor, figures);
  if (measured) MeasureFloor(floor, settings, figures);
  floor.Close();
  std::filesystem::remove_all(profile);
  std::filesystem::remove_all(floorProfile);
  if (!measured) return 1;

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  PrintChannels(figures, settings);
  PrintStarts(starts);
  std::printf("peak memory of the shell process: %ld KiB\n", usage.ru_maxrss);
  std::printf("browser process group, resident at the end: %ld KiB\n", figures.browserRss);
  return figures.floor.is_null() || !figures.rounds.HasRatios() ? 1 : 0;
}
