#pragma once

#include <optional>

namespace velmora::shell {

// The state of the page's game request, owned by GamePackageFlow: at most
// one request is open at a time; Begin opens it and Answer, called once for
// the one script call that answers it, closes it. While a download runs it
// also keeps the last download step reported, so that each step reaches the
// page once. Checks it runs on the main thread.
class GameRequestState {
 public:
  // Opens a request; false, changing nothing, while one is open.
  bool Begin();
  // Closes the open request; the next one may begin.
  void Answer();
  bool IsBusy() const { return busy_; }

  // A new download reports its steps from the start.
  void RestartSteps() { lastReportedStep_ = -1; }
  // The step of ten (10, 20 ... 100) that `percent` hits exactly, unless it
  // is the step reported last; the step returned counts as reported.
  std::optional<int> StepToReport(float percent);
  // -1 before the first step of a download.
  int LastReportedStep() const { return lastReportedStep_; }

 private:
  bool busy_ = false;
  int lastReportedStep_ = -1;
};

}  // namespace velmora::shell
