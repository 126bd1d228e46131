/*
 * Drives a browser through DevTools protocol messages, JSON texts each ended by a NUL byte, over a
 * socket pair. Open starts the process, attaches to its page, installs the binding and then
 * navigates; Run starts a script in that page and answers its posts until a result arrives.
 * Waiting goes through Read, which hands out one message at a time, and messages the current
 * waiter does not want are dropped. The first failure stays in error_ and makes later reads fail
 * at once, until the next Open clears it.
 */
#include "BindingFloorHost.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::bench {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kExitGrace{10000};
// Used both to register the binding and to find it in the page script, so the two stay in step.
constexpr const char* kBinding = "__velmoraFloorPost";

// The page's window.velmora.postMessage(text), mapped onto the binding.
std::string PageScript() {
  // The script keeps the binding in a closure and deletes the global, leaving the page only
  // velmora.postMessage. String(text) is needed because a binding accepts just a string.
  return std::string("(() => {\n  const post = globalThis.") + kBinding +
         ";\n  if (typeof post !== 'function') return;\n  delete globalThis." + kBinding +
         ";\n  const bridge = Object.freeze({ postMessage(text) { post(String(text)); } });\n"
         "  Object.defineProperty(globalThis, 'velmora', { value: bridge, enumerable: false });\n"
         "})();";
}

// A missing key and a value of another type both give an empty string, so callers need only test
// for empty; json's own value() would throw on the wrong type.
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
  // One deadline is shared by the set-up and the load, so time spent on the first is gone for the
  // second.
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
  // The answer is not awaited here, since AwaitAnswer would drop a post that came before it.
  // AnswerThePage skips it, or stops if it is an error.
  Send("Runtime.evaluate", {{"expression", start}}, true);
  json result = AnswerThePage(ask, reply, resultPrefix, Clock::now() + budget);
  // Keeps any more exact reason recorded earlier. A JSON null posted by the page ends up here as
  // well.
  if (result.is_null()) Fail("the measurement did not finish");
  return result;
}

bool BindingFloorHost::LoadPage(const std::string& url, TimePoint until) {
  json answer;
  if (!AwaitAnswer(Send("Page.navigate", {{"url", url}}, true), until, &answer)) return false;
  // A failed navigation still gets a normal answer, with the reason in errorText, so AwaitAnswer
  // alone does not notice it.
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
    // Ids are not compared here: an error answer to the start script or to any reply ends the run.
    if (const auto failure = message.find("error"); failure != message.end()) {
      Fail("the browser refused a command: " + failure->dump());
      return json();
    }
    if (Text(message, "method") != "Runtime.bindingCalled" ||
        Text(message, "sessionId") != sessionId_) {
      continue;
    }
    const std::string payload = Text(message.value("params", json::object()), "payload");
    // The page may ask any number of times, and each ask evaluates the reply once. Payloads that
    // are neither the ask nor a result are ignored.
    if (payload == ask) {
      Send("Runtime.evaluate", {{"expression", reply}}, true);
    } else if (payload.rfind(resultPrefix, 0) == 0) {
      // With the prefix "done:", the payload "done:{"ms":3}" leaves {"ms":3} to parse. Parsing is
      // told not to throw, so bad text comes back as discarded.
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
  // The child's end is closed here whether or not the start worked; while this process held a
  // copy, a browser that exited would not show up as end of file in Read.
  const std::string why = process_.Spawn(commandLine_, fds[1], false);
  ::close(fds[1]);
  if (!why.empty()) {
    ::close(fds[0]);
    return Fail("cannot start " + commandLine_[0] + ": " + why);
  }
  fd_ = fds[0];
  // Bytes left from an earlier browser would otherwise be joined to the first message of this one.
  buffer_.clear();
  // Reads block, but never past the budget.
  const timeval timeout{static_cast<time_t>(budget.count()), 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return true;
}

// Can be called repeatedly: fd_ is reset once closed, and nothing more happens when no process is
// running.
void BindingFloorHost::EndBrowser() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!process_.IsRunning()) return;
  // Asked to end first; what is left after the grace is killed with its group.
  ::kill(process_.Pid(), SIGTERM);
  process_.WaitForExit(kExitGrace);
  process_.KillAndReap();
}

bool BindingFloorHost::SetUpPage(TimePoint until) {
  // The page that exists is reported as created.
  Send("Target.setDiscoverTargets", {{"discover", true}}, false);
  std::string targetId;
  json message;
  while (targetId.empty()) {
    if (!Read(message, until)) return Fail("no page target was reported");
    // The answer to setDiscoverTargets carries no method, so it is passed over here like any
    // unrelated event.
    if (Text(message, "method") != "Target.targetCreated") continue;
    const json info = message.value("params", json::object()).value("targetInfo", json::object());
    if (Text(info, "type") == "page") targetId = Text(info, "targetId");
  }
  json attached;
  // With flatten, the page's messages travel on this same connection and are told apart by their
  // sessionId.
  if (!AwaitAnswer(
          Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, false), until,
          &attached)) {
    return false;
  }
  sessionId_ = Text(attached, "sessionId");
  if (sessionId_.empty()) return Fail("attaching to the page gave no session");
  // These must be in place before LoadPage navigates: the load event needs Page.enable, and the
  // script runs only in documents created after it was added.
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

// Returns the id even when sending failed. The failure is in error_, so the caller's next Read
// returns false and the result needs no check of its own.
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
  // One read can bring several messages, so what is already buffered is used before reading again.
  size_t end = buffer_.find('\0');
  while (end == std::string::npos) {
    if (Clock::now() > until) return Fail("the time budget ran out");
    char chunk[65536];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // The receive timeout shows up as EAGAIN; going round again lets the deadline check decide.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return Fail("the browser closed its pipe");
    // The older bytes are known to hold no NUL, so the search resumes where the new chunk begins.
    const size_t scanned = buffer_.size();
    buffer_.append(chunk, static_cast<size_t>(n));
    end = buffer_.find('\0', scanned);
  }
  message = json::parse(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end),
                        nullptr, false);
  // Removes the message and its NUL: with "{}" first, end is 2 and three bytes go, leaving the
  // start of the next message.
  buffer_.erase(0, end + 1);
  if (message.is_discarded()) return Fail("the browser wrote a message that is not JSON");
  return true;
}

// Events that arrive before the answer are lost, so a caller must not wait for one of them
// afterwards.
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
  // Only the first reason is kept, as later failures usually follow from it. The constant false
  // lets callers write "return Fail(...)".
  if (error_.empty()) error_ = why;
  return false;
}

}  // namespace velmora::bench
