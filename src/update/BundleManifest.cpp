/*
 * Builds a bundle's file list either from JSON text or by hashing a folder, and writes it back as
 * JSON. Both ways pass each path through IsSafePath() and end in SortByPath(). Find()'s binary
 * search and Parse()'s duplicate check rest on that order, so code that changes `files` directly
 * has to keep it sorted.
 */
#include "update/BundleManifest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "text/Sha256.h"

namespace velmora::update {

namespace fs = std::filesystem;

namespace {

void SortByPath(std::vector<BundleManifest::File>& files) {
  // Compares bytes, not path segments: "a-b.js" sorts before "a/b.js", as '-' is 0x2d and '/' is
  // 0x2f. Find() must compare the same way.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
}

BundleManifest::File ReadFile(const nlohmann::json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("a file entry is not an object");
  const auto path = entry.find("path");
  const auto size = entry.find("size");
  const auto hash = entry.find("sha256");
  if (path == entry.end() || !path->is_string())
    throw std::invalid_argument("a file entry has no path");
  BundleManifest::File file;
  file.path = path->get<std::string>();
  // The path is settled first because the later messages name the entry by it.
  if (!BundleManifest::IsSafePath(file.path))
    throw std::invalid_argument("the path \"" + file.path + "\" leaves the bundle");
  // Accepts 123 but refuses -1, 12.0 and "123".
  if (size == entry.end() || !size->is_number_unsigned())
    throw std::invalid_argument("\"" + file.path + "\" has no size");
  file.size = size->get<std::uint64_t>();
  if (hash == entry.end() || !hash->is_string() ||
      !text::Sha256::IsHexDigest(hash->get<std::string>()))
    throw std::invalid_argument("\"" + file.path + "\" has no SHA-256");
  file.sha256 = hash->get<std::string>();
  // File's equality compares the digests as text, so "AB" and "ab" would count as different
  // content.
  std::transform(file.sha256.begin(), file.sha256.end(), file.sha256.begin(), [](char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return file;
}

}  // namespace

BundleManifest BundleManifest::Parse(std::string_view body) {
  // The last argument turns off the library's own exceptions: bad JSON comes back as a discarded
  // value and is reported below as std::invalid_argument, like the other errors.
  const nlohmann::json root = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object())
    throw std::invalid_argument("the manifest is not a JSON object");
  const auto version = root.find("version");
  const auto files = root.find("files");
  if (version == root.end() || !version->is_string())
    throw std::invalid_argument("the manifest has no version");
  if (files == root.end() || !files->is_array())
    throw std::invalid_argument("the manifest has no files");
  BundleManifest manifest;
  manifest.version = version->get<std::string>();
  manifest.files.reserve(files->size());
  for (const auto& entry : *files) manifest.files.push_back(ReadFile(entry));
  SortByPath(manifest.files);
  // After sorting, equal paths are neighbours, so one pass finds a repeat.
  const auto twice =
      std::adjacent_find(manifest.files.begin(), manifest.files.end(),
                         [](const auto& a, const auto& b) { return a.path == b.path; });
  if (twice != manifest.files.end())
    throw std::invalid_argument("the path \"" + twice->path + "\" is listed twice");
  return manifest;
}

BundleManifest BundleManifest::OfFolder(const fs::path& folder, std::string_view prefix,
                                        std::string version) {
  BundleManifest manifest;
  manifest.version = std::move(version);
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    // symlink_status() does not follow links, so a link is seen as itself and refused below, even
    // when it points to a regular file. Folders add no entry, so an empty one leaves no trace.
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status)) continue;
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    if (!fs::is_regular_file(status))
      throw std::runtime_error("\"" + relative + "\" is neither a file nor a folder");
    File file;
    // The prefix is joined as given and needs its own slash: "build" with "js/app.js" would give
    // "buildjs/app.js".
    file.path = std::string(prefix) + relative;
    if (!IsSafePath(file.path))
      throw std::runtime_error("\"" + relative + "\" cannot be named in a bundle");
    file.size = it->file_size();
    file.sha256 = text::Sha256::OfFile(it->path().string());
    manifest.files.push_back(std::move(file));
  }
  SortByPath(manifest.files);
  return manifest;
}

std::string BundleManifest::ToJson() const {
  // ordered_json keeps insertion order; the plain json type would sort the keys and put "files"
  // before "version".
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const File& file : files) {
    nlohmann::ordered_json entry;
    entry["path"] = file.path;
    entry["size"] = file.size;
    entry["sha256"] = file.sha256;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json root;
  root["version"] = version;
  root["files"] = std::move(list);
  return root.dump(1) + "\n";
}

const BundleManifest::File* BundleManifest::Find(std::string_view path) const {
  const auto it =
      std::lower_bound(files.begin(), files.end(), path,
                       [](const File& file, std::string_view p) { return file.path < p; });
  // lower_bound() gives the first entry not less than `path`, which may be another file, hence the
  // equality test. The pointer holds only while `files` is unchanged.
  return it != files.end() && it->path == path ? &*it : nullptr;
}

bool BundleManifest::IsSafePath(std::string_view path) {
  if (path.empty()) return false;
  for (char c : path) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
    // refused as control characters.
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  std::size_t start = 0;
  // The `<=` gives a trailing slash its empty last segment: for "a/", the second round starts at
  // 2, the size, and finds "", so the path is refused. "/a" fails in the first round.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace velmora::update
