#pragma once

// What the extractor's tests share: the tree and log readers and the fixture,
// run once per thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ZipExtractor.h"
#include "archive/ZipWriter.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace velmora::archive::test {

using velmora::testing::ReadFileText;

namespace fs = std::filesystem;
using velmora::archive::ExtractionLimits;
using velmora::archive::ZipExtractor;
using velmora::archive::ZipWriter;
using velmora::testing::BuildZip;
using velmora::testing::DamageContent;
using velmora::testing::Folder;
using velmora::testing::LogCapture;
using velmora::testing::TempDir;
using velmora::testing::ZipEntry;

inline void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every path under `root`, relative and '/'-separated, directories with a trailing '/'.
inline std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> found;
  if (!fs::exists(root)) return found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(item.path(), root).generic_string();
    found.push_back(item.is_directory() ? relative + "/" : relative);
  }
  std::sort(found.begin(), found.end());
  return found;
}

inline std::vector<std::string> ErrorLines(const LogCapture& log) {
  std::vector<std::string> errors;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("Error: ")) errors.push_back(line);
  }
  return errors;
}

// As BuildZip, with the entry named `encrypted` under a password; nullopt
// where libzip cannot encrypt.
inline std::optional<std::vector<std::uint8_t>> BuildZipEncrypting(
    const std::vector<ZipEntry>& entries, const std::string& encrypted) {
  if (!ZipWriter::CanEncrypt()) return std::nullopt;
  ZipWriter writer;
  for (const auto& entry : entries) {
    if (entry.name == encrypted) {
      writer.AddEncryptedFile(entry.name, entry.content, "secret");
    } else {
      writer.AddFile(entry.name, entry.content);
    }
  }
  const std::string bytes = writer.Finish();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

inline std::string FileLine(const std::string& path) {
  return "<color=green>" + path + " </color> fullZipToPath";
}
inline std::string FolderLine(const std::string& path) {
  return "<color=green>" + path + " </color> fullDirectoryPath:green";
}

// Every behaviour must be the same whether one thread or several unpack.
class ZipExtractorTest : public ::testing::TestWithParam<unsigned> {
 protected:
  velmora::engine::Result Extract(const std::vector<std::uint8_t>& archive, bool debug = false) {
    return ZipExtractor::Extract(archive, out_, debug, GetParam());
  }

  LogCapture log_;
  TempDir dir_;
  std::string out_ = (dir_.Path() / "out").string();
};

}  // namespace velmora::archive::test
