#include "BindingFloorHost.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace velmora::bench {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kBrowserReadFd = 3;
constexpr int kBrowserWriteFd = 4;
constexpr int kFirstClosedFd = 5;
constexpr std::chrono::seconds kExitGrace{10};
constexpr const char* kBinding = "__velmoraFloorPost";

// The page's window.velmora.postMessage(text), mapped onto the binding.
std::string PageScript() {
  return std::string("(() => {\n  const post = globalThis.") + kBinding +
         ";\n  if (typeof post !== 'function') return;\n  delete globalThis." + kBinding +
         ";\n  const bridge = Object.freeze({ postMessage(text) { post(String(text)); } });\n"
         "  Object.defineProperty(globalThis, 'velmora', { value: bridge, enumerable: false });\n"
         "})();";
}

std::string Text(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

BindingFloorHost::BindingFloorHost(std::vector<std::string> commandLine)
    : commandLine_(std::move(commandLine)) {}

BindingFloorHost::~BindingFloorHost() { EndBrowser(); }

bool BindingFloorHost::Open(const std::string& url, std::chrono::seconds budget) {
  EndBrowser();
  error_.clear();
  const TimePoint until = Clock::now() + budget;
  if (Spawn(budget) && SetUpPage(until) && LoadPage(url, until)) return true;
  EndBrowser();
  return false;
}

json BindingFloorHost::Run(const std::string& start, const std::string& ask,
                           const std::string& reply, const std::string& resultPrefix,
                           std::chrono::seconds budget) {
  if (!IsOpen()) {
    Fail("the floor's page is not open");
    return json();
  }
  Send("Runtime.evaluate", {{"expression", start}}, true);
  json result = AnswerThePage(ask, reply, resultPrefix, Clock::now() + budget);
  if (result.is_null()) Fail("the measurement did not finish");
  return result;
}

bool BindingFloorHost::LoadPage(const std::string& url, TimePoint until) {
  json answer;
  if (!AwaitAnswer(Send("Page.navigate", {{"url", url}}, true), until, &answer)) return false;
  if (!Text(answer, "errorText").empty()) {
    return Fail("the page did not load: " + Text(answer, "errorText"));
  }
  // The answer comes once the new document is committed, so the next load is its.
  json message;
  while (Read(message, until)) {
    if (Text(message, "method") == "Page.loadEventFired" &&
        Text(message, "sessionId") == sessionId_) {
      return true;
    }
  }
  return false;
}

json BindingFloorHost::AnswerThePage(const std::string& ask, const std::string& reply,
                                     const std::string& resultPrefix, TimePoint until) {
  json message;
  while (Read(message, until)) {
    if (const auto failure = message.find("error"); failure != message.end()) {
      Fail("the browser refused a command: " + failure->dump());
      return json();
    }
    if (Text(message, "method") != "Runtime.bindingCalled" ||
        Text(message, "sessionId") != sessionId_) {
      continue;
    }
    const std::string payload = Text(message.value("params", json::object()), "payload");
    if (payload == ask) {
      Send("Runtime.evaluate", {{"expression", reply}}, true);
    } else if (payload.rfind(resultPrefix, 0) == 0) {
      json result = json::parse(payload.substr(resultPrefix.size()), nullptr, false);
      if (!result.is_discarded()) return result;
      Fail("the page's result is not JSON");
      return json();
    }
  }
  return json();
}

bool BindingFloorHost::Spawn(std::chrono::seconds budget) {
  if (commandLine_.empty()) return Fail("no browser executable");
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return Fail(std::string("socketpair: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kBrowserReadFd);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kBrowserWriteFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstClosedFd);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A group of its own, so that helpers left behind can be ended with it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const auto& arg : commandLine_) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return Fail("cannot start " + commandLine_[0] + ": " + std::strerror(spawned));
  }
  pid_ = pid;
  fd_ = fds[0];
  buffer_.clear();
  // Reads block, but never past the budget.
  const timeval timeout{static_cast<time_t>(budget.count()), 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return true;
}

void BindingFloorHost::EndBrowser() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto until = Clock::now() + kExitGrace;
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (reaped == 0) {
    // Still unreaped, so its pid still names its group.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = 0;
}

bool BindingFloorHost::SetUpPage(TimePoint until) {
  // The page that exists is reported as created.
  Send("Target.setDiscoverTargets", {{"discover", true}}, false);
  std::string targetId;
  json message;
  while (targetId.empty()) {
    if (!Read(message, until)) return Fail("no page target was reported");
    if (Text(message, "method") != "Target.targetCreated") continue;
    const json info = message.value("params", json::object()).value("targetInfo", json::object());
    if (Text(info, "type") == "page") targetId = Text(info, "targetId");
  }
  json attached;
  if (!AwaitAnswer(
          Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, false), until,
          &attached)) {
    return false;
  }
  sessionId_ = Text(attached, "sessionId");
  if (sessionId_.empty()) return Fail("attaching to the page gave no session");
  const std::pair<const char*, json> steps[] = {
      {"Page.enable", json::object()},
      {"Runtime.enable", json::object()},
      {"Runtime.addBinding", {{"name", kBinding}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", PageScript()}}},
  };
  for (const auto& [method, params] : steps) {
    if (!AwaitAnswer(Send(method, params, true), until)) return false;
  }
  return true;
}

int BindingFloorHost::Send(const std::string& method, const json& params, bool onSession) {
  const int id = nextId_++;
  json command = {{"id", id}, {"method", method}, {"params", params}};
  if (onSession) command["sessionId"] = sessionId_;
  std::string bytes = command.dump();
  bytes.push_back('\0');
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(std::string("the pipe to the browser broke: ") + std::strerror(errno));
      break;
    }
    sent += static_cast<size_t>(n);
  }
  return id;
}

bool BindingFloorHost::Read(json& message, TimePoint until) {
  if (!error_.empty()) return false;
  size_t end = buffer_.find('\0');
  while (end == std::string::npos) {
    if (Clock::now() > until) return Fail("the time budget ran out");
    char chunk[65536];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return Fail("the browser closed its pipe");
    const size_t scanned = buffer_.size();
    buffer_.append(chunk, static_cast<size_t>(n));
    end = buffer_.find('\0', scanned);
  }
  message = json::parse(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end),
                        nullptr, false);
  buffer_.erase(0, end + 1);
  if (message.is_discarded()) return Fail("the browser wrote a message that is not JSON");
  return true;
}

bool BindingFloorHost::AwaitAnswer(int id, TimePoint until, json* result) {
  json message;
  while (Read(message, until)) {
    const auto found = message.find("id");
    if (found == message.end() || !found->is_number_integer() || found->get<int>() != id) continue;
    if (const auto failure = message.find("error"); failure != message.end()) {
      return Fail("the browser refused a command: " + failure->dump());
    }
    if (result != nullptr) *result = message.value("result", json::object());
    return true;
  }
  return false;
}

bool BindingFloorHost::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  return false;
}

}  // namespace velmora::bench
