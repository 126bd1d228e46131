#pragma once

#include "engine/LogSink.h"

namespace velmora::desktop {

// Hands every entry on to `next` (not owned) with the session's secrets in its
// text masked (shell::SessionLogMask::MaskInText): the guard of a log that is
// kept and sent, whatever text a page or a caller put in a line. Any thread,
// as far as `next` allows.
class SessionMaskingLogSink final : public engine::LogSink {
 public:
  explicit SessionMaskingLogSink(engine::LogSink& next) : next_(next) {}
  void Write(const engine::LogEntry& entry) override;

 private:
  engine::LogSink& next_;
};

}  // namespace velmora::desktop
