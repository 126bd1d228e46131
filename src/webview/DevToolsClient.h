#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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
class DevToolsClient {
 public:
  using Transport = std::function<void(std::string message)>;
  using AnswerHandler = std::function<void(const DevToolsAnswer& answer)>;
  using EventHandler = std::function<void(std::string_view method, const nlohmann::json& params,
                                          std::string_view sessionId)>;

  explicit DevToolsClient(Transport transport) : transport_(std::move(transport)) {}

  void SetEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }

  // Sends `method` to the browser (or to the target of `sessionId`); `onAnswer`
  // runs when its answer arrives. Returns the command's id.
  std::int64_t Send(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                    std::string_view sessionId = {}, AnswerHandler onAnswer = {});
  // One message from the browser. Failures of handlers are logged.
  void Receive(const nlohmann::json& message);
  // Answers every command still waiting with `error` (the browser is gone).
  void FailPending(const std::string& error);

  size_t PendingCount() const { return pending_.size(); }

 private:
  Transport transport_;
  EventHandler onEvent_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, AnswerHandler> pending_;
};

}  // namespace velmora::webview
