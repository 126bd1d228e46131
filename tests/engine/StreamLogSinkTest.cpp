/*
 * Writes two log entries through a StreamLogSink into memory and checks that each becomes one line
 * with its control characters escaped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine/StreamLogSink.h"

namespace velmora::engine {
namespace {

TEST(StreamLogSink, KeepsOneLinePerEntryWithoutControlBytes) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  {
    StreamLogSink sink(stream);
    sink.Write({LogLevel::Info, "message.message :- t'\"\n\x1b[31mRED\r\x1b]0;TITLE\a"});
    sink.Write({LogLevel::Error, "plain"});
  }
  // The buffer and its size are reliable only after a flush or close, and the buffer is then freed
  // by the caller.
  std::fclose(stream);
  const std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text,
            "[info] message.message :- t'\"\\n\\e[31mRED\\r\\e]0;TITLE\\x07\n"
            "[error] plain\n");
}

}  // namespace
}  // namespace velmora::engine
