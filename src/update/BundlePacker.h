#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "update/BundleManifest.h"

namespace velmora::update {

// Turns a bundle folder (what the shell installs as build/, index.html at
// its top) into what a backend or any static host serves for an update:
//
//   OUT/build.zip      every file under "build/", deterministic: folders
//                      then files, each sorted by path, one fixed time, no
//                      modes taken from the disk, so the same folder always
//                      gives the same bytes
//   OUT/manifest.json  the BundleManifest of the folder ("build/" paths)
//   OUT/build/...      the files themselves, for fetches of single files
//   OUT/versions.json  the fields to merge into the versions answer
//
// Each file is read once: the archive, the manifest and the copy all hold
// the bytes that were read, so a folder edited while it is packed never
// gives an output that disagrees with itself. Everything is written into a
// hidden folder beside OUT and renamed into place at the end (exchanged with
// the output of an earlier pack there), so a failure leaves OUT as it was.
// Pure file work; any thread, one pack per OUT at a time.
class BundlePacker {
 public:
  // What versions.json holds, in this order.
  struct Published {
    std::string versionCode;
    std::string newZipUrl;
    std::string newZipSha256;
    std::string newManifestUrl;
    std::string newManifestSha256;

    // The JSON object, members in the order above, ending in a newline.
    std::string ToJson() const;
    bool operator==(const Published&) const = default;
  };

  static constexpr std::string_view kArchive = "build.zip";
  static constexpr std::string_view kManifest = "manifest.json";
  static constexpr std::string_view kVersions = "versions.json";
  static constexpr std::string_view kFiles = "build";
  static constexpr std::string_view kIndex = "index.html";

  // "" when `url` can be the address OUT is served from (http:// or
  // https://, a host, no query, no fragment, no blank), else why not.
  static std::string WhyNotBaseUrl(std::string_view url);
  // `url` + "/" + name, with one "/" between them however `url` ends.
  static std::string UrlOf(std::string_view baseUrl, std::string_view name);

  // Packs `folder` as `version` (a decimal number, kept as written) for
  // `baseUrl` into `out`, and fills `published`. A failure names its party
  // ("bundle": the folder; "version"; "address": the base URL; "disk": OUT)
  // and says in one line what is wrong; nothing is left in or beside OUT
  // then. Never throws.
  static engine::Result Pack(const std::filesystem::path& folder, const std::string& version,
                             const std::string& baseUrl, const std::filesystem::path& out,
                             Published& published);
};

}  // namespace velmora::update
