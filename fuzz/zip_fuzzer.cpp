// ZIP archives from the network: extraction never throws, never writes
// outside its target folder, and never leaves temporary files behind.
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "FuzzScratch.h"
#include "QuietLog.h"
#include "archive/ZipExtractor.h"

namespace {

// The archive's entry names as paths (read as the extractor reads them),
// with every folder above them.
std::set<std::string> NamesAndFolders(const std::uint8_t* data, std::size_t size) {
  std::set<std::string> names;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return names;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    // The extractor reads "\\" as a folder separator too.
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::filesystem::path path = std::filesystem::path(slashed).lexically_normal();
    std::string text = path.generic_string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    for (path = text; !path.empty() && path != path.root_path(); path = path.parent_path()) {
      names.insert(path.generic_string());
    }
  }
  zip_discard(archive);
  zip_error_fini(&error);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::QuietLog::Install();
  static velmora::fuzz::FuzzScratch scratch("velmora-zip-fuzz");
  scratch.Clear();
  const std::filesystem::path target = scratch.Work() / "out";
  std::filesystem::create_directories(target);

  // Two threads, so the parallel unpack and its in-order commit are exercised.
  velmora::archive::ZipExtractor::Extract(std::span<const std::uint8_t>(data, size),
                                          target.string(), false, 2);

  if (scratch.EscapedWork()) std::abort();
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Work())) {
    if (entry.path() != target) std::abort();  // written beside the target
  }
  // Whatever is left in the target is an entry of the archive or a folder of
  // one; anything else is a temporary file left behind.
  const std::set<std::string> allowed = NamesAndFolders(data, size);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
    if (!allowed.contains(entry.path().lexically_relative(target).generic_string())) std::abort();
  }
  return 0;
}
