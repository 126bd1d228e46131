// What `pack` writes, served as a static host would serve it, installs
// through the shell's own version check and splash.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "storage/PreferenceStore.h"
#include "support/UpdateFixture.h"
#include "update/BundlePacker.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every file beneath `folder` by relative path, with its content.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).generic_string()] = ReadFileText(entry.path());
    }
  }
  return files;
}

class BundlePackerInstallTest : public UpdateFixture {
 protected:
  // Packs `bundle` as `version` for the backend's /pub, serves every file of
  // the output there, and answers the versions check with versions.json
  // merged into the answer's packet.
  void Publish(const std::string& version) {
    update::BundlePacker::Published published;
    const fs::path out = source.Path() / ("pack-" + version);
    ASSERT_TRUE(update::BundlePacker::Pack(bundle, version, backend->Url("/pub"), out, published));
    for (const auto& [name, content] : Files(out))
      backend->Route("/pub/" + name, Reply().Body(content));
    auto packet = nlohmann::ordered_json::parse(ReadFileText(out / "versions.json"));
    packet["apkVersionCode"] = "1.0";
    packet["newApkUrl"] = "";
    packet["host"] = "h";
    const nlohmann::ordered_json answer = {
        {"errorCode", 0}, {"success", true}, {"message", "ok"}, {"responsePacket", packet}};
    backend->Route("/api/v1/versions", Reply().Body(answer.dump()));
  }

  TempDir source;
  const fs::path bundle = source.Path() / "bundle";
};

class PackedBundleInstall : public BundlePackerInstallTest,
                            public ::testing::WithParamInterface<bool> {};

// Over nothing (a first start) or over an older bundle, whose files the
// packed one does not list are gone after.
TEST_P(PackedBundleInstall, InstallsFileForFile) {
  if (GetParam()) {
    WriteDataFile("build/index.html", "old page");
    WriteDataFile("build/old-only.js", "old script");
    storage::PreferenceStore::SetHtmlVersion("1.0");
  }
  WriteFile(bundle / "index.html", "<!doctype html><p>packed</p>");
  WriteFile(bundle / "js/game board.js", "export const size = 8;\n");
  WriteFile(bundle / "img/x.bin", std::string("\0\1\2\xff", 4));
  Publish("2.5");
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return dashboardLoads > 0; }));
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.5");
  EXPECT_EQ(Files(DataFile("build")), Files(bundle));
  EXPECT_EQ(RequestsFor("/pub/build.zip"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, PackedBundleInstall, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OverAnOlderBundle" : "FirstStart";
                         });

}  // namespace
}  // namespace velmora::testing
