/*
 * Sends numbered protocol commands and routes what comes back. A command with a handler waits in
 * pending_ until Receive, FailOverdue or FailPending takes it out and runs that handler. The entry
 * leaves the map before the handler runs, so a handler runs once at most and may itself send
 * commands. Messages without an integer id go to the event handler instead.
 */
#include "webview/DevToolsClient.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"

namespace velmora::webview {

namespace {

// Keeps a throwing handler from stopping its caller, so the loops in FailOverdue and FailPending
// still reach the remaining commands.
template <class Call>
void Guarded(std::string_view what, Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    engine::Log::Error("web view: handling " + std::string(what) + " failed: " + error.what());
  } catch (...) {
    engine::Log::Error("web view: handling " + std::string(what) + " failed");
  }
}

// Whole seconds are shortened: 10000 ms gives "10 s", while 1500 ms gives "1500 ms".
std::string Seconds(std::chrono::milliseconds timeout) {
  const auto count = timeout.count();
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  return std::to_string(count) + " ms";
}

}  // namespace

void DevToolsClient::UseClock(engine::Runtime& runtime) {
  engine::CheckMainThread();
  runtime_ = &runtime;
  // Commands sent without a clock carry deadline 0 and would all be overdue at the first check, so
  // they are timed afresh before the check is added.
  for (auto& entry : pending_) entry.second.deadline = Deadline();
  overdueCheck_ = runtime.AddPump([this] { FailOverdue(); }, "protocol command time-outs",
                                  [this] { return FirstDeadline(); });
}

double DevToolsClient::FirstDeadline() const {
  double first = engine::kNoWorkDue;
  // Walks every entry, because SetCommandTimeout may change between sends and the oldest command
  // need not be due first.
  for (const auto& entry : pending_) first = std::min(first, entry.second.deadline);
  return first;
}

double DevToolsClient::Deadline() const {
  if (runtime_ == nullptr) return 0;
  // In seconds: at time 12.5 with a 10 s time-out the deadline is 22.5. A later SetCommandTimeout
  // does not move it.
  return runtime_->UnscaledTime() + std::chrono::duration<double>(timeout_).count();
}

void DevToolsClient::FailOverdue() {
  engine::CheckMainThread();
  if (runtime_ == nullptr) return;
  const double now = runtime_->UnscaledTime();
  std::vector<Pending> overdue;
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    if (entry->second.deadline > now) {
      ++entry;
      continue;
    }
    overdue.push_back(std::move(entry->second));
    entry = pending_.erase(entry);
  }
  // Checked every frame: nothing is built while nothing is late.
  if (overdue.empty()) return;
  // Handlers run after the walk: they may send further commands.
  DevToolsAnswer answer;
  answer.error = "no answer within " + Seconds(timeout_);
  for (auto& command : overdue) {
    engine::Log::Error("web view: " + command.method + " got " + answer.error);
    Guarded("a protocol answer", [&] { command.onAnswer(answer); });
  }
}

std::int64_t DevToolsClient::Send(std::string_view method, nlohmann::json params,
                                  std::string_view sessionId, AnswerHandler onAnswer) {
  engine::CheckMainThread();
  const std::int64_t id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  // Stored before the message leaves, so the answer cannot arrive ahead of its entry. Without a
  // handler nothing is stored, and Receive drops the answer.
  if (onAnswer) pending_.emplace(id, Pending{std::string(method), Deadline(), std::move(onAnswer)});
  // Invalid UTF-8 in a parameter is replaced; by default dump would throw on it.
  transport_(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return id;
}

void DevToolsClient::Receive(const nlohmann::json& message) {
  engine::CheckMainThread();
  if (!message.is_object()) return;
  const auto id = message.find("id");
  if (id != message.end() && id->is_number_integer()) {
    const auto found = pending_.find(id->get<std::int64_t>());
    if (found == pending_.end()) return;  // nobody asked for this answer
    AnswerHandler handler = std::move(found->second.onAnswer);
    pending_.erase(found);
    DevToolsAnswer answer;
    if (const auto error = message.find("error"); error != message.end()) {
      answer.error = error->value("message", std::string("unknown protocol error"));
      // Ok() tests for an empty error, so a refusal with an empty message would otherwise pass as
      // success.
      if (answer.error.empty()) answer.error = "unknown protocol error";
    } else {
      answer.result = message.value("result", nlohmann::json::object());
    }
    Guarded("a protocol answer", [&] { handler(answer); });
    return;
  }
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string() || !onEvent_) return;
  static const nlohmann::json kNoParams = nlohmann::json::object();
  const auto params = message.find("params");
  const auto session = message.find("sessionId");
  // Refers into the message without a copy, so the name and session id given to the handler are
  // valid only during the call.
  const std::string& name = method->get_ref<const std::string&>();
  Guarded(name, [&] {
    onEvent_(name, params != message.end() ? *params : kNoParams,
             session != message.end() && session->is_string()
                 ? std::string_view(session->get_ref<const std::string&>())
                 : std::string_view());
  });
}

void DevToolsClient::FailPending(const std::string& error) {
  engine::CheckMainThread();
  // Taken out as a whole: a command sent by one of these handlers goes into the emptied map and is
  // not failed by this loop.
  auto pending = std::move(pending_);
  pending_.clear();
  DevToolsAnswer answer;
  answer.error = error;
  for (auto& entry : pending) Guarded("a protocol answer", [&] { entry.second.onAnswer(answer); });
}

}  // namespace velmora::webview
