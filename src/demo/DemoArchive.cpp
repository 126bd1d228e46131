#include "demo/DemoArchive.h"

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SourceCloser {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

[[noreturn]] void Fail(const std::string& what, zip_error_t* error) {
  const std::string text = what + ": " + zip_error_strerror(error);
  zip_error_fini(error);
  throw std::runtime_error(text);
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
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    const std::string name = prefix + fs::relative(it->path(), folder).generic_string();
    files.emplace(name, ReadWhole(it->path()));
  }
  return files;
}

std::string DemoArchive::Zip(const Files& files) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceCloser> buffer(
      zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) Fail("cannot create an archive", &error);
  zip_source_keep(buffer.get());  // the archive's close would free it; it is read afterwards
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (!archive) Fail("cannot create an archive", &error);

  std::set<std::string> folders;
  for (const auto& [name, content] : files) {
    for (auto slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      folders.insert(name.substr(0, slash));
    }
  }
  for (const auto& folder : folders) zip_dir_add(archive, folder.c_str(), ZIP_FL_ENC_UTF_8);
  for (const auto& [name, content] : files) {
    // The map outlives zip_close, so the data need not be copied.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source ||
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      if (source) zip_source_free(source);
      const std::string text = "cannot add " + name + ": " + zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error(text);
    }
  }
  if (zip_close(archive) < 0) {
    const std::string text = std::string("cannot write the archive: ") + zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(text);
  }

  zip_stat_t stat;
  if (zip_source_stat(buffer.get(), &stat) < 0 || zip_source_open(buffer.get()) < 0) {
    throw std::runtime_error("cannot read the archive back");
  }
  std::string bytes(static_cast<size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
  zip_source_close(buffer.get());
  if (read != static_cast<zip_int64_t>(bytes.size()))
    throw std::runtime_error("cannot read the archive back");
  zip_error_fini(&error);
  return bytes;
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
    add(fmt::format("{}\n{}\n", name, content.size()));
    add(content);
  }
  return fmt::format("{:08x}{:08x}", crc & 0xffffffffu, adler & 0xffffffffu);
}

}  // namespace velmora::demo
