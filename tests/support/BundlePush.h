#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/ZipExtractor.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/ZipFixture.h"
#include "text/PercentCoding.h"
#include "text/Sha256.h"
#include "update/BundleManifest.h"

namespace velmora::testing {

// A web bundle as a test writes it: path in the archive ("build/app.js") → content.
using BundleFiles = std::map<std::string, std::string>;

// Every regular file under `root`, by its path relative to it.
inline BundleFiles FilesUnder(const std::filesystem::path& root) {
  BundleFiles files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), root).generic_string()] =
          ReadFileText(entry.path());
    }
  }
  return files;
}

inline std::string ArchiveOf(const BundleFiles& files) {
  std::vector<ZipEntry> entries;
  for (const auto& [path, content] : files) entries.push_back(ZipEntry{path, content});
  const auto bytes = BuildZip(entries);
  return std::string(bytes.begin(), bytes.end());
}

inline update::BundleManifest ManifestOf(const BundleFiles& files, const std::string& version) {
  update::BundleManifest manifest;
  manifest.version = version;
  for (const auto& [path, content] : files) {
    manifest.files.push_back({path, content.size(), text::Sha256::Of(content)});
  }
  return manifest;
}

// What a whole-archive install of `files` leaves in the bundle folder: the
// archive unpacked as the installer unpacks it, read back file by file.
inline BundleFiles UnpackedArchive(const BundleFiles& files) {
  const TempDir folder;
  const std::string archive = ArchiveOf(files);
  const auto unpacked = archive::ZipExtractor::Extract(
      {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()}, folder.String(),
      false);
  if (!unpacked) throw std::runtime_error(unpacked.Describe());
  return FilesUnder(folder.Path() / "build");
}

// One bundle version published on a test server as a static host serves
// it: the archive at <prefix>/build.zip, the manifest at
// <prefix>/manifest.json and each file at <prefix>/<its path, encoded>.
struct PublishedBundle {
  std::string version;
  std::string archiveTarget;
  std::string manifestTarget;
  std::string manifestText;
  std::map<std::string, std::size_t> fileTargets;  // target → bytes

  std::string ManifestSha256() const { return text::Sha256::Of(manifestText); }

  // The versions answer offering this version, with the manifest's hash
  // when `manifestSha256` is not empty.
  std::string VersionsBody(const TestHttpServer& server,
                           const std::string& manifestSha256 = "") const {
    nlohmann::json packet = {{"versionCode", version},
                             {"apkVersionCode", "1.0"},
                             {"newApkUrl", ""},
                             {"newZipUrl", server.Url(archiveTarget)},
                             {"newManifestUrl", server.Url(manifestTarget)},
                             {"host", "h"}};
    if (!manifestSha256.empty()) packet["newManifestSha256"] = manifestSha256;
    return nlohmann::json{
        {"errorCode", 0}, {"success", true}, {"message", "ok"}, {"responsePacket", packet}}
        .dump();
  }

  // Requests for this version's files (not the manifest, not the archive).
  std::size_t FileRequests(const TestHttpServer& server) const {
    std::size_t count = 0;
    for (const auto& request : server.Requests()) count += fileTargets.count(request.target);
    return count;
  }
  // Bytes of this version sent for its requests: files, manifest and archive.
  std::uint64_t BytesServed(const TestHttpServer& server, std::size_t archiveBytes) const {
    std::uint64_t bytes = 0;
    for (const auto& request : server.Requests()) {
      if (const auto it = fileTargets.find(request.target); it != fileTargets.end()) {
        bytes += it->second;
      } else if (request.target == manifestTarget) {
        bytes += manifestText.size();
      } else if (request.target == archiveTarget) {
        bytes += archiveBytes;
      }
    }
    return bytes;
  }
  std::size_t RequestsFor(const TestHttpServer& server, const std::string& target) const {
    std::size_t count = 0;
    for (const auto& request : server.Requests()) count += request.target == target ? 1 : 0;
    return count;
  }
};

inline PublishedBundle Publish(TestHttpServer& server, const std::string& prefix,
                               const BundleFiles& files, const std::string& version,
                               std::string manifestText = "") {
  PublishedBundle published;
  published.version = version;
  published.archiveTarget = prefix + "/build.zip";
  published.manifestTarget = prefix + "/manifest.json";
  published.manifestText =
      manifestText.empty() ? ManifestOf(files, version).ToJson() : std::move(manifestText);
  server.Route(published.archiveTarget, Reply().Body(ArchiveOf(files)));
  server.Route(published.manifestTarget, Reply().Body(published.manifestText));
  for (const auto& [path, content] : files) {
    const std::string target = prefix + "/" + text::PercentCoding::EncodePath(path);
    server.Route(target, Reply().Body(content));
    published.fileTargets[target] = content.size();
  }
  return published;
}

}  // namespace velmora::testing
