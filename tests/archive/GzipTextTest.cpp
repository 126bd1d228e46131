/*
 * Checks packing and unpacking text as gzip, against itself and against the standard gzip tool,
 * which runs as a child process and must be on the PATH. Data passes to and from the tool through
 * files in a temporary directory, and the tool's standard output is redirected into the result
 * file. The same sample texts feed the round trip and both directions between the two
 * implementations. Tables then pin how invalid UTF-8 is replaced and which malformed streams are
 * rejected with which message.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/GzipText.h"
#include "support/FileText.h"
#include "support/TempDir.h"

// POSIX leaves this declaration to the program; RunGzip hands it on so that the child gets this
// process's environment.
extern char** environ;

namespace {

using velmora::testing::ReadFileText;

using velmora::archive::GzipText;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Binary mode and an explicit size keep NUL bytes and line ends as they are. A failed ASSERT
// leaves only this helper, not the test that called it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Runs the standard gzip tool with `args` (an argument vector, no shell) and
// its standard output into `output`; returns the exit status.
int RunGzip(const std::vector<std::string>& args, const fs::path& output) {
  // The vector holds bare pointers into `program` and `copies`, so both must stay alive and
  // unresized until the spawn call has returned.
  std::vector<char*> argv;
  std::string program = "gzip";
  argv.push_back(program.data());
  // The argument vector takes non-const char pointers, which the const `args` cannot give.
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  // The child finds the end of its arguments by this null pointer.
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opens the file as descriptor 1 in the child only; the test's own standard output stays where
  // it was.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "gzip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno. No child exists then, so there
  // is nothing to wait for.
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status; -1 lies outside the 0 to 255 a real one can
  // have.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the standard tool unpacks from `packed`.
std::string GunzipWithTool(const Bytes& packed) {
  velmora::testing::TempDir dir;
  const fs::path in = dir.Path() / "packed.gz";
  const fs::path out = dir.Path() / "unpacked";
  WriteFile(in, AsText(packed));
  // With -c the tool writes to its standard output, which the redirection turns into `out`,
  // instead of replacing the input file.
  EXPECT_EQ(RunGzip({"-d", "-c", in.string()}, out), 0) << "gzip -d failed";
  return ReadFileText(out);
}

// What the standard tool packs `bytes` into.
Bytes GzipWithTool(const std::string& bytes, const std::string& level = "-6") {
  velmora::testing::TempDir dir;
  const fs::path in = dir.Path() / "text";
  const fs::path out = dir.Path() / "text.gz";
  WriteFile(in, bytes);
  EXPECT_EQ(RunGzip({level, "-c", in.string()}, out), 0) << "gzip failed";
  return AsBytes(ReadFileText(out));
}

// About 669 kB: 20000 lines of 30 to 34 bytes each. The multi-byte characters fall at many
// different offsets, which a short sample cannot offer.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " with ümlauts and 🎲\n";
  return text;
}

const std::vector<std::string>& SampleTexts() {
  // Built once and shared by the tests. The string with the NUL passes its length, 3 + 1 + 6 = 10,
  // because construction from the bare literal would stop at the NUL.
  static const std::vector<std::string> texts = {
      "",
      "a",
      "{\"AuthToken\":\"abc\",\"amount\":12.5}",
      "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF",  // outside the BMP, up to U+10FFFF
      "\xE6\xBC\xA2\xE5\xAD\x97 \xD0\xBA\xD0\xB8\xD1\x80 \xC3\xA9",  // CJK, Cyrillic, Latin
      "\xEF\xBB\xBF"
      "starts with U+FEFF, kept as text",
      std::string("nul\0inside", 10),
      LongText(),
  };
  return texts;
}

TEST(GzipTextTest, RoundTripsAnyText) {
  for (const std::string& text : SampleTexts()) {
    EXPECT_EQ(GzipText::Decompress(GzipText::Compress(text)), text) << text.substr(0, 40);
  }
}

TEST(GzipTextTest, WritesGzipMagicAndDeflateMethod) {
  for (const std::string& text : {std::string(), std::string("hello")}) {
    const Bytes packed = GzipText::Compress(text);
    ASSERT_GE(packed.size(), 18u);  // 10-byte header, empty final block, 8-byte trailer
    EXPECT_EQ(packed[0], 0x1F);
    EXPECT_EQ(packed[1], 0x8B);
    EXPECT_EQ(packed[2], 0x08);
  }
  // The repetitive text must shrink below a quarter, about 167 kB, so output that merely stores
  // the text in a valid gzip frame does not pass.
  EXPECT_LT(GzipText::Compress(LongText()).size(), LongText().size() / 4);
}

TEST(GzipTextTest, StandardToolUnpacksOurOutput) {
  for (const std::string& text : SampleTexts()) {
    EXPECT_EQ(GunzipWithTool(GzipText::Compress(text)), text) << text.substr(0, 40);
  }
}

TEST(GzipTextTest, UnpacksStandardToolOutput) {
  for (const std::string level : {"-1", "-6", "-9"}) {
    for (const std::string& text : SampleTexts()) {
      EXPECT_EQ(GzipText::Decompress(GzipWithTool(text, level)), text)
          << level << " " << text.substr(0, 40);
    }
  }
}

TEST(GzipTextTest, PacksInvalidUtf8AsReplacementCharacters) {
  // FF never occurs in UTF-8 and C3 is a lead byte whose continuation is missing. The tool does no
  // decoding, so finding EF BF BD twice in its output shows that the replacement happened before
  // packing.
  const Bytes packed = GzipText::Compress("ok\xFF\xC3");
  EXPECT_EQ(GunzipWithTool(packed), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The tool packs the bytes, since Compress would already have replaced the invalid ones. A maximal
// subpart is the longest start of a valid sequence: E2 82 could still become a character, so it
// gives one replacement, while 80 can never follow E0, so E0 80 AF gives three.
TEST(GzipTextTest, UnpacksInvalidUtf8AsOneReplacementPerMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  // A hex escape swallows every hex digit after it, so literals are split before A, b, c and d;
  // "\x82A" in one piece would be a different escape.
  const Case cases[] = {
      {"\x80", R},                          // lone continuation byte
      {"\xBF\x80", R + R},                  // each continuation byte alone
      {"\xC0\xAF", R + R},                  // overlong lead, never valid
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF5\x80", R + R},                  // lead byte that never occurs
      {"\xE2\x82", R},                      // cut-off sequence at the end
      {"\xE2\x82"
       "A",
       R + "A"},                                         // cut-off sequence before ASCII
      {"\xF0\x9F\x98", R},                               // cut-off four-byte sequence
      {"\xF0\x9F\x98\xE2\x82\xAC", R + "\xE2\x82\xAC"},  // cut off, then a valid euro sign
      {"\xFF\xFE", R + R},
      // The well-known example: a, F1 80 80, E1 80, C2, b, 80, c, 80, BF, d.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"\xEF\xBF\xBD", R},  // a real U+FFFD stays one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GzipText::Decompress(GzipWithTool(c.bytes)), c.text);
  }
}

TEST(GzipTextTest, RejectsWhatIsNotOneValidGzipStream) {
  const Bytes good = GzipText::Compress("some text to pack, some text to pack");
  // The trailer is eight bytes, low byte first: the CRC-32, then the length of the unpacked data.
  // Size - 8 is therefore the first CRC byte and size - 1 the top byte of the length.
  Bytes badCrc = good;
  badCrc[badCrc.size() - 8] ^= 0xFF;
  Bytes badLength = good;
  badLength[badLength.size() - 1] ^= 0x01;
  Bytes damaged = good;
  // Offset 12 lies behind the 10-byte header, inside the DEFLATE data.
  damaged[12] ^= 0xFF;
  // Cuts off the length field but leaves the CRC, so the stream ends in the middle of its trailer.
  const Bytes truncated(good.begin(), good.end() - 4);
  Bytes trailing = good;
  // Further members may follow a stream, so these bytes are read as the next member's header, and
  // fail as one.
  trailing.insert(trailing.end(), {'x', 'y', 'z'});
  // zlib wrapper (78 9C ...) of "hello": zlib data, not gzip.
  const Bytes zlibWrapped = {0x78, 0x9C, 0xCB, 0x48, 0xCD, 0xC9, 0xC9,
                             0x07, 0x00, 0x06, 0x2C, 0x02, 0x15};

  struct Case {
    const char* name;
    Bytes data;
    const char* message;  // a part of the decompressor's message
  };
  // The damaged data is matched only by the general message, since the exact complaint depends on
  // what the flipped bits happen to mean to the decoder.
  const Case cases[] = {
      {"plain UTF-8 text", AsBytes("plain text, no header"), "incorrect header check"},
      {"zlib wrapper", zlibWrapped, "incorrect header check"},
      {"empty input", {}, "no data"},
      {"header only", Bytes(good.begin(), good.begin() + 10), "unexpected end"},
      {"cut-off trailer", truncated, "unexpected end"},
      {"wrong CRC-32", badCrc, "incorrect data check"},
      {"wrong length", badLength, "incorrect length check"},
      {"damaged DEFLATE data", damaged, "gzip decompression failed"},
      {"bytes after the stream", trailing, "incorrect header check"},
  };
  for (const Case& c : cases) {
    try {
      GzipText::Decompress(c.data);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
}

TEST(GzipTextTest, ReadsConcatenatedMembersLikeTheStandardTool) {
  // Joins a member packed here, one from the tool and an empty one; the last must add nothing and
  // must not end in an error.
  Bytes joined = GzipText::Compress("first \xF0\x9F\x98\x80 ");
  const Bytes second = GzipWithTool("second");
  joined.insert(joined.end(), second.begin(), second.end());
  const Bytes empty = GzipText::Compress("");
  joined.insert(joined.end(), empty.begin(), empty.end());

  EXPECT_EQ(GzipText::Decompress(joined), "first \xF0\x9F\x98\x80 second");
  EXPECT_EQ(GunzipWithTool(joined), "first \xF0\x9F\x98\x80 second");
}

TEST(GzipTextTest, DecodesACharacterSplitAcrossMembers) {
  // A character split across two members is whole once the members are joined.
  Bytes joined = GzipWithTool("\xF0\x9F");
  const Bytes second = GzipWithTool("\x98\x80");
  joined.insert(joined.end(), second.begin(), second.end());
  // Decoding each member by itself would give three replacement characters: one for F0 9F, then
  // one each for 98 and 80.
  EXPECT_EQ(GzipText::Decompress(joined), "\xF0\x9F\x98\x80");
}

}  // namespace
