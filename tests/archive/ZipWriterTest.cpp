#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "archive/ZipDirectory.h"
#include "archive/ZipExtractor.h"
#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "support/FileText.h"
#include "support/LocalTimeZone.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::archive {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;

std::span<const std::uint8_t> Bytes(const std::string& archive) {
  return {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()};
}

std::uint16_t U16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

const std::string kPage = "<p>" + std::string(400, 'h') + "i</p>";

// An archive as a bundle has it: a folder, a page, a stored sound, a script.
std::string Sample() {
  ZipWriter writer;
  writer.AddFolder("build");
  writer.AddFile("build/index.html", kPage);
  writer.AddFile("build/audio/beep.ogg", std::string(5000, '\x7F'), ZipWriter::Method::Store);
  writer.AddFile("build/js/app.js", std::string(20000, 'x'));
  return writer.Finish();
}

TEST(ZipWriterTest, EntriesKeepTheirOrderMethodAndContent) {
  const std::string archive = Sample();
  ZipReader reader;
  std::string message;
  ASSERT_TRUE(reader.Open(Bytes(archive), message)) << message;
  std::string problem;
  const auto directory = ZipDirectory::Read(Bytes(archive), problem);
  ASSERT_TRUE(directory.has_value()) << problem;
  ASSERT_EQ(reader.Count(), 4);
  const std::vector<std::string> names = {"build/", "build/index.html", "build/audio/beep.ogg",
                                          "build/js/app.js"};
  const std::vector<std::uint16_t> methods = {0, 8, 0, 8};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(reader.Name(i), names[i]);
    EXPECT_EQ(directory->Entries()[i].method, methods[i]) << names[i];
  }
  EXPECT_LT(directory->Entries()[3].compressedSize, 1000u);

  testing::LogCapture log;
  testing::TempDir dir;
  ASSERT_TRUE(ZipExtractor::Extract(Bytes(archive), (dir.Path() / "out").string(), false, 1));
  EXPECT_EQ(ReadFileText(dir.Path() / "out/build/index.html"), kPage);
  EXPECT_EQ(ReadFileText(dir.Path() / "out/build/audio/beep.ogg"), std::string(5000, '\x7F'));
  EXPECT_EQ(ReadFileText(dir.Path() / "out/build/js/app.js"), std::string(20000, 'x'));
}

// Bytes deflate cannot shrink.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 0x9E3779B9;
  for (char& byte : bytes) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(ZipWriterTest, EachMethodStoresOrDeflatesAsItSays) {
  struct Case {
    const char* name;
    std::string content;
    ZipWriter::Method method;
    std::uint16_t written;  // the method in the central directory
  };
  const Case cases[] = {
      {"small-noise-deflate", Noise(100), ZipWriter::Method::Deflate, 0},
      {"small-noise-always", Noise(100), ZipWriter::Method::DeflateAlways, 8},
      {"large-noise-deflate", Noise(20000), ZipWriter::Method::Deflate, 8},
      {"text-deflate", std::string(300, 't'), ZipWriter::Method::Deflate, 8},
      {"text-always", std::string(300, 't'), ZipWriter::Method::DeflateAlways, 8},
      {"text-store", std::string(300, 't'), ZipWriter::Method::Store, 0},
  };
  ZipWriter writer;
  for (const Case& c : cases) writer.AddFile(c.name, c.content, c.method);
  const std::string archive = writer.Finish();
  std::string problem;
  const auto directory = ZipDirectory::Read(Bytes(archive), problem);
  ASSERT_TRUE(directory.has_value()) << problem;
  ASSERT_EQ(directory->Entries().size(), std::size(cases));
  testing::LogCapture log;
  testing::TempDir dir;
  ASSERT_TRUE(ZipExtractor::Extract(Bytes(archive), (dir.Path() / "out").string(), false, 1));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(directory->Entries()[i].method, cases[i].written);
    EXPECT_EQ(ReadFileText(dir.Path() / "out" / cases[i].name), cases[i].content);
  }
}

TEST(ZipWriterTest, TheSameEntriesGiveTheSameBytesInEveryTimeZone) {
  const std::string first = Sample();
  for (const char* zone : {"UTC0", "XST-05:30", "YST+11", "ZST-13ZDT,M1.1.0,M12.1.0"}) {
    testing::LocalTimeZone local(zone);
    EXPECT_EQ(Sample(), first) << zone;
  }
  // Every entry's local header says 2000-01-01 12:00:00, not when it was written.
  std::string problem;
  const auto directory = ZipDirectory::Read(Bytes(first), problem);
  ASSERT_TRUE(directory.has_value()) << problem;
  for (const auto& entry : directory->Entries()) {
    EXPECT_EQ(U16At(first, entry.headerOffset + 10), 12 << 11);
    EXPECT_EQ(U16At(first, entry.headerOffset + 12), (2000 - 1980) << 9 | 1 << 5 | 1);
  }
}

TEST(ZipWriterTest, FolderNamesEndInASeparatorAsGiven) {
  ZipWriter writer;
  writer.AddFolder("a");
  writer.AddFolder("b/");
  writer.AddFolder("c\\d\\");
  const std::string archive = writer.Finish();
  ZipReader reader;
  std::string message;
  ASSERT_TRUE(reader.Open(Bytes(archive), message)) << message;
  ASSERT_EQ(reader.Count(), 3);
  EXPECT_STREQ(reader.Name(0), "a/");
  EXPECT_STREQ(reader.Name(1), "b/");
  EXPECT_STREQ(reader.Name(2), "c\\d\\");
}

TEST(ZipWriterTest, AFileArchiveAppearsOnlyWhenFinishedAndHoldsTheSameBytes) {
  testing::TempDir dir;
  const fs::path path = dir.Path() / "bundle.zip";
  {
    ZipWriter abandoned(path);
    abandoned.AddFile("x.txt", "x");
  }
  EXPECT_FALSE(fs::exists(path));
  ZipWriter writer(path);
  writer.AddFolder("build");
  writer.AddFile("build/index.html", kPage);
  writer.AddFile("build/audio/beep.ogg", std::string(5000, '\x7F'), ZipWriter::Method::Store);
  writer.AddFile("build/js/app.js", std::string(20000, 'x'));
  EXPECT_EQ(writer.Finish(), "");
  EXPECT_EQ(ReadFileText(path), Sample());
  ZipWriter nowhere(dir.Path() / "missing" / "x.zip");
  nowhere.AddFile("x.txt", "x");
  EXPECT_THROW(nowhere.Finish(), std::runtime_error);
}

TEST(ZipWriterTest, AnEncryptedEntryIsMarkedAndItsContentHidden) {
  if (!ZipWriter::CanEncrypt()) GTEST_SKIP() << "libzip without encryption";
  ZipWriter writer;
  writer.AddFile("plain.txt", "visible text, visible text");
  writer.AddEncryptedFile("secret.txt", "hidden text, hidden text", "secret");
  const std::string archive = writer.Finish();
  std::string problem;
  const auto directory = ZipDirectory::Read(Bytes(archive), problem);
  ASSERT_TRUE(directory.has_value()) << problem;
  EXPECT_EQ(directory->Entries()[0].flags & 1, 0);
  EXPECT_EQ(directory->Entries()[1].flags & 1, 1);
  EXPECT_EQ(archive.find("hidden text"), std::string::npos);
}

}  // namespace
}  // namespace velmora::archive
