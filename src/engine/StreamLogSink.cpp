#include "engine/StreamLogSink.h"

namespace velmora::engine {

void StreamLogSink::Write(const LogEntry& entry) {
  std::fprintf(stream_, "[%s] %s\n", LogLevelName(entry.level), entry.text.c_str());
  std::fflush(stream_);
}

}  // namespace velmora::engine
