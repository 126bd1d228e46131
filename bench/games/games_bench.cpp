// Our side of the game benchmark, plus the generator of its archive.
//
//   games_bench make-zip ARCHIVE         a deterministic game archive (1,000 files, ~50 MB)
//   games_bench free-port                a loopback port free right now
//   games_bench install URL DATA         "DownloadGame" through PageHost on the
//                                        frame loop, timed to "_downloadCompleted"
//   games_bench dispatch COUNT DATA      COUNT "CheckAvailability" messages on the test double,
//                                        handed over directly, then each through a turn of the loop
//   games_bench bundle ARCHIVE DATA      the archive installed as the web bundle, beside a
//                                        frame loop (or, with --blocking, in one frame)
//
// Measurements print one line of key=value pairs for bench/games/run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "archive/BackgroundUnpack.h"
#include "archive/ZipWriter.h"
#include "core/GameManager.h"
#include "device/RecordingDevice.h"
#include "engine/Log.h"
#include "engine/LogSink.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "server/SimpleHTTPServer.h"
#include "shell/DeepLinkProcessor.h"
#include "shell/PageHost.h"
#include "storage/PreferenceStore.h"
#include "update/BundleInstaller.h"
#include "webview/FakeWebView.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace engine = velmora::engine;
namespace webview = velmora::webview;
namespace fs = std::filesystem;
using namespace velmora;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// xorshift64*: the same archive on every machine and run.
class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// A game's shape: the start page at the top, scripts and data as text
// (deflated), images deflated and sounds stored, as packers commonly do.
int MakeZip(const std::string& path) {
  Prng prng(0x6A3E5001);
  const char* words[] = {"function", "return", "var",  "sprite", "player", "score", "board", "dice",
                         "token",    "move",   "this", "state",  "render", "=",     "{}"};
  size_t unpacked = 0;
  try {
    archive::ZipWriter writer{fs::path(path)};
    auto add = [&](const std::string& name, std::string content, bool stored) {
      unpacked += content.size();
      writer.AddFile(
          name, std::move(content),
          stored ? archive::ZipWriter::Method::Store : archive::ZipWriter::Method::Deflate);
    };
    add("index.html", "<!doctype html><title>game</title><script src=js/t0.js></script>", false);
    // 999 more: 600 text files of ~20 KB, 250 images of ~95 KB, 149 sounds of ~170 KB.
    for (int i = 0; i < 999; ++i) {
      std::string content;
      bool stored = false;
      std::string name;
      if (i < 600) {
        const size_t size = 4000 + prng.Below(32000);
        while (content.size() < size) {
          content += words[prng.Below(std::size(words))];
          content += prng.Below(8) == 0 ? '\n' : ' ';
        }
        name = "js/t" + std::to_string(i) + ".js";
      } else {
        const bool sound = i >= 850;
        const size_t size = sound ? 120000 + prng.Below(100000) : 50000 + prng.Below(90000);
        content.resize(size);
        for (size_t b = 0; b < size; b += 8) {
          const std::uint64_t v = prng.Next();
          std::memcpy(content.data() + b, &v, std::min<size_t>(8, size - b));
        }
        stored = sound;
        name = (sound ? "audio/s" : "img/b") + std::to_string(i) + (sound ? ".ogg" : ".png");
      }
      add(name, std::move(content), stored);
    }
    writer.Finish();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-zip: %s\n", error.what());
    return 1;
  }
  std::printf("files=1000 unpacked_bytes=%zu archive_bytes=%lld\n", unpacked,
              static_cast<long long>(fs::file_size(path)));
  return 0;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  std::printf("%d\n", ntohs(address.sin_port));
  return 0;
}

// Keeps the log quiet: the measured runs must not pay for printing.
class NullSink final : public engine::LogSink {
 public:
  void Write(const engine::LogEntry&) override {}
};

// The shell's side as the dashboard has it: the process-wide state, the
// deep-link receiver, the loopback server over DATA and a web shell
// controller hooked to the test double's page.
struct Shell {
  explicit Shell(const fs::path& data) : runtime(data) {
    engine::Log::SetSink(&quiet);
    velmora::device::DeviceServices::SetCurrent(&device);
    auto& keep = runtime.CreateObject("App");
    keep.AddComponent<core::GameManager>();
    keep.AddComponent<shell::DeepLinkProcessor>();
    server = &keep.AddComponent<server::SimpleHTTPServer>();
    auto& host = runtime.CreateObject("Dashboard");
    manager = &host.AddComponent<shell::PageHost>();
    view = &runtime.CreateObject("WebView").AddComponent<webview::FakeWebView>();
    runtime.Tick(0.0);
    manager->webView = view;
    view->Initialize();
    manager->HookPageEvents();
    origin = "http://" + server->Host + ":" + std::to_string(server->Port);
  }
  ~Shell() {
    velmora::device::DeviceServices::SetCurrent(nullptr);
    engine::Log::SetSink(nullptr);
  }
  void Post(const std::string& type, const std::string& message) {
    view->FakePage().PostMessage(nlohmann::json{{"type", type}, {"message", message}}.dump(),
                                 origin);
  }

  NullSink quiet;
  velmora::device::RecordingDevice device;
  engine::Runtime runtime;
  server::SimpleHTTPServer* server = nullptr;
  shell::PageHost* manager = nullptr;
  webview::FakeWebView* view = nullptr;
  std::string origin;
};

std::string GamePayload(const std::string& type, double version, const std::string& url) {
  return nlohmann::json{{"gameType", type}, {"version", version}, {"zipUrl", url}}.dump();
}

// From the page's "DownloadGame" to its answer, on a frame loop paced as the
// shell's own (fps), posted work run between frames as soon as it arrives;
// the longest stretch of main-thread work, frame or posted, is printed.
int Install(const std::string& url, const fs::path& data, int fps) {
  Shell shell(data);
  const auto& scripts = shell.view->FakePage().Scripts();
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / std::max(fps, 1)));
  const auto t0 = Clock::now();
  shell.Post("DownloadGame", GamePayload("ludo", 2.0, url));
  auto last = t0;
  auto next = t0;
  unsigned long long frames = 0;
  double longestFrame = 0;
  const auto deadline = t0 + std::chrono::seconds(120);
  while (shell.manager->GameFlow().IsBusy() && Clock::now() < deadline) {
    const auto now = Clock::now();
    shell.runtime.Tick(std::min(Seconds(last, now), 1.0 / 3.0));
    last = now;
    ++frames;
    const auto after = Clock::now();
    longestFrame = std::max(longestFrame, Seconds(now, after));
    next += period;
    if (next < after) next = after;
    // As the shell's clock waits: work posted meanwhile runs at once, between frames.
    while (shell.manager->GameFlow().IsBusy() && shell.runtime.WaitForPostedWork(next)) {
      const auto from = Clock::now();
      shell.runtime.RunPostedBetweenFrames(Seconds(last, from));
      longestFrame = std::max(longestFrame, Seconds(from, Clock::now()));
    }
  }
  const auto t1 = Clock::now();
  const std::string answer = scripts.empty() ? "" : scripts.back();
  const bool ok = answer.starts_with("_downloadCompleted(");
  std::printf("ok=%d seconds=%.4f frames=%llu longest_frame_ms=%.2f answer=\"%s\"\n", ok ? 1 : 0,
              Seconds(t0, t1), frames, longestFrame * 1e3, answer.c_str());
  return ok ? 0 : 1;
}

// Decode plus answer per message: every "CheckAvailability" checks the kept
// installed list against its file, as the shell does, and runs its script call.
int Dispatch(int count, const fs::path& data) {
  Shell shell(data);
  std::vector<backend::Game> installed;
  for (int i = 0; i < 4; ++i) {
    backend::Game game;
    game.gameType = "game" + std::to_string(i);
    game.version = 1.5f;
    installed.push_back(game);
  }
  storage::PreferenceStore::SetGames(installed);
  auto& page = shell.view->FakePage();
  const std::string hit = GamePayload("game3", 1.5, "");
  const std::string miss = GamePayload("ludo", 2.0, "");
  // Warm up once, then time whole messages.
  for (int i = 0; i < 100; ++i) shell.Post("CheckAvailability", i % 2 ? hit : miss);
  page.ClearScripts();
  const std::string hitText =
      nlohmann::json{{"type", "CheckAvailability"}, {"message", hit}}.dump();
  const std::string missText =
      nlohmann::json{{"type", "CheckAvailability"}, {"message", miss}}.dump();
  // Direct: the view's message handed to the host at once, no turn of the loop.
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) page.PostMessage(i % 2 ? hitText : missText, shell.origin);
  const auto t1 = Clock::now();
  bool ok = static_cast<int>(page.Scripts().size()) == count && !shell.manager->GameFlow().IsBusy();
  // Through the loop, as a message from the pipe reader arrives: posted, then
  // one turn of posted work between frames per message, as the real clock runs
  // it. Only the turn is timed (the posting is the reader's).
  page.ClearScripts();
  Clock::duration turns{};
  for (int i = 0; i < count; ++i) {
    const std::string& text = i % 2 ? hitText : missText;
    shell.runtime.Post([&page, &text, &shell] { page.PostMessage(text, shell.origin); });
    const auto from = Clock::now();
    shell.runtime.RunPostedBetweenFrames(0);
    turns += Clock::now() - from;
  }
  ok =
      ok && static_cast<int>(page.Scripts().size()) == count && !shell.manager->GameFlow().IsBusy();
  const double loop = std::chrono::duration<double>(turns).count();
  // The floor beside it: the one system call a turn makes, a poll of an
  // inotify queue with nothing in it, on this machine.
  const int queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(queue, data.c_str(), IN_MODIFY);
  const auto p0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    pollfd entry{queue, POLLIN, 0};
    ::poll(&entry, 1, 0);
  }
  const auto p1 = Clock::now();
  ::close(queue);
  std::printf(
      "ok=%d messages=%d seconds=%.4f per_message_us=%.2f loop_per_message_us=%.2f "
      "poll_us=%.2f\n",
      ok ? 1 : 0, count, Seconds(t0, t1), Seconds(t0, t1) * 1e6 / count, loop * 1e6 / count,
      Seconds(p0, p1) * 1e6 / count);
  return ok ? 0 : 1;
}

// The archive installed as the web bundle into DATA over two earlier ones:
// beside a frame loop paced
// at fps as the splash installs it, the longest frame printed; or, blocking,
// the whole install in the one frame that runs it, as before it moved off the
// main thread.
int Bundle(const fs::path& archive, const fs::path& data, int fps, bool blocking) {
  NullSink quiet;
  engine::Log::SetSink(&quiet);
  engine::Runtime runtime(data);
  update::BundleInstaller installer(data);
  // Two bundles before it, as an update finds them: the one in place and the
  // kept generation before it, which this install gives up.
  for (const char* version : {"0.8", "0.9"}) {
    if (!installer.Install(archive, version)) {
      std::fprintf(stderr, "bundle: the bundle %s did not install\n", version);
      return 1;
    }
  }
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / std::max(fps, 1)));
  archive::BackgroundUnpack worker;
  bool done = false;
  engine::Result outcome;
  const auto t0 = Clock::now();
  auto last = t0;
  auto next = t0;
  unsigned long long frames = 0;
  double longestFrame = 0;
  bool started = false;
  const auto deadline = t0 + std::chrono::seconds(120);
  while (!done && Clock::now() < deadline) {
    const auto now = Clock::now();
    runtime.Tick(std::min(Seconds(last, now), 1.0 / 3.0));
    if (!started) {
      started = true;
      if (blocking) {
        outcome = installer.Install(archive, "1.0");
        done = true;
      } else {
        installer.InstallInBackground(worker, runtime, archive, "1.0",
                                      [&](const engine::Result& result) {
                                        outcome = result;
                                        done = true;
                                      });
      }
    }
    last = now;
    ++frames;
    const auto after = Clock::now();
    longestFrame = std::max(longestFrame, Seconds(now, after));
    next += period;
    if (next < after) next = after;
    while (!done && runtime.WaitForPostedWork(next)) {
      const auto from = Clock::now();
      runtime.RunPostedBetweenFrames(Seconds(last, from));
      longestFrame = std::max(longestFrame, Seconds(from, Clock::now()));
    }
  }
  const auto t1 = Clock::now();
  engine::Log::SetSink(nullptr);
  std::printf("ok=%d seconds=%.4f frames=%llu longest_frame_ms=%.2f outcome=\"%s\"\n",
              outcome.Ok() ? 1 : 0, Seconds(t0, t1), frames, longestFrame * 1e3,
              outcome.Describe().c_str());
  return outcome.Ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Our side of the game benchmark"};
  app.require_subcommand(1);
  std::string archive, url, data;
  int fps = 90, count = 10000;
  int rc = 0;
  auto* makeZip = app.add_subcommand("make-zip", "Writes the generated archive");
  makeZip->add_option("archive", archive)->required();
  makeZip->callback([&] { rc = MakeZip(archive); });
  app.add_subcommand("free-port", "Prints a free loopback port")->callback([&] {
    rc = FreePort();
  });
  auto* install = app.add_subcommand("install", "DownloadGame through the web shell");
  install->add_option("url", url)->required();
  install->add_option("data", data)->required();
  install->add_option("--fps", fps, "frame rate of the loop");
  install->callback([&] { rc = Install(url, data, fps); });
  auto* dispatch = app.add_subcommand("dispatch", "CheckAvailability messages on the test double");
  dispatch->add_option("count", count)->required();
  dispatch->add_option("data", data)->required();
  dispatch->callback([&] { rc = Dispatch(count, data); });
  bool blocking = false;
  auto* bundle = app.add_subcommand("bundle", "The archive installed as the web bundle");
  bundle->add_option("archive", archive)->required();
  bundle->add_option("data", data)->required();
  bundle->add_option("--fps", fps, "frame rate of the loop");
  bundle->add_flag("--blocking", blocking, "the install in one frame, on the main thread");
  bundle->callback([&] { rc = Bundle(archive, data, fps, blocking); });
  CLI11_PARSE(app, argc, argv);
  return rc;
}
