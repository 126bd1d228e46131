#pragma once

#include <string>
#include <string_view>

namespace velmora::demo {

// A step of the walk-through as a page reports it: what happened, the run's
// secret, and optionally what the page shows at that moment.
struct StepReport {
  std::string name;
  std::string secret;
  std::string shows;
};

// Tells the walk-through's own pages from anything else that can reach the
// demo backend (any page of any browser on this machine, any local program):
// every run makes a fresh secret, which the shell hands only to the top frame
// of its own pages, and only reports that carry it count. Step texts come
// from pages, so they are made printable before they reach a terminal.
// Threads: immutable after construction; any thread may call it.
class StepGate {
 public:
  // A gate with a fresh random secret.
  StepGate();
  explicit StepGate(std::string secret) : secret_(std::move(secret)) {}

  const std::string& Secret() const { return secret_; }

  enum class Verdict { Accepted, NoSecret, WrongSecret };
  Verdict Check(const StepReport& report) const;
  // The line that logs a refused report, its name made printable.
  static std::string RefusalLine(const StepReport& report, Verdict verdict);
  // "NAME" or "NAME (shows: SHOWS)", control characters escaped.
  static std::string Printable(const StepReport& report);

  // The body of a POSTed report: {"name", "secret", "shows"}; a body that is
  // not such an object reads as a report without a secret.
  static StepReport ParseBody(std::string_view body);

  static constexpr std::size_t kSecretBytes = 32;

 private:
  std::string secret_;
};

}  // namespace velmora::demo
