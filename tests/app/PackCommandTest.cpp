// `velmora-shell pack` on the built executable: its statuses and lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/PackCommand.h"
#include "support/FileText.h"
#include "support/ShellProcess.h"
#include "support/TempDir.h"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFileText;
using velmora::testing::ShellProcess;
using velmora::testing::TempDir;

// Creates the parent folders first, as an ofstream does not; binary mode writes the content byte
// for byte.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Turns a missing status into -1, which equals none of the statuses expected here.
int ExitStatus(ShellProcess& process) { return process.WaitForExit().value_or(-1); }

class PackCommandTest : public ::testing::Test {
 protected:
  PackCommandTest() {
    WriteFile(bundle / "index.html", "<p>hi</p>");
    WriteFile(bundle / "js/app.js", "let a = 1;");
  }
  // Must stay ahead of bundle and out: members are initialised in the order of declaration, and
  // both read its path. The out folder is only named here, so pack has to create site and v7
  // itself.
  TempDir dir;
  const fs::path bundle = dir.Path() / "bundle";
  const fs::path out = dir.Path() / "site" / "v7";
};

TEST_F(PackCommandTest, PacksAndSaysWhereTheOutputGoes) {
  ShellProcess pack({"pack", bundle.string(), "7", "--base-url", "https://cdn.example.test/v7",
                     "--out", out.string()},
                    dir.Path());
  ASSERT_TRUE(pack.Started());
  ASSERT_EQ(ExitStatus(pack), 0) << pack.Err();
  EXPECT_EQ(pack.Err(), "");
  const std::string said = pack.Out();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find(out.string() + "/versions.json"), std::string::npos) << said;
  // The last name shows that the bundle is also laid out unpacked under build, beside the zip.
  for (const char* name : {"build.zip", "manifest.json", "versions.json", "build/js/app.js"}) {
    EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
  }
  // The address of the zip is the base URL with /build.zip appended, found with its JSON quotes.
  EXPECT_NE(ReadFileText(out / "versions.json").find("\"https://cdn.example.test/v7/build.zip\""),
            std::string::npos);
}

TEST_F(PackCommandTest, WhatCannotBePackedIsOneLineAndStatusOneWithNothingWritten) {
  // Each row spoils a good bundle or its version in one way and names a phrase the error must
  // contain. The link points at the existing js/app.js, so it is refused for being a link and not
  // for dangling. The last row puts a file where the site folder belongs, so v7 cannot be created
  // beneath it.
  const struct {
    const char* name;
    std::function<void(const fs::path& bundle, const fs::path& out)> arrange;
    std::string version;
    const char* says;
  } rows[] = {
      {"missing folder", [](const fs::path& b, const fs::path&) { fs::remove_all(b); }, "7",
       "no folder"},
      {"no index.html", [](const fs::path& b, const fs::path&) { fs::remove(b / "index.html"); },
       "7", "has no index.html"},
      {"not a number", [](const fs::path&, const fs::path&) {}, "7.0.1", "is not a version"},
      {"a link",
       [](const fs::path& b, const fs::path&) { fs::create_symlink("app.js", b / "js/l"); }, "7",
       "is a symbolic link"},
      {"unwritable out",
       [](const fs::path&, const fs::path& o) { WriteFile(o.parent_path(), "a file"); }, "7",
       "cannot write"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own folder, because arrange removes or replaces parts of it and the next
    // row needs an intact bundle.
    TempDir place;
    const fs::path source = place.Path() / "bundle";
    const fs::path target = place.Path() / "site" / "v7";
    WriteFile(source / "index.html", "<p>hi</p>");
    WriteFile(source / "js/app.js", "let a = 1;");
    row.arrange(source, target);
    ShellProcess pack({"pack", source.string(), row.version, "--base-url", "http://127.0.0.1:9",
                       "--out", target.string()},
                      dir.Path());
    ASSERT_TRUE(pack.Started());
    EXPECT_EQ(ExitStatus(pack), 1);
    const std::string err = pack.Err();
    EXPECT_TRUE(err.starts_with("velmora-shell pack: ")) << err;
    EXPECT_NE(err.find(row.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(pack.Out(), "");
    EXPECT_FALSE(fs::is_directory(target));
    // Nothing may be left beside the target either. The parent is missing when pack stops before
    // creating it, and is_empty would throw; in the unwritable row it is a file with content, for
    // which is_empty is false.
    if (fs::is_directory(target.parent_path())) {
      EXPECT_TRUE(fs::is_empty(target.parent_path()));
    }
  }
}

TEST_F(PackCommandTest, ABadCommandLineIsAUsageError) {
  const std::string folder = bundle.string();
  // The rows leave out the folder, the version, the option and its value in turn, then give a base
  // URL with a wrong scheme, no scheme or a query, then one argument too many. Status 2 sets these
  // apart from the status 1 of a bundle that cannot be packed.
  const std::vector<std::vector<std::string>> cases = {
      {"pack"},
      {"pack", folder},
      {"pack", folder, "7"},
      {"pack", folder, "7", "--base-url"},
      {"pack", folder, "7", "--base-url", "ftp://cdn.example.test"},
      {"pack", folder, "7", "--base-url", "cdn.example.test/v7"},
      {"pack", folder, "7", "--base-url", "https://cdn.example.test/?v=7"},
      {"pack", folder, "7", "extra", "--base-url", "https://cdn.example.test"},
  };
  for (const auto& arguments : cases) {
    std::string line;
    for (const std::string& argument : arguments) line += " " + argument;
    ShellProcess pack(arguments, dir.Path());
    ASSERT_TRUE(pack.Started());
    EXPECT_EQ(ExitStatus(pack), 2) << line;
    // The leading newline requires some other line to be printed before the usage.
    EXPECT_NE(pack.Err().find("\nUsage: velmora-shell pack DIR VERSION --base-url URL"),
              std::string::npos)
        << line << ":\n"
        << pack.Err();
    // This is the default output name for version 7; a rejected command line must not have created
    // it.
    EXPECT_FALSE(fs::exists(dir.Path() / "pack-7")) << line;
  }
}

// Restores the working folder at the end of a scope.
class WorkingFolder {
 public:
  // The old folder is read before the body changes it, as the setting belongs to the whole
  // process. If the change throws, the destructor does not run, and there is nothing to undo.
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST_F(PackCommandTest, TheOutputGoesToPackVersionInTheWorkingFolderByDefault) {
  CLI::App app{"test", "velmora-shell"};
  PackCommand command;
  command.Register(app);
  // CLI11 takes a vector in reverse, so this reads: pack, the bundle, 7.5, --base-url and its
  // value.
  app.parse(std::vector<std::string>{"https://cdn.example.test/", "--base-url", "7.5",
                                     bundle.string(), "pack"});
  ASSERT_TRUE(command.Chosen());
  const fs::path work = dir.Path() / "work";
  fs::create_directories(work);
  {
    // Run is called in this process, so it sees this folder; the end of the block puts the old one
    // back even if Run throws.
    WorkingFolder inside(work);
    EXPECT_EQ(command.Run(), 0);
  }
  EXPECT_TRUE(fs::is_regular_file(work / "pack-7.5" / "build.zip"));
  EXPECT_NE(ReadFileText(work / "pack-7.5" / "versions.json").find("\"7.5\""), std::string::npos);
}

}  // namespace
}  // namespace velmora::app
