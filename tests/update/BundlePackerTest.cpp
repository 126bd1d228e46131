/*
 * Packs small bundles written to temporary folders and checks the archive, manifest, loose files
 * and versions fields that come out, then the inputs and output places a pack must refuse. Helpers
 * turn both a ZIP archive and a folder into plain lists of names and contents, so a test can take
 * a snapshot, pack, take another and compare whole trees. The fixture writes its source bundle
 * before the test body runs, and its Pack call leaves the resulting fields in a shared member. The
 * table of failures builds a fresh bundle for each row instead, since its rows damage what they
 * are given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "archive/ZipReader.h"
#include "support/FileText.h"
#include "support/LocalTimeZone.h"
#include "support/TempDir.h"
#include "text/Sha256.h"
#include "update/BundleManifest.h"
#include "update/BundlePacker.h"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFileText;
using velmora::testing::TempDir;

// Has no trailing slash, because the expected addresses are made by appending "/build.zip" and
// "/manifest.json" to it.
constexpr const char* kBase = "https://cdn.example.test/bundles/2.5";

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A small bundle: a page, a script in a sub-folder, a binary file, an empty file.
void WriteBundle(const fs::path& folder) {
  WriteFile(folder / "index.html", "<!doctype html><script src=js/app.js></script>");
  WriteFile(folder / "js/app.js", "console.log('app');\n");
  // The length is given because the content holds zero bytes, at which a plain C string would end:
  // eight bytes, two zeros and a last byte make 11.
  WriteFile(folder / "img/dot.png", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11));
  WriteFile(folder / "css/empty.css", "");
}

// Name -> content of every entry of a ZIP archive, in the archive's order.
std::vector<std::pair<std::string, std::string>> Entries(const std::string& zip) {
  archive::ZipReader reader;
  std::string message;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(zip.data());
  // An archive that does not open becomes a single entry named "unreadable" with the reader's
  // message, so the comparison in the test fails and prints the reason.
  if (!reader.Open(std::span(bytes, zip.size()), message)) return {{"unreadable", message}};
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<char> buffer(4096);
  for (std::int64_t i = 0; i < reader.Count(); ++i) {
    std::string content;
    const auto index = static_cast<std::uint64_t>(i);
    // The content can arrive in several pieces through the 4096-byte buffer, so the callback
    // appends to the string rather than assigning to it.
    reader.ReadEntry(index, buffer, [&](const char* data, std::size_t length) {
      content.append(data, length);
      return true;
    });
    entries.emplace_back(reader.Name(index), content);
  }
  return entries;
}

// Every entry beneath `folder`, by relative path: "/" for a folder, else the content.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  // The directory iterator throws on a missing path, so an absent folder is answered here with an
  // empty map.
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).generic_string();
    // is_directory follows links while the iterator does not descend into linked folders by
    // default. A link to a folder is therefore recorded as "/" without walking its target, which
    // the failure rows that link to /etc depend on.
    tree[name] = entry.is_directory() ? "/" : ReadFileText(entry.path());
  }
  return tree;
}

class BundlePackerTest : public ::testing::Test {
 protected:
  BundlePackerTest() { WriteBundle(bundle); }

  engine::Result Pack(const fs::path& out, const std::string& version = "2.5",
                      const std::string& base = kBase) {
    return BundlePacker::Pack(bundle, version, base, out, published);
  }

  // The order of these members matters: the bundle path is made from dir, and the constructor body
  // writes into it once both exist.
  TempDir dir;
  const fs::path bundle = dir.Path() / "bundle";
  BundlePacker::Published published;
};

// Packs the same names and contents twice with everything else about them changed in between, and
// expects equal trees. The third pack shows that the comparison can tell two outputs apart.
TEST_F(BundlePackerTest, TheSameFolderGivesTheSameBytesWhateverItsTimesModesAndZone) {
  ASSERT_TRUE(Pack(dir.Path() / "first"));
  const auto first = Tree(dir.Path() / "first");
  // Other modification times, another mode, another time zone, a later moment.
  fs::last_write_time(bundle / "js/app.js",
                      fs::file_time_type::clock::now() - std::chrono::hours(50));
  fs::last_write_time(bundle / "index.html",
                      fs::file_time_type::clock::now() + std::chrono::hours(3));
  fs::permissions(bundle / "js/app.js", fs::perms::owner_all | fs::perms::group_read);
  {
    // In POSIX zone notation the sign counts westward, so this zone is 5 hours 30 minutes ahead of
    // UTC. The block ends the object's life right after the second pack.
    velmora::testing::LocalTimeZone zone("XST-05:30");
    ASSERT_TRUE(Pack(dir.Path() / "second"));
  }
  EXPECT_EQ(Tree(dir.Path() / "second"), first);
  // A change of one byte is seen.
  WriteFile(bundle / "js/app.js", "console.log('App');\n");
  // The changed script is as long as the old one, 20 bytes, so the outputs must differ through its
  // content and not through a size.
  ASSERT_TRUE(Pack(dir.Path() / "third"));
  const auto third = Tree(dir.Path() / "third");
  EXPECT_NE(third.at("build.zip"), first.at("build.zip"));
  EXPECT_NE(third.at("manifest.json"), first.at("manifest.json"));
}

TEST_F(BundlePackerTest, WritesTheArchiveTheFilesTheManifestAndTheVersionsFields) {
  const fs::path out = dir.Path() / "out";
  // The base ends in a slash here, yet the addresses expected below have a single slash before the
  // file name.
  ASSERT_TRUE(Pack(out, "2.5", std::string(kBase) + "/"));
  const std::string zip = ReadFileText(out / "build.zip");
  const std::string manifestText = ReadFileText(out / "manifest.json");

  // Folders first, then files, each sorted; every file under build/.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"build/", ""},
      {"build/css/", ""},
      {"build/img/", ""},
      {"build/js/", ""},
      {"build/css/empty.css", ""},
      {"build/img/dot.png", ReadFileText(bundle / "img/dot.png")},
      {"build/index.html", ReadFileText(bundle / "index.html")},
      {"build/js/app.js", ReadFileText(bundle / "js/app.js")},
  };
  EXPECT_EQ(Entries(zip), expected);

  // The manifest is the folder's, with the archive's paths and the version.
  const BundleManifest manifest = BundleManifest::Parse(manifestText);
  const BundleManifest onDisk = BundleManifest::OfFolder(bundle, "build/", "2.5");
  EXPECT_EQ(manifest.version, "2.5");
  EXPECT_EQ(manifest.files, onDisk.files);
  EXPECT_EQ(manifestText, onDisk.ToJson());

  // The files laid out for single fetches: the folder itself beside the rest.
  auto layout = Tree(out);
  // erase returns the number of keys it removed, 0 or 1 for a map, so a sum of 4 proves that each
  // of these entries was there. What remains lies beneath build/.
  EXPECT_EQ(layout.erase("build.zip") + layout.erase("manifest.json") +
                layout.erase("versions.json") + layout.erase("build"),
            4u);
  std::map<std::string, std::string> files;
  // Cutting the six characters of "build/" turns "build/js/app.js" into "js/app.js", which makes
  // the names comparable with those of the source folder.
  for (const auto& [name, content] : layout)
    files[name.substr(std::string("build/").size())] = content;
  EXPECT_EQ(files, Tree(bundle));

  // versions.json: the fields in their order, the hashes of what was written.
  const std::string versions = ReadFileText(out / "versions.json");
  // ordered_json keeps the order of the text. The plain json type sorts its keys and would hide a
  // wrong order from the check below.
  const auto json = nlohmann::ordered_json::parse(versions);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"versionCode", "newZipUrl", "newZipSha256",
                                            "newManifestUrl", "newManifestSha256"}));
  EXPECT_EQ(json["versionCode"], "2.5");  // a string, as the versions answer has it
  EXPECT_EQ(json["newZipUrl"], std::string(kBase) + "/build.zip");
  EXPECT_EQ(json["newZipSha256"], text::Sha256::Of(zip));
  EXPECT_EQ(json["newManifestUrl"], std::string(kBase) + "/manifest.json");
  EXPECT_EQ(json["newManifestSha256"], text::Sha256::Of(manifestText));
  EXPECT_EQ(versions, published.ToJson());
  EXPECT_EQ(published.newZipSha256, text::Sha256::Of(zip));
}

TEST_F(BundlePackerTest, APackReplacesTheOutputOfAnEarlierOneAndLeavesNothingBesideIt) {
  // Neither "site" nor "pack" exists yet, so the first pack also has to create the parent folder.
  const fs::path out = dir.Path() / "site" / "pack";
  ASSERT_TRUE(Pack(out, "1"));
  WriteFile(out / ".." / "neighbour.txt", "kept");
  fs::remove(bundle / "css/empty.css");
  ASSERT_TRUE(Pack(out, "2"));
  EXPECT_EQ(BundleManifest::Parse(ReadFileText(out / "manifest.json")).version, "2");
  EXPECT_FALSE(fs::exists(out / "build/css/empty.css"));  // not left from the earlier one
  std::set<std::string> beside;
  for (const auto& entry : fs::directory_iterator(out.parent_path()))
    beside.insert(entry.path().filename().string());
  // Comparing the whole set of names also catches a temporary folder left beside the output.
  EXPECT_EQ(beside, (std::set<std::string>{"pack", "neighbour.txt"}));
}

// One input that a pack must refuse. The arrange function gets an intact bundle and an output path
// that does not exist yet, and brings about the fault; party and says tell which refusal is
// expected, so that a row cannot pass by failing for another reason.
struct FailureRow {
  const char* name;
  std::function<void(const fs::path& bundle, const fs::path& out)> arrange;
  std::string version;
  std::string base;
  const char* party;
  const char* says;  // part of the message
};

TEST_F(BundlePackerTest, WhatCannotBePackedFailsInOneLineAndLeavesOutAsItWas) {
  auto nothing = [](const fs::path&, const fs::path&) {};
  const FailureRow rows[] = {
      {"missing folder", [](const fs::path& b, const fs::path&) { fs::remove_all(b); }, "3", kBase,
       "bundle", "no folder"},
      {"a file, not a folder",
       [](const fs::path& b, const fs::path&) {
         fs::remove_all(b);
         WriteFile(b, "x");
       },
       "3", kBase, "bundle", "is not a folder"},
      {"no index.html", [](const fs::path& b, const fs::path&) { fs::remove(b / "index.html"); },
       "3", kBase, "bundle", "has no index.html"},
      {"the bundle one level down",
       [](const fs::path& b, const fs::path&) {
         fs::rename(b / "index.html", b / "page.html");
         WriteFile(b / "build/index.html", "x");
       },
       "3", kBase, "bundle", "has no index.html at its top; pack "},
      {"index.html is a folder",
       [](const fs::path& b, const fs::path&) {
         fs::remove(b / "index.html");
         fs::create_directories(b / "index.html");
       },
       "3", kBase, "bundle", "has no index.html"},
      {"index.html is a link",
       [](const fs::path& b, const fs::path&) {
         fs::rename(b / "index.html", b / "page.html");
         fs::create_symlink("page.html", b / "index.html");
       },
       "3", kBase, "bundle", "is a symbolic link"},
      {"a linked file",
       [](const fs::path& b, const fs::path&) { fs::create_symlink("/etc/hostname", b / "js/x"); },
       "3", kBase, "bundle", "js/x is a symbolic link"},
      {"a linked folder",
       [](const fs::path& b, const fs::path&) { fs::create_directory_symlink("/etc", b / "etc"); },
       "3", kBase, "bundle", "etc is a symbolic link"},
      {"a name with a backslash",
       [](const fs::path& b, const fs::path&) { WriteFile(b / "a\\b.js", "x"); }, "3", kBase,
       "bundle", "has a name a bundle cannot carry"},
      {"a second dot", nothing, "1.2.3", kBase, "version", "\"1.2.3\" is not a version"},
      {"words", nothing, "latest", kBase, "version", "is not a version"},
      {"empty version", nothing, "", kBase, "version", "is not a version"},
      {"ftp", nothing, "3", "ftp://cdn.example.test", "address", "http:// or https://"},
      {"no host", nothing, "3", "https:///x", "address", "no host"},
      {"a query", nothing, "3", "https://cdn.example.test/?v=1", "address", "no query"},
      {"out is a file", [](const fs::path&, const fs::path& o) { WriteFile(o, "mine"); }, "3",
       kBase, "disk", "is not the output of a pack"},
      {"out holds other files",
       [](const fs::path&, const fs::path& o) { WriteFile(o / "notes.txt", "mine"); }, "3", kBase,
       "disk", "is not the output of a pack"},
      {"out's folder is a file",
       [](const fs::path&, const fs::path& o) {
         fs::remove_all(o.parent_path());
         WriteFile(o.parent_path(), "mine");
       },
       "3", kBase, "disk", "cannot write"},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir place;
    const fs::path source = place.Path() / "bundle";
    const fs::path out = place.Path() / "site" / "out";
    WriteBundle(source);
    fs::create_directories(out.parent_path());
    row.arrange(source, out);
    // Taken after arrange has run, so the later comparison covers the bundle, the output and
    // whatever the row itself put in place.
    const auto before = Tree(place.Path());
    BundlePacker::Published ignored;
    const engine::Result result = BundlePacker::Pack(source, row.version, row.base, out, ignored);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.Party(), row.party);
    EXPECT_NE(result.Message().find(row.says), std::string::npos) << result.Message();
    EXPECT_EQ(result.Message().find('\n'), std::string::npos) << result.Message();
    EXPECT_EQ(Tree(place.Path()), before);  // nothing written, nothing left beside OUT
  }
}

TEST_F(BundlePackerTest, AFailedPackLeavesTheEarlierOutputWhole) {
  const fs::path out = dir.Path() / "out";
  ASSERT_TRUE(Pack(out, "1"));
  const auto earlier = Tree(dir.Path());
  fs::create_symlink("/etc/hostname", bundle / "link");
  EXPECT_FALSE(Pack(out, "2"));
  // The earlier snapshot includes the bundle folder, so the link that caused the failure has to go
  // before the trees are compared.
  fs::remove(bundle / "link");
  EXPECT_EQ(Tree(dir.Path()), earlier);
}

// One output lies within the bundle and the other is the folder that holds it. The second also
// contains files no pack wrote, which is refused as "disk" too, so the message is checked to make
// sure that the nesting was the reason.
TEST_F(BundlePackerTest, AnOutputInsideTheBundleOrAroundItIsRefused) {
  for (const fs::path& out : {bundle / "pack-3", dir.Path()}) {
    SCOPED_TRACE(out.string());
    const auto before = Tree(dir.Path());
    const engine::Result result = Pack(out, "3");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.Party(), "disk");
    EXPECT_NE(result.Message().find("lie one inside the other"), std::string::npos);
    EXPECT_EQ(Tree(dir.Path()), before);
  }
}

TEST(BundlePackerUrls, BaseUrlsAndTheUrlsMadeFromThem) {
  const struct {
    const char* url;
    bool usable;
  } rows[] = {
      {"http://127.0.0.1:8080", true},
      {"https://cdn.example.test/a/b/", true},
      {"HTTPS://CDN.example.test", true},
      {"cdn.example.test/a", false},
      {"file:///srv/pack", false},
      {"http://", false},
      {"https://cdn.example.test/a b", false},
      {"https://cdn.example.test/#top", false},
  };
  for (const auto& row : rows) {
    // WhyNotBaseUrl returns the reason for a refusal, and an empty string means the address can be
    // used. The scheme and host may be in capitals, but a scheme other than HTTP, a missing host,
    // a space or a fragment is refused.
    EXPECT_EQ(BundlePacker::WhyNotBaseUrl(row.url).empty(), row.usable) << row.url;
  }
  // Two trailing slashes are dropped before one is added, and a base without a path gets its slash
  // as well.
  EXPECT_EQ(BundlePacker::UrlOf("https://h/a//", "build.zip"), "https://h/a/build.zip");
  EXPECT_EQ(BundlePacker::UrlOf("https://h", "manifest.json"), "https://h/manifest.json");
}

}  // namespace
}  // namespace velmora::update
