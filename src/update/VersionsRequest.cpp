#include "update/VersionsRequest.h"

#include "backend/WebRequestPump.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"

namespace velmora::update {

namespace engine = velmora::engine;
namespace net = velmora::net;

VersionsRequest::VersionsRequest(const std::string& url, int timeoutSeconds,
                                 engine::Runtime& runtime)
    : completion_(std::make_shared<engine::AsyncOperation>()),
      runtime_(&runtime),
      deadline_(runtime.UnscaledTime() + timeoutSeconds) {
  engine::CheckMainThread();
  net::RequestParams params;
  params.url = url;
  params.timeoutSeconds = timeoutSeconds;
  auto completion = completion_;
  request_ = backend::WebRequestPump::Client().Send(
      std::move(params), [completion](net::WebRequest&) { completion->Complete(); });
}

VersionsRequest::~VersionsRequest() { Abort(); }

void VersionsRequest::Abort() {
  engine::CheckMainThread();
  if (!request_->IsDone() && backend::WebRequestPump::IsBound())
    backend::WebRequestPump::Client().Abort(*request_);
}

bool VersionsRequest::Ended() const {
  engine::CheckMainThread();
  return completion_->IsDone() || runtime_->UnscaledTime() >= deadline_;
}

VersionDecision::Answer VersionsRequest::Outcome() const {
  engine::CheckMainThread();
  using Arrival = VersionDecision::Answer::Arrival;
  VersionDecision::Answer answer;
  if (!completion_->IsDone()) {
    answer.arrival = Arrival::TimedOut;
  } else if (request_->Result() != net::RequestResult::Success) {
    answer.arrival = Arrival::TransferFailed;
    answer.error = request_->Error();
  } else {
    answer.arrival = Arrival::Answered;
    answer.status = static_cast<int>(request_->Status());
    answer.body = request_->Body();
  }
  return answer;
}

}  // namespace velmora::update
