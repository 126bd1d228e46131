#pragma once

#include <string>

namespace velmora::shell {

class PageHost;

// The player's session between the shell and the bundle's pages:
// - "UpdateObject" stores the text the page posts, exactly as posted, and
//   keeps the decoded session in memory when it decodes;
// - 0.3 s after every load that finishes, the page of the trusted origin is
//   handed the stored session (authToken, userDetails, navigateToDashboard,
//   with the payment-return value of the last deep link) or, without one,
//   has its store cleared; a page of another origin gets nothing;
// - "Logout" clears the page's store, the stored file and the session in
//   memory, then has the page refresh;
// - the wallet refresh loads the dashboard again beside the current one and,
//   2 s after that load completes, asks this page for its wallet details,
//   once however many refreshes end before the timer.
// The timed steps are operations of the host ("HandOffSession",
// "RefreshNext"). Checks it runs on the main thread.
class SessionHandoff {
 public:
  // Registers the timed steps on `host`, which owns this object.
  explicit SessionHandoff(PageHost& host);

  // "UpdateObject".
  void Save(const std::string& message);
  // Called when a load has finished: the handoff follows after 0.3 s.
  void ScheduleHandOff();
  // The handoff itself.
  void HandOff();
  // "Logout".
  void Logout();
  // The wallet refresh.
  void RefreshWallet();
  // True while a wallet refresh is scheduled.
  bool IsWalletRefreshPending() const { return walletRefreshPending_; }

  // Seconds from a finished load to the handoff, and from the refreshing
  // load's completion to the wallet question.
  static constexpr double kHandOffDelay = 0.3;
  static constexpr double kWalletRefreshDelay = 2.0;

 private:
  void AskForWalletDetails();

  PageHost& host_;
  bool walletRefreshPending_ = false;
};

}  // namespace velmora::shell
