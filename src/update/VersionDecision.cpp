#include "update/VersionDecision.h"

#include <stdexcept>

#include "update/VersionNumber.h"

namespace velmora::update {

namespace {

// A package version left empty by the backend counts as this one.
constexpr std::string_view kEmptyPackageVersion = "1.0";

VersionDecision RequestFailed(std::string failure) {
  VersionDecision decision = VersionDecision::Failed(std::move(failure));
  decision.failureLog = VersionDecision::FailureLog::WithDebugFlag;
  return decision;
}

std::string UpdateMessage(std::string_view installed, std::string_view received) {
  return "Keep your app updated to enjoy the best experience.\n" + std::string(installed) + " to " +
         std::string(received) + " version.";
}

}  // namespace

VersionDecision VersionDecision::Failed(std::string failure) {
  VersionDecision decision;
  decision.next = Next::ShowCheckFailed;
  decision.failure = std::move(failure);
  decision.failureLog = FailureLog::Always;
  return decision;
}

VersionDecision VersionDecision::Decide(const Answer& answer, std::string_view installed,
                                        int timeoutSeconds) {
  switch (answer.arrival) {
    case Answer::Arrival::TimedOut:
      return RequestFailed("no answer within " + std::to_string(timeoutSeconds) + " seconds");
    case Answer::Arrival::TransferFailed:
      return RequestFailed(answer.error.empty() ? std::string("no answer") : answer.error);
    case Answer::Arrival::Answered:
      break;
  }
  if (answer.status < 200 || answer.status > 299) {
    return RequestFailed("HTTP status " + std::to_string(answer.status));
  }
  return FromBody(answer.body, installed);
}

VersionDecision VersionDecision::FromBody(const std::string& body, std::string_view installed) {
  VersionDecision decision;
  decision.answered = true;
  try {
    decision.response = VersionManager::Root::Parse(body);
  } catch (const std::exception& error) {
    decision.response.reset();
    decision.next = Next::ShowCheckFailed;
    decision.failure = std::string("the answer is no versions response: ") + error.what();
    return decision;
  }
  const auto& data = decision.response;
  decision.next = Next::ShowSplash;
  // The backend's own error answer is not the player's concern: on to the splash.
  if (!data || !data->success || data->errorCode != 0) return decision;
  if (!data->responsePacket) {
    decision.next = Next::ShowCheckFailed;
    decision.failure = "the versions response has a null responsePacket";
    return decision;
  }
  const std::string& received = data->responsePacket->apkVersionCode;
  double package = 0.0;
  double own = 0.0;
  try {
    package = VersionNumber::Require(received.empty() ? kEmptyPackageVersion : received,
                                     "apkVersionCode");
    own = VersionNumber::Require(installed, "The application version name");
  } catch (const std::exception& error) {
    decision.next = Next::ShowCheckFailed;
    decision.failure = error.what();
    return decision;
  }
  if (package > own) {
    decision.next = Next::ShowUpdatePanel;
    decision.updateMessage = UpdateMessage(installed, received);
  }
  return decision;
}

}  // namespace velmora::update
