/*
 * Reads a folder into a map sorted by entry name, and turns such a map into ZIP bytes or a short
 * hex fingerprint. What Collect returns feeds both Zip and Fingerprint, which walk the map in name
 * order, so the order in which the file system lists the files does not matter. No state is kept
 * between calls, and a folder or file that cannot be opened ends in a std::runtime_error.
 */
#include "demo/DemoArchive.h"

#include <fmt/format.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

#include "archive/ZipWriter.h"

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

DemoArchive::Files DemoArchive::Collect(const fs::path& folder, const std::string& prefix) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw std::runtime_error(folder.string() + " is not a folder");
  }
  Files files;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
  if (error) throw std::runtime_error("cannot read " + folder.string() + ": " + error.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) throw std::runtime_error("cannot read " + folder.string() + ": " + error.message());
    // is_regular_file follows a link to its target, so links need a test of their own to be left
    // out.
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    const std::string name = prefix + fs::relative(it->path(), folder).generic_string();
    files.emplace(name, ReadWhole(it->path()));
  }
  return files;
}

std::string DemoArchive::Zip(const Files& files) {
  std::set<std::string> folders;
  for (const auto& [name, content] : files) {
    for (auto slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      // "a/b/c.txt" adds "a" and "a/b"; the set drops repeats and sorts a parent before its
      // children.
      folders.insert(name.substr(0, slash));
    }
  }
  archive::ZipWriter writer;
  for (const auto& folder : folders) writer.AddFolder(folder);
  for (const auto& [name, content] : files) writer.AddFile(name, content);
  return writer.Finish();
}

std::string DemoArchive::Fingerprint(const Files& files) {
  uLong crc = crc32(0L, Z_NULL, 0);
  uLong adler = adler32(0L, Z_NULL, 0);
  auto add = [&](const std::string& text) {
    const auto* bytes = reinterpret_cast<const Bytef*>(text.data());
    crc = crc32_z(crc, bytes, text.size());
    adler = adler32_z(adler, bytes, text.size());
  };
  for (const auto& [name, content] : files) {
    // The size ahead of the content fixes where that content ends and the next name begins.
    add(fmt::format("{}\n{}\n", name, content.size()));
    add(content);
  }
  // uLong can be 64 bits wide; the masks keep each sum to 8 digits, 16 in all.
  return fmt::format("{:08x}{:08x}", crc & 0xffffffffu, adler & 0xffffffffu);
}

}  // namespace velmora::demo
