/*
 * Checks the list of files that describes a bundle: reading it from JSON, writing it back, judging
 * its paths and building it from a folder. Two helpers assemble JSON text from raw fragments, so a
 * test can break one part of an otherwise valid manifest and expect Parse to throw.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"
#include "text/Sha256.h"
#include "update/BundleManifest.h"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;

// A SHA-256 digest is 32 bytes, hence 64 hex digits.
const std::string kHash(64, 'a');

std::string ManifestWith(const std::string& files) {
  return R"({"version": "1.6", "files": [)" + files + "]}";
}

// `size` and `hash` are inserted as raw JSON, so a caller supplies the quotes for a string and can
// pass null or a quoted number. `path` goes inside quotes, where JSON escapes in it are decoded.
std::string Entry(const std::string& path, const std::string& size = "3",
                  const std::string& hash = "\"" + kHash + "\"") {
  return R"({"path": ")" + path + R"(", "size": )" + size + R"(, "sha256": )" + hash + "}";
}

TEST(BundleManifestTest, ParsesSortsAndFindsItsFiles) {
  const std::string upper(64, 'B');
  // Given in reverse order and with an uppercase hash, so both the sorting and the lowercasing are
  // visible below.
  const BundleManifest manifest = BundleManifest::Parse(ManifestWith(
      Entry("build/js/app.js", "12") + "," + Entry("build/index.html", "0", "\"" + upper + "\"")));
  EXPECT_EQ(manifest.version, "1.6");
  ASSERT_EQ(manifest.files.size(), 2u);
  EXPECT_EQ(manifest.files[0].path, "build/index.html");      // sorted
  EXPECT_EQ(manifest.files[0].sha256, std::string(64, 'b'));  // kept lowercase
  ASSERT_NE(manifest.Find("build/js/app.js"), nullptr);
  EXPECT_EQ(manifest.Find("build/js/app.js")->size, 12u);
  // Find matches complete file paths; a folder that only begins one gives null.
  EXPECT_EQ(manifest.Find("build/js"), nullptr);
  // What ToJson writes reads back as the same manifest.
  const BundleManifest again = BundleManifest::Parse(manifest.ToJson());
  EXPECT_EQ(again.version, manifest.version);
  EXPECT_EQ(again.files, manifest.files);
}

TEST(BundleManifestTest, RefusesWhatIsNoManifestOrLeavesTheBundle) {
  const char* bodies[] = {
      "",
      "[]",
      "{\"files\": []}",
      "{\"version\": 1.6, \"files\": []}",
      "{\"version\": \"1.6\"}",
      "{\"version\": \"1.6\", \"files\": {}}",
  };
  for (const char* body : bodies) {
    EXPECT_THROW(BundleManifest::Parse(body), std::invalid_argument) << body;
  }
  // Nearly every row spoils one thing in a valid entry. The backslash and the zero character are
  // written as JSON escapes, so they exist only once the text is decoded. The next to last row
  // repeats a valid entry, which makes the duplicate path the only fault.
  const std::string entries[] = {
      Entry("../outside"),
      Entry("build/../../outside"),
      Entry("/etc/passwd"),
      Entry("build\\\\app.js"),
      Entry("build/\\u0000.js"),
      Entry("build//app.js"),
      Entry("build/./app.js"),
      Entry("build/"),
      Entry(""),
      Entry("build/a.js", "-1"),
      Entry("build/a.js", "1.5"),
      Entry("build/a.js", "\"3\""),
      Entry("build/a.js", "3", "\"" + kHash.substr(1) + "\""),
      Entry("build/a.js", "3", "null"),
      Entry("build/a.js") + "," + Entry("build/a.js"),
      "\"build/a.js\"",
  };
  for (const std::string& files : entries) {
    EXPECT_THROW(BundleManifest::Parse(ManifestWith(files)), std::invalid_argument) << files;
  }
}

TEST(BundleManifestTest, SafePaths) {
  struct Case {
    std::string path;
    bool safe;
  };
  const Case cases[] = {
      {"build/index.html", true},
      {"build/a..b/c.js", true},
      {".well-known/x", true},
      {"..", false},
      {"a/..", false},
      {"a/./b", false},
      {"/a", false},
      {"a/", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(BundleManifest::IsSafePath(c.path), c.safe) << c.path;
}

TEST(BundleManifestTest, OfFolderListsEveryFileWithItsSizeAndHash) {
  velmora::testing::TempDir dir;
  // The empty folder must add no entry, which the count of two confirms.
  fs::create_directories(dir.Path() / "js" / "empty");
  std::ofstream(dir.Path() / "index.html") << "<html>";
  std::ofstream(dir.Path() / "js" / "app.js") << "run();";
  const BundleManifest manifest = BundleManifest::OfFolder(dir.Path(), "build/", "2");
  EXPECT_EQ(manifest.version, "2");
  ASSERT_EQ(manifest.files.size(), 2u);
  // The prefix is put before the path relative to the folder, and the size is in bytes: "<html>"
  // has 6.
  EXPECT_EQ(manifest.files[0],
            (BundleManifest::File{"build/index.html", 6, text::Sha256::Of("<html>")}));
  EXPECT_EQ(manifest.files[1],
            (BundleManifest::File{"build/js/app.js", 6, text::Sha256::Of("run();")}));

  // Added after the successful listing, so the link alone causes the throw: it is neither followed
  // nor skipped.
  fs::create_symlink("/etc/passwd", dir.Path() / "js" / "link");
  EXPECT_THROW(BundleManifest::OfFolder(dir.Path(), "build/", "2"), std::runtime_error);
}

}  // namespace
}  // namespace velmora::update
