/*
 * Forwards each entry to both sinks on the calling thread.
 */
#include "engine/TeeLogSink.h"

namespace velmora::engine {

void TeeLogSink::Write(const LogEntry& entry) {
  first_.Write(entry);
  second_.Write(entry);
}

}  // namespace velmora::engine
