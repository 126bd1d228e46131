// Measures the Chromium web view's page bridge: round trips page ->
// window.velmora.postMessage -> shell -> RunScript reply -> page, messages per
// second one way, time from posix_spawn to the first page's load, and the
// shell's peak memory; beside them the same round trips and one-way stream
// through a plain WebSocket echo server on loopback, from the same page in the
// same browser; and the binding floor, the same round trips through a minimal
// host of its own (BindingFloorHost) driving a browser with the same flags.
// Round trips are timed in the page (cross-origin isolated, so its clock is
// fine-grained). Prints figures, asserts nothing.
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BindingFloorHost.h"
#include "CLI/CLI.hpp"
#include "PeerServer.h"
#include "engine/FrameHookHandle.h"
#include "engine/RealClock.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "support/ProcessTable.h"
#include "webview/ChromiumCommandLine.h"
#include "webview/ChromiumWebView.h"
#include "webview/DevToolsPipe.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace velmora;

constexpr int kFrameRate = 90;  // the shell's frame rate
constexpr double kFrameStep = 1.0 / kFrameRate;

// Frames back to back: the web view's own cost, not the frame pacing.
bool RunUntil(engine::Runtime& runtime, const std::function<bool()>& done, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    runtime.Tick(kFrameStep);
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
  nlohmann::json bridge, paced, bridgeOneWay, socket;
  nlohmann::json floor;    // the same trips through the minimal host
  std::string floorError;  // why the floor was not measured
  long received = 0;       // one-way messages the shell counted
  long browserRss = 0;     // KiB, the browser's process group at the end
};

struct Settings {
  int roundTrips = 10000;
  int oneWay = 50000;
  int pacedTrips = 500;
  int spawns = 5;
  int readerMessages = 100000;
  int readerRounds = 5;
  bool readerOnly = false;
  std::string executable = "/usr/lib/chromium/chromium";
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

// The bridge and the socket, one browser, one page. False when the page did
// not load or a measurement did not finish.
bool MeasureChannels(engine::Runtime& runtime, const webview::ChromiumWebViewOptions& options,
                     const std::string& url, const Settings& settings, Figures& figures) {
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
  const double budget = 300;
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
  page.RunScript("bridgeRoundTrips(" + std::to_string(settings.pacedTrips) + ", 'paced')");
  RunInTheShellsLoop(
      runtime, [&] { return !figures.paced.is_null(); }, budget);
  figures.browserRss = BrowserTreeRssKiB(view.BrowserProcessId());
  view.Close();
  if (figures.bridge.is_null() || figures.socket.is_null() || figures.bridgeOneWay.is_null()) {
    std::fprintf(stderr, "a measurement did not finish\n");
    return false;
  }
  return true;
}

// The floor: the same page and trips through a minimal host of its own,
// started with the command line the shell's web view builds from `options`.
void MeasureFloor(const webview::ChromiumWebViewOptions& options, const std::string& url,
                  const Settings& settings, Figures& figures) {
  bench::BindingFloorHost host(webview::ChromiumCommandLine::Build(
      options, webview::ChromiumCommandLine::CurrentEnvironment()));
  figures.floor =
      host.Measure(url, "bridgeRoundTrips(" + std::to_string(settings.roundTrips) + ", 'floor')",
                   "rt", "reply()", "result floor ", std::chrono::seconds(300));
  figures.floorError = host.Error();
}

// --- the pipe reader's own cost, without a browser ---

// What the browser writes for one bridge round trip: the page's message as the
// binding's event on its session, and the answer to the shell's reply script.
std::vector<std::string> BridgeTraffic(int messages) {
  const std::string session = "5F0C2D9A1B3E4D6F8A7C9B0E1D2F3A4B";
  const std::string envelope = nlohmann::json{
      {"type", "CheckAvailability"},
      {"message",
       nlohmann::json{
           {"gameType", "ludo"}, {"version", 2.5}, {"zipUrl", "https://example.invalid/ludo.zip"}}
           .dump()}}.dump();
  std::vector<std::string> traffic;
  traffic.reserve(static_cast<size_t>(messages));
  for (int i = 0; traffic.size() < static_cast<size_t>(messages); ++i) {
    traffic.push_back(nlohmann::json{
        {"method", "Runtime.bindingCalled"},
        {"params",
         {{"name", "velmoraPostMessage"}, {"payload", envelope}, {"executionContextId", 3}}},
        {"sessionId",
         session}}.dump());
    traffic.push_back(nlohmann::json{
        {"id", 1000 + i}, {"result", {{"result", {{"type", "undefined"}}}}}, {"sessionId", session}}
                          .dump());
  }
  traffic.resize(static_cast<size_t>(messages));
  return traffic;
}

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of the pipe's reader thread for the whole traffic: reading,
// splitting, parsing and handing each batch over.
double ReaderCpuSeconds(const std::vector<std::string>& traffic) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  std::mutex mutex;
  std::condition_variable done;
  size_t received = 0;
  double cpu = 0;
  std::vector<std::vector<nlohmann::json>> handed;  // freed on this thread, as the shell does
  webview::DevToolsPipe pipe;
  pipe.Start(
      fds[0],
      [&](std::vector<nlohmann::json> messages) {
        std::lock_guard lock(mutex);
        received += messages.size();
        handed.push_back(std::move(messages));
        cpu = ThreadCpuSeconds();
        done.notify_one();
      },
      [] {});
  std::string bytes;
  for (const std::string& message : traffic) bytes.append(message).push_back('\0');
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
    std::lock_guard lock(mutex);
    handed.clear();
  }
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return received >= traffic.size(); });
  }
  pipe.Close();
  ::close(fds[1]);
  return cpu;
}

// CPU seconds of this thread to parse each message into a whole tree.
double WholeTreeCpuSeconds(const std::vector<std::string>& traffic) {
  const double start = ThreadCpuSeconds();
  size_t members = 0;
  for (const std::string& message : traffic) members += nlohmann::json::parse(message).size();
  const double spent = ThreadCpuSeconds() - start;
  return members > 0 ? spent : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void MeasureReader(const Settings& settings) {
  const std::vector<std::string> traffic = BridgeTraffic(settings.readerMessages);
  size_t bytes = 0;
  for (const std::string& message : traffic) bytes += message.size();
  std::vector<double> reader, whole, ratio;
  for (int round = 0; round < settings.readerRounds; ++round) {
    // Alternating which goes first, so the machine's load falls on both alike.
    double ours = 0, tree = 0;
    if (round % 2 == 0) {
      ours = ReaderCpuSeconds(traffic);
      tree = WholeTreeCpuSeconds(traffic);
    } else {
      tree = WholeTreeCpuSeconds(traffic);
      ours = ReaderCpuSeconds(traffic);
    }
    const double n = static_cast<double>(traffic.size());
    reader.push_back(ours * 1e6 / n);
    whole.push_back(tree * 1e6 / n);
    ratio.push_back(ours / tree);
  }
  std::printf("pipe reader, %zu messages (binding events and answers, %zu bytes each on average)\n",
              traffic.size(), bytes / traffic.size());
  std::printf("  CPU per message, median of %d rounds (us)\n", settings.readerRounds);
  std::printf("  reader thread (read, split, parse, hand over)  %7.3f\n", Median(reader));
  std::printf("  whole-tree parse alone (nlohmann)              %7.3f\n", Median(whole));
  std::printf("  reader / whole-tree parse, median of rounds    %7.2f\n", Median(ratio));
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
  if (!figures.paced.is_null()) {
    std::printf("  bridge in the shell's loop (real clock, %d fps), %d messages\n", kFrameRate,
                settings.pacedTrips);
    std::printf("                                  %7.3f %7.3f\n", ms(figures.paced, "median"),
                ms(figures.paced, "p99"));
    std::printf("  shell's loop / back to back     %7.2f %7.2f\n",
                ms(figures.paced, "median") / ms(figures.bridge, "median"),
                ms(figures.paced, "p99") / ms(figures.bridge, "p99"));
    std::printf("  shell's loop / peer             %7.2f %7.2f\n",
                ms(figures.paced, "median") / ms(figures.socket, "median"),
                ms(figures.paced, "p99") / ms(figures.socket, "p99"));
    if (floor) {
      std::printf("  shell's loop / floor            %7.2f %7.2f\n",
                  ms(figures.paced, "median") / ms(figures.floor, "median"),
                  ms(figures.paced, "p99") / ms(figures.floor, "p99"));
    }
  }
  std::printf("one way, %d messages (per second)\n", settings.oneWay);
  std::printf("  bridge                          %9.0f  (shell counted %ld)\n",
              ms(figures.bridgeOneWay, "perSecond"), figures.received);
  std::printf("  WebSocket peer                  %9.0f\n", ms(figures.socket, "perSecond"));
  std::printf("  bridge / peer                   %9.2f\n",
              ms(figures.bridgeOneWay, "perSecond") / ms(figures.socket, "perSecond"));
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
                 "round trips at the shell's frame rate");
  app.add_option("--spawns", settings.spawns, "browser starts timed (the first on a new profile)");
  app.add_option("--browser", settings.executable, "the browser executable");
  app.add_option("--reader-messages", settings.readerMessages,
                 "messages through the pipe reader alone");
  app.add_option("--reader-rounds", settings.readerRounds, "rounds of the pipe reader figure");
  app.add_flag("--reader-only", settings.readerOnly, "only the pipe reader figure");
  CLI11_PARSE(app, argc, argv);

  MeasureReader(settings);
  if (settings.readerOnly) return 0;

  bench::PeerServer peer;
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/bench.html";
  const auto profile =
      std::filesystem::temp_directory_path() / ("webview-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(profile);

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
  Figures figures;
  const bool measured = MeasureChannels(runtime, options, url, settings, figures);
  // The shell's browser has ended, so the floor's reuses its profile and flags.
  if (measured) MeasureFloor(options, url, settings, figures);
  std::filesystem::remove_all(profile);
  if (!measured) return 1;

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  PrintChannels(figures, settings);
  PrintStarts(starts);
  std::printf("peak memory of the shell process: %ld KiB\n", usage.ru_maxrss);
  std::printf("browser process group, resident at the end: %ld KiB\n", figures.browserRss);
  return figures.floor.is_null() ? 1 : 0;
}
