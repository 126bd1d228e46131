#include "engine/StreamLogSink.h"

#include "text/TerminalText.h"

namespace velmora::engine {

void StreamLogSink::Write(const LogEntry& entry) {
  // Messages carry page text; one entry stays one printable line.
  const std::string text = velmora::text::TerminalText::Printable(entry.text);
  std::fprintf(stream_, "[%s] %s\n", LogLevelName(entry.level), text.c_str());
  std::fflush(stream_);
}

}  // namespace velmora::engine
