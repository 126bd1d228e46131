#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "webview/ChromiumProcess.h"

namespace velmora::bench {

// The floor under the shell's page bridge: a host of its own that starts the
// browser with a given command line over the pipe on fds 3 and 4 and answers
// each binding call of the page with a script, on one thread with blocking
// reads, nothing else in between. The page gets window.velmora.postMessage
// mapped onto the binding, as in the shell.
class BindingFloorHost {
 public:
  // `commandLine` is the browser's argv (argv[0] first), with
  // --remote-debugging-pipe among its switches.
  explicit BindingFloorHost(std::vector<std::string> commandLine);
  // Ends the browser still running.
  ~BindingFloorHost();
  BindingFloorHost(const BindingFloorHost&) = delete;
  BindingFloorHost& operator=(const BindingFloorHost&) = delete;

  // Starts the browser and loads `url`; false (Error() says why) when a step
  // failed or `budget` ran out. The browser stays open until Close().
  bool Open(const std::string& url, std::chrono::seconds budget);
  // Evaluates `start` in the open page and answers each page message `ask`
  // with `reply` until the page posts a message that begins with
  // `resultPrefix`; answers what follows the prefix, parsed, or null (Error()
  // says why) when the page is not open, any step failed or `budget` ran out.
  nlohmann::json Run(const std::string& start, const std::string& ask, const std::string& reply,
                     const std::string& resultPrefix, std::chrono::seconds budget);
  bool IsOpen() const { return process_.IsRunning() && error_.empty(); }
  // Ends the browser by its pid, if it runs.
  void Close() { EndBrowser(); }
  const std::string& Error() const { return error_; }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  bool Spawn(std::chrono::seconds budget);
  void EndBrowser();
  bool SetUpPage(TimePoint until);
  bool LoadPage(const std::string& url, TimePoint until);
  // Answers `ask` with `reply` until the page posts its result.
  nlohmann::json AnswerThePage(const std::string& ask, const std::string& reply,
                               const std::string& resultPrefix, TimePoint until);
  int Send(const std::string& method, const nlohmann::json& params, bool onSession);
  // The next message from the browser, blocking; false when the pipe ended,
  // broke or `until` passed.
  bool Read(nlohmann::json& message, TimePoint until);
  // Reads until the answer to command `id`; false on an error answer.
  bool AwaitAnswer(int id, TimePoint until, nlohmann::json* result = nullptr);
  bool Fail(const std::string& why);

  std::vector<std::string> commandLine_;
  velmora::webview::ChromiumProcess process_;
  int fd_ = -1;
  int nextId_ = 1;
  std::string sessionId_;
  std::string buffer_;  // bytes read past the last whole message
  std::string error_;
};

}  // namespace velmora::bench
