/*
 * Packs a folder on disk into files a server can hand out for an update. Pack drives the helpers
 * in order: version and address, the folder, one read of its files into a map in memory, the
 * destination, then the writing. The copy, the archive and the manifest are all made from that
 * map. Helpers report trouble by throwing PackFailure, which Pack turns into a Result. The output
 * grows in a work folder beside the destination, and Place has to come last, since it makes the
 * output visible.
 */
#include "update/BundlePacker.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#include "archive/ZipWriter.h"
#include "text/Ascii.h"
#include "text/Sha256.h"
#include "update/VersionNumber.h"

namespace velmora::update {

namespace fs = std::filesystem;

namespace {

// Does nothing for an empty path, so the handlers in Pack can call it whether or not a work folder
// was made yet. Errors are dropped: it runs after a failure that is already being reported, or
// after the new output is already in place.
void RemoveWork(const fs::path& work) {
  std::error_code ignored;
  if (!work.empty()) fs::remove_all(work, ignored);
}

// A failure on the way, with its party; caught once in Pack.
struct PackFailure {
  // Not derived from std::exception, so the two handlers in Pack stay apart: this one keeps its
  // own party, while a library exception is put down to the disk.
  std::string party;
  std::string message;
};

[[noreturn]] void Fail(std::string party, std::string message) {
  throw PackFailure{std::move(party), std::move(message)};
}

// The prefix every path of the archive and the manifest carries.
std::string Prefix() { return std::string(BundlePacker::kFiles) + "/"; }

// Archive path ("build/js/app.js") -> the bytes read.
using Files = std::map<std::string, std::string>;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) Fail("bundle", "cannot read " + path.string() + ": " + std::strerror(errno));
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) Fail("bundle", "cannot read " + path.string());
  return bytes;
}

void CheckFolder(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) Fail("bundle", "no folder " + folder.string());
  if (!fs::is_directory(status)) Fail("bundle", folder.string() + " is not a folder");
  const fs::path index = folder / BundlePacker::kIndex;
  const fs::file_status indexStatus = fs::symlink_status(index, error);
  if (fs::is_symlink(indexStatus)) {
    Fail("bundle", index.string() + " is a symbolic link; a bundle holds files and folders only");
  }
  if (!fs::is_regular_file(indexStatus)) {
    // A folder that holds the bundle as build/ is the usual slip.
    const fs::path inner = folder / BundlePacker::kFiles;
    const bool nested =
        fs::is_regular_file(fs::symlink_status(inner / BundlePacker::kIndex, error));
    Fail("bundle", folder.string() + " has no index.html at its top" +
                       (nested ? "; pack " + inner.string() + " instead" : ""));
  }
}

// Every regular file beneath `folder`; a link or a special file is refused.
Files Collect(const fs::path& folder) {
  Files files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  // A failed step leaves its error set, which ends the loop; the test after the loop then fails
  // the pack, so a folder read halfway does not pass as complete.
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    if (fs::is_symlink(status)) {
      Fail("bundle", path.string() + " is a symbolic link; a bundle holds files and folders only");
    }
    // Folders are not recorded, so an empty one leaves no trace in the output: the archive's
    // folder entries come from the file names alone.
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      Fail("bundle", path.string() + " is neither a file nor a folder");
    }
    const std::string name = Prefix() + path.lexically_relative(folder).generic_string();
    if (!BundleManifest::IsSafePath(name)) {
      Fail("bundle", path.string() + " has a name a bundle cannot carry");
    }
    files.emplace(name, ReadWhole(path));
  }
  if (error) Fail("bundle", "cannot read " + folder.string() + ": " + error.message());
  return files;
}

BundleManifest ManifestOf(const Files& files, const std::string& version) {
  BundleManifest manifest;
  manifest.version = version;
  for (const auto& [name, bytes] : files) {
    manifest.files.push_back({name, bytes.size(), text::Sha256::Of(bytes)});
  }
  return manifest;  // a std::map walks in path order: already sorted
}

// The archive: a folder entry for every parent first, then the files.
void WriteArchive(const Files& files, const fs::path& path) {
  std::set<std::string> folders;
  for (const auto& [name, bytes] : files) {
    // For build/js/app.js this yields build, then build/js. The set drops repeats and sorts a path
    // before the longer ones it begins, so a parent is added ahead of its children.
    for (auto slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      folders.insert(name.substr(0, slash));
    }
  }
  archive::ZipWriter writer(path);
  for (const auto& folder : folders) writer.AddFolder(folder);
  for (const auto& [name, bytes] : files) writer.AddFile(name, bytes);
  writer.Finish();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so it has to precede the test. The stream keeps its
  // failed state, so this one test catches a failed open, write or flush.
  out.close();
  if (!out) Fail("disk", "cannot write " + path.string());
}

void WriteLayout(const Files& files, const fs::path& work) {
  for (const auto& [name, bytes] : files) {
    const fs::path target = work / name;
    fs::create_directories(target.parent_path());
    WriteFile(target, bytes);
  }
}

// Whether `out` may be replaced: an empty folder, or what a pack wrote.
bool IsReplaceable(const fs::path& out) {
  static const std::set<std::string> kOutput = {
      std::string(BundlePacker::kArchive), std::string(BundlePacker::kManifest),
      std::string(BundlePacker::kVersions), std::string(BundlePacker::kFiles)};
  for (const auto& entry : fs::directory_iterator(out)) {
    // One unknown name at the top, such as notes.txt, is enough to refuse: Place would otherwise
    // delete it along with the earlier output. Only top-level names are tested, not contents.
    if (!kOutput.contains(entry.path().filename().string())) return false;
  }
  return true;
}

// Whether `inner` is `outer` or lies beneath it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, not characters: /a/bc is not within /a/b, while /a/b/c is,
  // because outer runs out before a difference is found.
  const auto [end, at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

void CheckOut(const fs::path& out, const fs::path& folder) {
  std::error_code error;
  // Links are resolved before comparing, and out need not exist yet. A path that cannot be
  // resolved comes back empty, which IsWithin takes as containing the other, so the pack is
  // refused.
  const fs::path source = fs::weakly_canonical(folder, error);
  const fs::path target = fs::weakly_canonical(out, error);
  // IsReplaceable alone would not protect the source: packing OUT/build into OUT passes its test
  // of names, and the source would then go with the earlier output.
  if (IsWithin(target, source) || IsWithin(source, target)) {
    Fail("disk", "cannot write " + out.string() + ": it and the bundle folder " + folder.string() +
                     " lie one inside the other; choose another --out");
  }
  const fs::file_status status = fs::symlink_status(out, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status) || !IsReplaceable(out)) {
    Fail("disk", "cannot write " + out.string() +
                     ": it exists and is not the output of a pack; choose another --out");
  }
}

// A fresh hidden folder beside `out`, where the output is made. Made with
// mkdir, so the output gets the modes the umask gives (mkdtemp's 0700 would
// hide it from a web server's user).
fs::path MakeWork(const fs::path& out) {
  // A sibling of out is normally on the same file system, which Place depends on, as a rename
  // cannot cross from one to another.
  const fs::path parent = out.parent_path();
  std::error_code error;
  fs::create_directories(parent, error);
  std::random_device random;
  int made = -1;
  fs::path work;
  for (int attempt = 0; !error && made != 0 && attempt < 100; ++attempt) {
    work = parent / fmt::format(".{}.pack-{:08x}", out.filename().string(), random());
    made = ::mkdir(work.c_str(), 0777);
    if (made != 0 && errno != EEXIST) break;
  }
  if (error || made != 0) {
    const std::string why = error ? error.message() : std::strerror(errno);
    Fail("disk", "cannot write " + out.string() + ": " + why);
  }
  return work;
}

// Puts `work` in the place of `out` in one step; the earlier output there,
// exchanged into `work`, is removed after.
void Place(const fs::path& work, const fs::path& out) {
  if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, out.c_str(), RENAME_NOREPLACE) == 0) return;
  // After the exchange work names the earlier output, hence its removal. Should the exchange
  // itself fail with EINVAL, the plain rename below still gets its turn.
  if (errno == EEXIST &&
      ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
    RemoveWork(work);
    return;
  }
  // A plain rename puts a folder only where there is none or an empty one, so here an earlier
  // output makes the pack fail and stays untouched.
  if (errno == EINVAL && ::rename(work.c_str(), out.c_str()) == 0) return;  // no flags here
  Fail("disk", "cannot write " + out.string() + ": " + std::strerror(errno));
}

// The order matters: the archive must be on disk before it is hashed, and versions.json comes last
// because it carries the hashes of the other two.
BundlePacker::Published Publish(const Files& files, const std::string& version,
                                const std::string& baseUrl, const fs::path& work) {
  WriteLayout(files, work);
  WriteArchive(files, work / BundlePacker::kArchive);
  const std::string manifest = ManifestOf(files, version).ToJson();
  WriteFile(work / BundlePacker::kManifest, manifest);
  BundlePacker::Published published;
  published.versionCode = version;
  published.newZipUrl = BundlePacker::UrlOf(baseUrl, BundlePacker::kArchive);
  published.newZipSha256 = text::Sha256::OfFile((work / BundlePacker::kArchive).string());
  published.newManifestUrl = BundlePacker::UrlOf(baseUrl, BundlePacker::kManifest);
  published.newManifestSha256 = text::Sha256::Of(manifest);
  WriteFile(work / BundlePacker::kVersions, published.ToJson());
  return published;
}

}  // namespace

std::string BundlePacker::Published::ToJson() const {
  nlohmann::ordered_json root;
  root["versionCode"] = versionCode;
  root["newZipUrl"] = newZipUrl;
  root["newZipSha256"] = newZipSha256;
  root["newManifestUrl"] = newManifestUrl;
  root["newManifestSha256"] = newManifestSha256;
  return root.dump(2) + "\n";
}

std::string BundlePacker::WhyNotBaseUrl(std::string_view url) {
  std::string lower(url);
  for (char& c : lower) c = text::Ascii::ToLower(c);
  std::size_t rest = 0;
  if (lower.starts_with("http://")) rest = 7;
  if (lower.starts_with("https://")) rest = 8;
  if (rest == 0) return "the base URL must start with http:// or https://";
  for (char c : url) {
    if (text::Ascii::IsSpace(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return "the base URL holds a blank or a control character";
    // UrlOf appends to the end of the base, so a name added after ? or # would become part of the
    // query or fragment instead of the path.
    if (c == '?' || c == '#') return "the base URL may hold no query and no fragment";
  }
  const std::size_t hostEnd = url.find('/', rest);
  if (url.substr(rest, hostEnd - rest).empty()) return "the base URL has no host";
  return "";
}

std::string BundlePacker::UrlOf(std::string_view baseUrl, std::string_view name) {
  std::string url(baseUrl);
  while (url.ends_with('/')) url.pop_back();
  return url + "/" + std::string(name);
}

engine::Result BundlePacker::Pack(const fs::path& folder, const std::string& version,
                                  const std::string& baseUrl, const fs::path& out,
                                  Published& published) {
  fs::path work;
  try {
    if (!VersionNumber::Parse(version)) {
      Fail("version", "\"" + version + "\" is not a version: give a decimal number such as 1.6");
    }
    if (const std::string why = WhyNotBaseUrl(baseUrl); !why.empty()) Fail("address", why);
    CheckFolder(folder);
    const Files files = Collect(folder);
    // MakeWork needs both a parent and a last name: making the path absolute gives a bare name its
    // parent, and dropping a trailing slash leaves a last name.
    fs::path target = fs::absolute(out).lexically_normal();
    if (target.filename().empty()) target = target.parent_path();  // "out/"
    CheckOut(target, folder);
    work = MakeWork(target);
    // Filled before Place runs, so published counts only when the result is a success.
    published = Publish(files, version, baseUrl, work);
    Place(work, target);
    return engine::Result::Success();
  } catch (const PackFailure& failure) {
    RemoveWork(work);
    return engine::Result::Failure(failure.party, failure.message);
  } catch (const std::exception& error) {
    RemoveWork(work);
    return engine::Result::Failure("disk", error.what());
  }
}

}  // namespace velmora::update
