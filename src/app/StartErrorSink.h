#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/LogSink.h"

namespace velmora::app {

// The diagnostic log for the life of the object, holding back its error
// lines until Take: a failure to start is then said once, in the command's
// own line, and not also by the log. Every other line passes through to the
// sink that was installed before. Install and remove it on the main thread
// while no other thread logs.
class StartErrorSink final : public engine::LogSink {
 public:
  StartErrorSink();
  ~StartErrorSink() override;
  StartErrorSink(const StartErrorSink&) = delete;
  StartErrorSink& operator=(const StartErrorSink&) = delete;

  void Write(const engine::LogEntry& entry) override;

  // The error lines held so far; from now on they pass through as well.
  std::vector<std::string> Take();
  // Writes `lines` as errors to the sink behind, for a start that went on.
  void Pass(const std::vector<std::string>& lines);

  // What a held line names as the cause: the part after its last ": ".
  static std::string CauseOf(const std::string& line);

 private:
  engine::LogSink& Next();

  engine::LogSink* previous_ = nullptr;
  std::mutex mutex_;
  bool holding_ = true;
  std::vector<std::string> held_;
};

}  // namespace velmora::app
