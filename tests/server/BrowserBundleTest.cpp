/*
 * Runs a real headless Chromium against the server and judges the bundle by the document the
 * browser ends with. Each test writes a bundle into a temporary folder, starts a server on the
 * folder above it, and passes the page's address to a helper that spawns the browser, waits for it
 * and returns its dumped DOM. In the first test the page's own script does the checking and leaves
 * its verdicts as list items, which the C++ side then searches for. The second test dumps the same
 * address twice with one browser profile, replacing the files in between.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/SimpleHTTPServer.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

// POSIX leaves the declaration of this variable to the program; it hands the test's own
// environment to the spawned browser.
extern char** environ;

namespace velmora::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Chromium on this machine, as the setup script installs it.
std::optional<fs::path> FindChromium() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The last entry has no colon after it, so its end is the length of the string and the next
  // start lies one past it, which ends the loop. For "/a:/b" the entries start at 0 and 3, and 6
  // is beyond the length 5. An empty entry yields the bare name, meaning the current directory, as
  // PATH lookup has it.
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "chromium";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Runs headless Chromium on `url` and returns the document it ended with.
// Chromium and its helpers run in a process group of their own, ended by
// its id if they outlive the patience.
std::string DumpDom(const fs::path& chromium, const std::string& url, const fs::path& scratch) {
  const fs::path out = scratch / "dom.html";
  const fs::path err = scratch / "chromium.log";
  std::vector<std::string> arguments{
      chromium.string(), "--headless", "--disable-gpu", "--no-first-run",
      "--no-default-browser-check", "--disable-extensions", "--disable-sync",
      "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
      "--disable-domain-reliability", "--disable-client-side-phishing-detection",
      "--metrics-recording-only",
      // Nothing but the loopback server is ever reached.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--user-data-dir=" + (scratch / "profile").string(),
      // Gives the page's fetches and module loads time to settle before the dump.
      "--virtual-time-budget=15000", "--dump-dom"};
  // Chromium refuses to start as root with its sandbox on. The switch goes in after element 0,
  // which must stay the program's path.
  if (::geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
  arguments.push_back(url);
  std::vector<char*> argv;
  // The pointers lead into the strings of the vector above, so that vector must be complete before
  // this loop and stay unchanged until the spawn. The null pointer added afterwards ends the list
  // as exec requires.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, which is what lets the later kill
  // address the whole group as -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be the path found earlier. It
  // returns an error number rather than setting errno, and on failure there is no child to wait
  // for.
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return {};

  // This is real time, on the steady clock so that a change of the system clock cannot stretch or
  // shorten it. The 15000 ms given to the browser are virtual time and do not bound how long the
  // process takes.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG the call returns 0 while the browser still runs and its pid once it has ended,
    // which also reaps it.
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(20ms);
  }
  // Its helpers go with it.
  ::kill(-pid, SIGKILL);
  // Reached with the browser unreaped only after the deadline; the kill above has just ended it,
  // so this blocking wait is short and leaves no zombie.
  if (!ended) ::waitpid(pid, &status, 0);
  const std::string dom = velmora::testing::ReadFileText(out);
  // An empty dump fails the calling test here, with the browser's error output as the explanation;
  // the caller still gets the empty string and goes on to its own expectations.
  if (dom.empty())
    ADD_FAILURE() << "Chromium wrote no document:\n" << velmora::testing::ReadFileText(err);
  return dom;
}

// A minimal WebAssembly module exporting add(i32, i32) -> i32.
const unsigned char kAddWasm[] = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,                    // magic, version
    0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,              // type (i32, i32) -> i32
    0x03, 0x02, 0x01, 0x00,                                            // one function of it
    0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00,              // export "add"
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,  // local.get 0 1, i32.add
};

// The page checks each resource as a game of today's tool chains loads it
// and writes one line per check into the document.
constexpr char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bundle</title>
<script type="module" src="main.js"></script></head>
<body><ul id="results"></ul></body></html>
)";

// Each check body gives true on success or else a text saying what it saw, hence the "condition ||
// detail" form; a thrown error is turned into a failed line too. One failing check therefore does
// not stop the others, and the closing paragraph appears once all have settled. The range check
// asks for bytes 4 to 11 of a file of repeated digits, which are the eight characters "45678901".
constexpr char kMain[] = R"(import { answer } from "./lib/answer.mjs";
const results = document.getElementById("results");
function report(name, ok, detail) {
  const item = document.createElement("li");
  item.textContent = name + (ok ? " ok" : " failed: " + detail);
  results.appendChild(item);
}
async function check(name, body) {
  try {
    const detail = await body();
    report(name, detail === true, detail);
  } catch (error) {
    report(name, false, String(error));
  }
}
await Promise.all([
  check("module", async () => answer === 42 || "answer is " + answer),
  check("wasm", async () => {
    const { instance } = await WebAssembly.instantiateStreaming(fetch("add.wasm"));
    return instance.exports.add(40, 2) === 42 || "add gave " + instance.exports.add(40, 2);
  }),
  check("svg", () => new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image.naturalWidth === 12 || "width " + image.naturalWidth);
    image.onerror = () => resolve("image did not load");
    image.src = "images/logo.svg";
    document.body.appendChild(image);
  })),
  check("range", async () => {
    const response = await fetch("media/clip.mp4", { headers: { Range: "bytes=4-11" } });
    const text = await response.text();
    return (response.status === 206 &&
            response.headers.get("Content-Range") === "bytes 4-11/32" &&
            response.headers.get("Content-Type") === "video/mp4" && text === "45678901") ||
           response.status + " " + response.headers.get("Content-Range") + " " + text;
  }),
  check("space", async () => {
    const response = await fetch("data/level one.json");
    const data = await response.json();
    return data.level === 1 || response.status + " " + JSON.stringify(data);
  }),
  check("unicode", async () => {
    const response = await fetch("data/menü.txt");
    const text = await response.text();
    return text === "grüße\n" || response.status + " " + text;
  }),
  check("folder", async () => {
    const response = await fetch("nested");
    const text = await response.text();
    return (response.redirected && response.url.endsWith("/build/nested/") &&
            text.includes("nested index")) || response.status + " " + response.url;
  }),
]);
const done = document.createElement("p");
done.id = "done";
done.textContent = "all checks finished";
document.body.appendChild(done);
)";

// The names and contents written here are tied to the checks in the page's script: changing a file
// means changing the check that reads it.
TEST(BrowserBundleTest, HeadlessChromiumLoadsEveryResourceOfABundle) {
  const std::optional<fs::path> chromium = FindChromium();
  // Not skipped: the setup script installs Chromium wherever the tests run.
  ASSERT_TRUE(chromium.has_value()) << "chromium is not installed; run scripts/setup";

  velmora::testing::LogCapture log;
  velmora::testing::TempDir folder;
  const fs::path data = folder.Path() / "data";
  const fs::path build = data / "build";
  // Parent folders are made on demand. The stream is a temporary, so the file is flushed and
  // closed by the end of the statement.
  const auto write = [&](const fs::path& relative, std::string_view content) {
    fs::create_directories((build / relative).parent_path());
    std::ofstream(build / relative, std::ios::binary) << content;
  };
  write("index.html", kPage);
  write("main.js", kMain);
  write("lib/answer.mjs", "export const answer = 42;\n");
  // The length is given explicitly because the module contains zero bytes, at which a plain C
  // string would end.
  write("add.wasm", std::string_view(reinterpret_cast<const char*>(kAddWasm), sizeof kAddWasm));
  write("images/logo.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8">)"
                           R"(<rect width="12" height="8" fill="#2a6"/></svg>)");
  // 32 bytes long, the total that the script expects after the slash in Content-Range.
  write("media/clip.mp4", "01234567890123456789012345678901");
  write("data/level one.json", R"({"level": 1})");
  write("data/menü.txt", "grüße\n");
  write("nested/index.html", "<p>nested index</p>");

  HttpServerOptions options;
  options.pathOutput = nullptr;
  SimpleHTTPServer server(data.string() + "/", options);
  ASSERT_GT(server.Port, 0);
  const std::string url =
      "http://" + server.Host + ":" + std::to_string(server.Port) + "/build/index.html";
  const std::string dom = DumpDom(*chromium, url, folder.Path());

  // The script is loaded from its own file, so its source is not part of the dump; this text is
  // there only if the script ran to its end.
  EXPECT_NE(dom.find("all checks finished"), std::string::npos) << dom;
  for (const char* check : {"module", "wasm", "svg", "range", "space", "unicode", "folder"})
    EXPECT_NE(dom.find(std::string("<li>") + check + " ok</li>"), std::string::npos)
        << check << " in:\n"
        << dom;
  // For the same reason the word can come only from a failed check's line, not from the script's
  // source.
  EXPECT_EQ(dom.find("failed"), std::string::npos) << dom;
}

// Both dumps use the same scratch folder and so the same profile, which lets the second browser
// find whatever the first one cached. The server keeps running throughout.
TEST(BrowserBundleTest, ABundleReplacedBetweenTwoStartsShowsItsNewFilesFromTheKeptProfile) {
  const std::optional<fs::path> chromium = FindChromium();
  ASSERT_TRUE(chromium.has_value()) << "chromium is not installed; run scripts/setup";

  velmora::testing::LogCapture log;
  velmora::testing::TempDir folder;
  const fs::path build = folder.Path() / "data" / "build";
  fs::create_directories(build);
  // As the installer does: the new file is renamed over the old one.
  const auto install = [&](const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the rename below moves a
    // complete file.
    std::ofstream(build / (name + ".new"), std::ios::binary) << content;
    fs::rename(build / (name + ".new"), build / name);
  };
  // The version stands in the page and in the script separately, so a fresh page with a stale
  // script is noticed.
  const auto bundle = [&](const std::string& version) {
    install("index.html", "<!DOCTYPE html><p id=\"page\">page " + version +
                              "</p><script src=\"main.js\"></script>");
    install("main.js",
            "document.body.insertAdjacentHTML('beforeend', '<p>script " + version + "</p>');");
  };
  bundle("1.0");
  // Installed a month ago: a browser that guesses freshness from the age of
  // a file would keep this one for days.
  const auto monthAgo = fs::last_write_time(build / "index.html") - std::chrono::hours(24 * 30);
  // With the common rule of a tenth of the age, 30 days would count as fresh for three days. The
  // second bundle is not backdated.
  for (const char* name : {"index.html", "main.js"}) fs::last_write_time(build / name, monthAgo);

  HttpServerOptions options;
  options.pathOutput = nullptr;
  SimpleHTTPServer server((folder.Path() / "data").string() + "/", options);
  ASSERT_GT(server.Port, 0);
  const std::string url =
      "http://" + server.Host + ":" + std::to_string(server.Port) + "/build/index.html";
  const std::string before = DumpDom(*chromium, url, folder.Path());
  EXPECT_NE(before.find("page 1.0"), std::string::npos) << before;
  EXPECT_NE(before.find("script 1.0"), std::string::npos) << before;

  bundle("2.0");
  // The output file is truncated at each spawn, so the first run's document cannot be mistaken for
  // this one.
  const std::string after = DumpDom(*chromium, url, folder.Path());
  EXPECT_NE(after.find("page 2.0"), std::string::npos) << after;
  EXPECT_NE(after.find("script 2.0"), std::string::npos) << after;
}

}  // namespace
}  // namespace velmora::server
