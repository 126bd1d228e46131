// The real executable with real headless Chromium: a bundle update whose
// index page is missing or throws before its load event is rolled back at
// that start and not fetched again while advertised; one whose promise
// rejection nobody handles stays; the next version installs as usual.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/FileText.h"
#include "support/ShellProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/ZipFixture.h"

namespace velmora::app {
namespace {

using velmora::testing::Reply;
using velmora::testing::ShellProcess;
using velmora::testing::TempDir;
using velmora::testing::TestHttpServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An index page that says which bundle it is, after `before` has run.
std::string Index(const std::string& name, const std::string& before = "") {
  return R"(<!doctype html><html><head><script>
function saw(t) { console.log("PAGESAW " + t); }
function _clearDataFromStore() { saw("handoff )" +
         name + R"("); }
)" + before +
         R"(
saw("loaded )" +
         name + R"(");
</script></head><body>lobby</body></html>)";
}

class ShellRollbackChromiumTest : public ::testing::Test {
 protected:
  // The backend advertises `version` at `path`, which serves `entries`.
  void Advertise(const std::string& version, const std::string& path,
                 const std::vector<velmora::testing::ZipEntry>& entries) {
    const auto zip = velmora::testing::BuildZip(entries);
    backend->Route(path, Reply().Body(std::string(zip.begin(), zip.end())));
    backend->Route(
        "/api/v1/versions",
        Reply().Body(
            R"({"errorCode":0,"success":true,"message":"ok","responsePacket":{"versionCode":")" +
            version + R"(","apkVersionCode":"1.0","newApkUrl":"","newZipUrl":")" +
            backend->Url(path) + R"(","host":"h"}})"));
  }
  // Runs the shell until `done` holds for its standard error, then stops it.
  std::string RunUntil(const std::function<bool(const std::string&)>& done) {
    TempDir output;
    ShellProcess shell({"--data-dir", data.string(), "--host", backend->Address(), "--app-version",
                        "1.0", "--headless", "--debug"},
                       output.Path());
    EXPECT_TRUE(shell.Started());
    const bool reached = ShellProcess::WaitFor([&] { return done(shell.Err()); }, 90s);
    shell.Signal(SIGTERM);
    EXPECT_EQ(shell.WaitForExit(), 143);
    EXPECT_TRUE(reached) << shell.Err();
    return shell.Err();
  }
  size_t Fetches(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : backend->Requests()) count += request.target == path ? 1 : 0;
    return count;
  }
  std::string Recorded() const {
    return velmora::testing::ReadFileText(data / "HTML_VERSION.json");
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  TempDir dir;
  fs::path data = dir.Path() / "data";
  std::unique_ptr<TestHttpServer> backend = TestHttpServer::OnOwnLoopbackAddress(4008);
};

TEST_F(ShellRollbackChromiumTest, ABrokenUpdateIsRolledBackAndNotFetchedAgainWhileAdvertised) {
  Advertise("1.0", "/1.0.zip", {{"build/index.html", Index("1.0")}});
  RunUntil([](const std::string& err) { return Has(err, "PAGESAW handoff 1.0"); });
  ASSERT_EQ(Recorded(), "1.0");

  const struct {
    const char* version;
    const char* path;
    std::vector<velmora::testing::ZipEntry> entries;
    const char* reason;
  } broken[] = {
      {"2.0", "/2.0.zip", {{"build/other.html", "no index"}}, "the index page answered HTTP 404"},
      {"2.1",
       "/2.1.zip",
       {{"build/index.html", Index("2.1", "throw new Error('bad 2.1');")}},
       "the page threw before it loaded: Uncaught Error: bad 2.1"},
  };
  for (const auto& row : broken) {
    SCOPED_TRACE(row.version);
    Advertise(row.version, row.path, row.entries);
    const std::string line = std::string("The web bundle ") + row.version +
                             " was rejected and 1.0 restored: " + row.reason;
    // The restored page loads and gets the usual handoff.
    const std::string err = RunUntil([&](const std::string& text) {
      return Has(text, line) && Has(text.substr(text.find(line)), "PAGESAW handoff 1.0");
    });
    EXPECT_FALSE(Has(err, "PAGESAW loaded 2.1"));
    EXPECT_EQ(Recorded(), "1.0");
    EXPECT_EQ(Fetches(row.path), 1u);
  }

  // Still advertised: nothing is fetched, the restored bundle just loads.
  const std::string again =
      RunUntil([](const std::string& err) { return Has(err, "PAGESAW handoff 1.0"); });
  EXPECT_FALSE(Has(again, "restored:"));
  EXPECT_EQ(Fetches("/2.1.zip"), 1u);
  EXPECT_EQ(Recorded(), "1.0");

  // A new version installs; a promise rejection nobody handles is no failure.
  Advertise("3.0", "/3.0.zip",
            {{"build/index.html", Index("3.0", "Promise.reject(new Error('nobody listens'));")}});
  const fs::path record = data / ".update-state/previous-bundle/bundle.json";
  const std::string third = RunUntil([&](const std::string& err) {
    return Has(err, "PAGESAW handoff 3.0") &&
           Has(velmora::testing::ReadFileText(record), "\"trial\":false");
  });
  EXPECT_FALSE(Has(third, "restored:"));
  EXPECT_EQ(Recorded(), "3.0");
}

}  // namespace
}  // namespace velmora::app
