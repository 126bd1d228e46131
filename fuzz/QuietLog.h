#pragma once

#include "engine/Log.h"
#include "engine/LogSink.h"

namespace velmora::fuzz {

// Keeps the diagnostic log out of the fuzzer's output; installed once.
class QuietLog : public engine::LogSink {
 public:
  static void Install() {
    static QuietLog sink;
    static bool installed = (engine::Log::SetSink(&sink), true);
    (void)installed;
  }
  void Write(const engine::LogEntry&) override {}
};

}  // namespace velmora::fuzz
