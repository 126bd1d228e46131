#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/VersionManager.h"

namespace velmora::update {

// What the first screen does once the versions request has ended, decided
// from how it ended and the installed application's version name alone: no
// clock, request, file or screen is touched, so every row of the decision
// can be checked on its own. VersionUpdater carries the decision out.
//
//   the request                  the answer                       next
//   no answer in time, failed,   -                                check failed (debug log)
//   or a status outside 2xx
//   a 2xx answer                 not a versions response          check failed
//                                absent, success false, or an     splash
//                                errorCode other than 0
//                                success and errorCode 0, but no  check failed
//                                responsePacket or a version
//                                that is not a decimal number
//                                a package version above the      update panel
//                                installed one ("1.0" if empty)
//                                any other                        splash
//
// Pure; safe on any thread.
class VersionDecision {
 public:
  // How the versions request ended.
  struct Answer {
    enum class Arrival { TimedOut, TransferFailed, Answered };
    Arrival arrival = Arrival::TimedOut;
    std::string error;  // TransferFailed: the transfer's error text, "" when it gave none
    int status = 0;     // Answered: the HTTP status
    std::string body;   // Answered
  };

  enum class Next { ShowUpdatePanel, ShowSplash, ShowCheckFailed };
  // Which failures the log names whatever the debug flag: the request's own
  // only with it, a 2xx answer the shell cannot use always.
  enum class FailureLog { WithDebugFlag, Always };

  Next next = Next::ShowCheckFailed;
  // ShowCheckFailed: why, for the line "Version check failed: " + failure.
  std::string failure;
  FailureLog failureLog = FailureLog::Always;
  // A 2xx answer arrived: its body is what VersionManager keeps, parsed
  // (`response`, also when absent or unusable).
  bool answered = false;
  std::optional<VersionManager::Root> response;
  // ShowUpdatePanel: the panel's message.
  std::string updateMessage;

  // The decision for `answer` with the installed version name `installed`.
  // `timeoutSeconds` is only named in the time-out's failure text.
  static VersionDecision Decide(const Answer& answer, std::string_view installed,
                                int timeoutSeconds);
  // A check that failed before any request was sent, always logged.
  static VersionDecision Failed(std::string failure);

 private:
  static VersionDecision FromBody(const std::string& body, std::string_view installed);
};

}  // namespace velmora::update
