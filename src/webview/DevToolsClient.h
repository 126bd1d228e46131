#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/FrameHookHandle.h"

namespace velmora::engine {
class Runtime;
}

namespace velmora::webview {

// The answer to one protocol command: its result, or the browser's error
// message (then `result` is empty).
struct DevToolsAnswer {
  nlohmann::json result;
  std::string error;
  bool Ok() const { return error.empty(); }
};

// Commands and events of the debugging protocol over some transport: numbers
// each command, matches answers to their command and hands every event to the
// event handler, in the order they arrive. The transport is a function that
// takes one serialised message. Checks it runs on the main thread.
//
// Every command that waits for its answer has a time-out on the runtime's
// unscaled clock (once UseClock has named the runtime): a command the browser
// never answers (a screenshot asked for during a navigation) is failed with a
// logged message at the start of the first frame past its deadline, so its
// caller goes on; an answer that comes later is ignored.
class DevToolsClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultCommandTimeout{10'000};

  using Transport = std::function<void(std::string message)>;
  using AnswerHandler = std::function<void(const DevToolsAnswer& answer)>;
  using EventHandler = std::function<void(std::string_view method, const nlohmann::json& params,
                                          std::string_view sessionId)>;

  explicit DevToolsClient(Transport transport) : transport_(std::move(transport)) {}

  void SetEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }
  // Times commands on `runtime`'s clock and fails overdue ones at the start
  // of its frames; commands sent before are timed from now on.
  void UseClock(engine::Runtime& runtime);
  void SetCommandTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds CommandTimeout() const { return timeout_; }

  // Sends `method` to the browser (or to the target of `sessionId`); `onAnswer`
  // runs when its answer arrives. Returns the command's id.
  std::int64_t Send(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                    std::string_view sessionId = {}, AnswerHandler onAnswer = {});
  // One message from the browser. Failures of handlers are logged.
  void Receive(const nlohmann::json& message);
  // Answers every command still waiting with `error` (the browser is gone).
  void FailPending(const std::string& error);
  // Fails, with a logged message, every command waiting past its time-out.
  void FailOverdue();

  size_t PendingCount() const { return pending_.size(); }

 private:
  struct Pending {
    std::string method;
    double deadline = 0;  // on the runtime's unscaled clock
    AnswerHandler onAnswer;
  };
  double Deadline() const;
  double FirstDeadline() const;  // of the commands waiting, or kNoWorkDue

  Transport transport_;
  EventHandler onEvent_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, Pending> pending_;
  engine::Runtime* runtime_ = nullptr;
  engine::FrameHookHandle overdueCheck_;
  std::chrono::milliseconds timeout_ = kDefaultCommandTimeout;
};

}  // namespace velmora::webview
