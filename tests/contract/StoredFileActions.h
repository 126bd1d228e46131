#pragma once

// The glue of the stored-file contract: the only part that names C++ classes
// and members. Each action drives the real class that writes or reads a file.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::contract {

namespace fs = std::filesystem;

struct File {
  const char* path;  // relative to the data directory
  const char* content;
};

std::string Replace(std::string text, const std::map<std::string, std::string>& marks);

// Where a row's paths start, and what its placeholders stand for.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual fs::path Root() const = 0;
  std::string Expand(const std::string& text) const { return Replace(text, marks); }
  std::map<std::string, std::string> marks;  // "{port}" -> the server's port, ...
  std::string observed;                      // what a reading action saw
};

enum class Action {
  // --- what the shell writes ---
  DataDirectoryPrepared,    // the default data directory under XDG_DATA_HOME
  PagePostsSession,         // the page posts `input` as the session
  PageLogsOut,              // the page posts `input` as the session, then logs out
  GameDownloaded,           // the page asks to download the game `input`
  ImageSaved,               // the page posts `input` as a QR code image
  BundleProvisioned,        // the splash installs the backend's web bundle 1.5
  PackageDownloaded,        // the update panel downloads the application package
  BundleStaged,             // a bundle install of version `input` stops after staging
  BundleCommitted,          // ... stops after its commit
  BundleInstalled,          // ... runs to its end
  BundleReplaced,           // bundle `input` from kReplacingUrl installs over bundle 1.0
  BundleRolledBack,         // ... and fails its first load
  DataDirectoryLocked,      // a shell takes the data directory
  LinksListened,            // a shell listens for deep links
  DesktopDashboardStarted,  // the desktop's dashboard scene starts its server
  DemoStarted,              // `demo` runs (its browser missing, so it stops after its set-up)
  // --- what the shell reads ---
  DashboardOpened,    // sees the first script of the first page load
  GameChecked,        // sees the answer to the availability check of `input`
  SoundPlayed,        // sees whether a sound played
  BundleDecided,      // sees whether the splash downloaded the web bundle
  BundleRecovered,    // sees the bundle and its version after a start's recovery
  PreferenceRead,     // sees whether the file `input` is still there
  DesktopPortChosen,  // sees whether the server took the recorded port
};

// Where BundleReplaced's bundle comes from.
constexpr const char* kReplacingUrl = "http://127.0.0.1:8123/bundles/build.zip";

// Runs `action` on a fresh data directory holding `placed`.
std::unique_ptr<Environment> Perform(Action action, const std::string& input,
                                     const std::vector<File>& placed);

// How a row's expected content reads: exact text (placeholders expanded), or
// one of these kinds.
constexpr const char* kDirectory = "<directory>";
constexpr const char* kSocket = "<socket>";
constexpr const char* kAbsent = "<absent>";
constexpr const char* kAnyFile = "<file>";
constexpr const char* kLike = "<like>";  // followed by a regular expression for the whole text

void ExpectContent(const fs::path& path, const std::string& expected);

}  // namespace velmora::contract
