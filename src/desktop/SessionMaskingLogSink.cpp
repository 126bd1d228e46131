/*
 * Passes each log entry to the next sink with its level unchanged and its text masked.
 */
#include "desktop/SessionMaskingLogSink.h"

#include "shell/SessionLogMask.h"

namespace velmora::desktop {

void SessionMaskingLogSink::Write(const engine::LogEntry& entry) {
  next_.Write(engine::LogEntry{entry.level, shell::SessionLogMask::MaskInText(entry.text)});
}

}  // namespace velmora::desktop
