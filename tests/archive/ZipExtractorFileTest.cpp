/*
 * Unpacks an archive from a file on disk rather than from memory, then gives the same entry point
 * three paths that hold no archive. Both halves share one log capture and one temporary folder,
 * and the second half relies on the folder the first one created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/ZipExtractor.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace velmora::archive {
namespace {

namespace fs = std::filesystem;
using testing::BuildZip;

TEST(ZipExtractorFileTest, UnpacksAMappedArchiveAndLogsWhatCannotBeMapped) {
  testing::LogCapture log;
  testing::TempDir data;
  const auto archive = BuildZip({{.name = "game/index.html", .content = "<html>"},
                                 {.name = "game/js/main.js", .content = "run();"}});
  const fs::path zip = data.Path() / "game.zip";
  // The unnamed stream closes at the end of this statement, so the archive is complete on disk
  // before it is mapped.
  std::ofstream(zip, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));
  const fs::path out = data.Path() / "out";

  EXPECT_TRUE(ZipExtractor::ExtractFile(zip, out, false));
  EXPECT_EQ(velmora::testing::ReadFileText(out / "game/js/main.js"), "run();");
  EXPECT_TRUE(log.Lines().empty());

  // A missing archive, a folder, and an empty file (no archive at all): one
  // error line each, nothing thrown, nothing written.
  std::ofstream(data.Path() / "empty.zip");
  // "out" serves as the folder case because the extraction above has created it.
  for (const fs::path& bad :
       {data.Path() / "missing.zip", data.Path() / "out", data.Path() / "empty.zip"}) {
    SCOPED_TRACE(bad.string());
    // Drops the previous path's line, so the count below belongs to this path alone.
    log.Sink().Clear();
    EXPECT_FALSE(ZipExtractor::ExtractFile(bad, data.Path() / "other", false));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Lines()[0].starts_with("Error: ")) << log.Lines()[0];
    EXPECT_FALSE(fs::exists(data.Path() / "other"));
  }
}

}  // namespace
}  // namespace velmora::archive
