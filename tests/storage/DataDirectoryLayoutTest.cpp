#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "storage/DataDirectoryLayout.h"

namespace velmora::storage {
namespace {

using Layout = DataDirectoryLayout;
using Reader = DataDirectoryLayout::Reader;
using Kind = DataDirectoryLayout::Kind;

// The names each guard refuses, as each has always refused them. A later
// widening changes a row here on purpose; anything else changing one is a fault.
TEST(DataDirectoryLayoutTest, EachReaderRefusesTheNamesItAlwaysRefused) {
  EXPECT_EQ(Layout::NamesRefusedBy(Reader::Server),
            (std::vector<std::string>{"LOGGED_IN_DATA.json"}));
  EXPECT_EQ(Layout::NamesRefusedBy(Reader::DesktopServer),
            (std::vector<std::string>{".update-state", "shell.lock", "control.sock", "server.port",
                                      "browser-profile", "logs"}));
  // Every name but the bundle's own folder: a bundle naming one is refused.
  EXPECT_EQ(Layout::NamesRefusedBy(Reader::BundleInstaller),
            (std::vector<std::string>{
                "LOGGED_IN_DATA.json", "GameAndVersion.json", "HTML_VERSION.json", "build.zip",
                "ApkDownload.apk", ".bundle-update", ".update-state", "shell.lock", "control.sock",
                "server.port", "browser-profile", "logs", "demo-config.js", "demo-backend"}));
  EXPECT_EQ(
      Layout::NamesRefusedBy(Reader::GameRequest),
      (std::vector<std::string>{"LOGGED_IN_DATA.json", "GameAndVersion.json", "HTML_VERSION.json",
                                "build", "build.zip", "ApkDownload.apk", ".bundle-update",
                                ".update-state", "shell.lock", "control.sock", "server.port",
                                "browser-profile", "logs", "demo-config.js", "demo-backend"}));
}

TEST(DataDirectoryLayoutTest, PatternsAreRefusedByTheirReadersOnly) {
  struct Row {
    std::string name;
    bool server, desktopServer, bundleInstaller, gameRequest;
  };
  const std::vector<Row> rows = {
      // AtomicFile's temporary files, and any name of that form.
      {".LOGGED_IN_DATA.json.tmp-0123456789ab", true, false, true, true},
      {".x.tmp-", true, false, true, true},
      {"..tmp-", true, false, true, true},
      // Hidden, but no temporary file: the mark must follow the first character.
      {".tmp-", false, false, true, true},
      {".ludo.staging", false, false, true, true},
      {".x", false, false, true, true},
      // Not hidden: an ordinary name, whatever it holds.
      {"x.tmp-0123456789ab", false, false, false, false},
      {"ludo", false, false, false, false},
      {"Build", false, false, false, false},
      {"LOGGED_IN_DATA", false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Layout::Refuses(Reader::Server, row.name), row.server);
    EXPECT_EQ(Layout::Refuses(Reader::DesktopServer, row.name), row.desktopServer);
    EXPECT_EQ(Layout::Refuses(Reader::BundleInstaller, row.name), row.bundleInstaller);
    EXPECT_EQ(Layout::Refuses(Reader::GameRequest, row.name), row.gameRequest);
  }
}

TEST(DataDirectoryLayoutTest, EveryFixedNameIsOneUniqueSegmentAndEveryRefusingPatternCanMatch) {
  std::set<std::string_view> names;
  for (const auto& entry : Layout::Entries()) {
    SCOPED_TRACE(entry.name);
    EXPECT_FALSE(entry.what.empty());
    if (entry.kind == Kind::Pattern) {
      const bool refused =
          entry.refusedBy.Has(Reader::Server) || entry.refusedBy.Has(Reader::DesktopServer) ||
          entry.refusedBy.Has(Reader::BundleInstaller) || entry.refusedBy.Has(Reader::GameRequest);
      EXPECT_EQ(entry.matches != nullptr, refused);
      continue;
    }
    EXPECT_TRUE(names.insert(entry.name).second);
    EXPECT_FALSE(entry.name.empty());
    EXPECT_EQ(entry.name.find('/'), std::string_view::npos);
    EXPECT_EQ(entry.matches, nullptr);
    // A fixed name is refused by exactly the readers its row names.
    for (Reader reader :
         {Reader::Server, Reader::DesktopServer, Reader::BundleInstaller, Reader::GameRequest}) {
      EXPECT_EQ(Layout::Refuses(reader, entry.name), entry.refusedBy.Has(reader))
          << static_cast<int>(reader);
    }
  }
}

// What the servers refuse is never content; the private names they still
// serve are the known gap, listed so that closing it is a visible change.
TEST(DataDirectoryLayoutTest, TheServersRefuseOnlyPrivateNamesAndTheGapIsKnown) {
  std::vector<std::string_view> servedAnyway;
  for (const auto& entry : Layout::Entries()) {
    if (entry.kind == Kind::Pattern) continue;
    const bool refused = Layout::Refuses(Reader::Server, entry.name) ||
                         Layout::Refuses(Reader::DesktopServer, entry.name);
    if (refused) {
      EXPECT_FALSE(entry.served) << entry.name;
    }
    if (!refused && !entry.served) servedAnyway.push_back(entry.name);
  }
  EXPECT_EQ(servedAnyway,
            (std::vector<std::string_view>{"GameAndVersion.json", "HTML_VERSION.json", "build.zip",
                                           "ApkDownload.apk", ".bundle-update", "demo-backend"}));
}

TEST(DataDirectoryLayoutTest, AWorkingEntryIsAHiddenNameBesideItsTarget) {
  EXPECT_EQ(Layout::Beside("LOGGED_IN_DATA.json", Layout::kTemporaryMark),
            ".LOGGED_IN_DATA.json.tmp-");
  EXPECT_EQ(Layout::Beside("2.5", Layout::kStagingMark), ".2.5.staging");
  EXPECT_EQ(Layout::Beside("2.5", Layout::kPreviousMark), ".2.5.previous");
  for (const std::string& name : {Layout::Beside("a", Layout::kTemporaryMark) + "0123456789ab",
                                  Layout::Beside("2", Layout::kStagingMark)}) {
    EXPECT_TRUE(Layout::IsHidden(name)) << name;
    EXPECT_TRUE(Layout::Refuses(Reader::GameRequest, name)) << name;
  }
  EXPECT_TRUE(Layout::IsTemporaryFile(Layout::Beside("a", Layout::kTemporaryMark) + "0"));
  EXPECT_FALSE(Layout::IsTemporaryFile(Layout::Beside("a", Layout::kStagingMark)));
}

}  // namespace
}  // namespace velmora::storage
