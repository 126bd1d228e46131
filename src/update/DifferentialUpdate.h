#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BackgroundUnpack.h"
#include "engine/Result.h"
#include "update/BundleManifest.h"

namespace velmora::net {
struct DownloadProgress;
struct DownloadResult;
class WebRequest;
}  // namespace velmora::net

namespace velmora::update {

// Installs a new web-bundle version by fetching only the files that changed.
//
// Steps: fetch the manifest; check it (it parses, matches the expected
// SHA-256 when one is given, names the offered version, and every path is
// safe and none is the shell's own top-level name); compare it with the
// installed bundle's manifest (InstalledBundleManifest); assemble the new
// bundle in the update state's staging folder, linking (else copying) each
// unchanged file from the bundle in place (beside the frames, with the
// installed manifest when it must be computed) and fetching each changed one from
// the manifest's folder + its path, several at once; check each fetched
// file's size and hash; hand the assembled folder to BundleInstaller, which
// swaps it in and records the version as it does an archive. Files the new
// manifest does not list are left out.
//
// Any failure ends the update with nothing in place changed; the caller then
// takes the whole archive. The transfers go through the shell's shared
// client (WebRequestPump), so every callback runs on the main thread inside
// the frame; destroying the update aborts its transfers. Checks it runs on
// the main thread.
class DifferentialUpdate {
 public:
  struct Offer {
    std::string manifestUrl;
    std::string manifestSha256;  // empty: not checked
    std::string version;         // the versions answer's versionCode
  };
  using Progress = std::function<void(float percentage)>;
  using Completion = std::function<void(const engine::Result& installed)>;

  // Changed files fetched at the same time.
  static constexpr std::size_t kParallelFetches = 6;
  static constexpr long kManifestTimeoutSeconds = 60;

  DifferentialUpdate(std::filesystem::path dataDirectory, Offer offer);
  ~DifferentialUpdate();
  DifferentialUpdate(const DifferentialUpdate&) = delete;
  DifferentialUpdate& operator=(const DifferentialUpdate&) = delete;

  // Whether a bundle is in place to update from; a first install takes the archive.
  static bool HasBundle(const std::filesystem::path& dataDirectory);

  // The URL of the file at `path` (a manifest path) beside the manifest:
  // the manifest URL's folder (query and fragment dropped) + `path`,
  // percent-encoded segment by segment.
  static std::string FileUrl(std::string_view manifestUrl, std::string_view path);

  // Starts the update. `progress` gets the share of the bytes to fetch that
  // has arrived, in whole percentages; `completion` runs exactly once (later,
  // or at once for a manifest URL that is not HTTP), unless the update is
  // destroyed first. Neither may destroy the update. Call once.
  void Start(Progress progress, Completion completion);

  // The archive URL the same version is offered at: a rollback of the
  // installed result names it, so the splash knows the offer it rejected.
  std::string archiveUrl;

  // What the plan fetches, once the manifest has been checked.
  std::size_t FilesToFetch() const { return fetches_.size(); }
  std::uint64_t BytesToFetch() const { return bytesToFetch_; }

 private:
  struct Fetch {
    const BundleManifest::File* file = nullptr;
    std::uint64_t received = 0;
    std::uint64_t id = 0;  // the transfer while it runs
    bool running = false;
  };

  // The plan worked out beside the frames: the manifest's files to fetch,
  // by index, and the installed bundle's manifest when it had to be computed.
  struct PlanOutcome {
    std::vector<std::size_t> fetched;
    std::optional<BundleManifest> computed;
  };

  void OnManifest(const net::WebRequest& request);
  // Checks the manifest and starts the plan (LinkAndList) beside the frames.
  engine::Result Plan(const std::string& body);
  // On the plan's thread: links (else copies) each file `installed` has as
  // the manifest lists it into the staging, and lists the others.
  engine::Result LinkAndList(const BundleManifest& installed);
  void OnPlanned(const engine::Result& planned);
  engine::Result CheckManifest(const std::string& body);
  void FetchMore();
  void OnFetchProgress(std::size_t index, const net::DownloadProgress& report);
  void OnFetched(std::size_t index, const net::DownloadResult& result);
  engine::Result CheckFetched(const Fetch& fetch, const net::DownloadResult& result) const;
  void Install();
  void ReportProgress();
  void Finish(const engine::Result& outcome);
  void AbortAll();
  std::filesystem::path Staging() const;

  std::filesystem::path data_;
  Offer offer_;
  Progress progress_;
  Completion completion_;
  BundleManifest manifest_;
  std::vector<Fetch> fetches_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t fetched_ = 0;
  std::uint64_t bytesToFetch_ = 0;
  std::uint64_t bytesFetched_ = 0;
  int lastPercentage_ = -1;
  PlanOutcome plan_;
  enum class Stage { Idle, FetchingManifest, Planning, FetchingFiles, Finished };
  Stage stage_ = Stage::Idle;
  std::shared_ptr<net::WebRequest> request_;
  // Last: ended first, waiting for a flush in progress, whose outcome is then dropped.
  archive::BackgroundUnpack unpack_;
};

}  // namespace velmora::update
