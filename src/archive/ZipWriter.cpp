/*
 * Builds a ZIP archive through libzip, in a memory source or at a path. Adding a file only queues
 * it: libzip reads the content when Finish closes the archive, so contents_ keeps each string
 * alive until then. Finish ends the archive whether it returns or throws, and for the memory form
 * it reads the written bytes back through memory_.
 */
#include "archive/ZipWriter.h"

#include <zip.h>

#include <stdexcept>
#include <utility>

namespace velmora::archive {

namespace {

// The directory attribute of the MS-DOS attribute byte, as tools that write
// backslashes set it on folder entries.
constexpr zip_uint32_t kDosDirectory = 0x10;

std::runtime_error Error(const std::string& what, zip_error_t& error) {
  // The text is copied before the next line releases the error that owns it.
  const std::string text = what + ": " + zip_error_strerror(&error);
  zip_error_fini(&error);
  return std::runtime_error(text);
}

}  // namespace

std::time_t ZipWriter::EntryTime() {
  std::tm local{};
  local.tm_year = 2000 - 1900;
  local.tm_mday = 1;
  local.tm_hour = 12;
  // -1 lets mktime work out whether daylight saving applies; tm_mon stays 0, which is January.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The 1 asks about encrypting; 0 would ask about decrypting.
bool ZipWriter::CanEncrypt() { return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0; }

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  memory_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory_ == nullptr) throw Error("cannot create an archive", error);
  archive_ = zip_open_from_source(memory_, ZIP_TRUNCATE, &error);
  if (archive_ == nullptr) {
    // The failed open left the source with us, and the destructor does not run when a constructor
    // throws.
    zip_source_free(memory_);
    memory_ = nullptr;
    throw Error("cannot create an archive", error);
  }
  zip_source_keep(memory_);  // the close would free it; it is read afterwards
  zip_error_fini(&error);
}

ZipWriter::ZipWriter(const std::filesystem::path& path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    throw Error("cannot create " + path.string(), error);
  }
}

ZipWriter::~ZipWriter() {
  // Discarding drops the archive's own hold on the source; the next line drops the one the
  // constructor kept.
  if (archive_ != nullptr) zip_discard(archive_);
  if (memory_ != nullptr) zip_source_free(memory_);
}

void ZipWriter::Fail(const std::string& name) {
  throw std::runtime_error("cannot add " + name + ": " + zip_strerror(archive_));
}

std::uint64_t ZipWriter::Add(const std::string& name, zip_source* source) {
  // Callers create the source with archive_, so the reason for a null one is stored there, where
  // Fail reads it.
  if (source == nullptr) Fail(name);
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip owns the source only once the add succeeds.
    zip_source_free(source);
    Fail(name);
  }
  if (zip_file_set_mtime(archive_, static_cast<zip_uint64_t>(index), time_, 0) < 0) Fail(name);
  return static_cast<std::uint64_t>(index);
}

void ZipWriter::AddFolder(const std::string& name) {
  if (!name.ends_with('\\')) {
    // libzip adds the "/" where it is missing and marks the entry a folder.
    const zip_int64_t index = zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0 || zip_file_set_mtime(archive_, static_cast<zip_uint64_t>(index), time_, 0) < 0) {
      Fail(name);
    }
    return;
  }
  // zip_dir_add would turn "maps\" into "maps\/", so an empty file entry is added instead and
  // marked as a folder by its DOS attribute.
  const std::uint64_t index = Add(name, zip_source_buffer(archive_, nullptr, 0, 0));
  if (zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_DOS, kDosDirectory) < 0) {
    Fail(name);
  }
}

std::uint64_t ZipWriter::AddContent(const std::string& name, std::string content) {
  // The source points into this string. A deque leaves its elements in place when more are
  // appended; a vector could move them, and a short string's bytes would move with it.
  const std::string& kept = contents_.emplace_back(std::move(content));
  return Add(name, zip_source_buffer(archive_, kept.data(), kept.size(), 0));
}

void ZipWriter::AddFile(const std::string& name, std::string content, Method method) {
  const std::uint64_t index = AddContent(name, std::move(content));
  if (method == Method::Deflate) return;  // libzip's own choice
  // Naming deflate explicitly, unlike leaving the default, keeps it even where the entry grows.
  const zip_int32_t code = method == Method::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(archive_, index, code, 0) < 0) Fail(name);
}

void ZipWriter::AddEncryptedFile(const std::string& name, std::string content,
                                 const std::string& password) {
  const std::uint64_t index = AddContent(name, std::move(content));
  if (zip_file_set_encryption(archive_, index, ZIP_EM_AES_256, password.c_str()) < 0) Fail(name);
}

std::string ZipWriter::Finish() {
  if (zip_close(archive_) < 0) {
    const std::string text = std::string("cannot write the archive: ") + zip_strerror(archive_);
    // A failed close leaves the archive open, so it is discarded here; the cleared pointer keeps
    // the destructor from discarding it again.
    zip_discard(archive_);
    archive_ = nullptr;
    throw std::runtime_error(text);
  }
  archive_ = nullptr;
  // Released only now, because the close was still reading these strings.
  contents_.clear();
  return memory_ != nullptr ? ReadBack() : std::string();
}

std::string ZipWriter::ReadBack() {
  zip_stat_t stat;
  if (zip_source_stat(memory_, &stat) < 0 || zip_source_open(memory_) < 0) {
    throw std::runtime_error("cannot read the archive back");
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(memory_, bytes.data(), bytes.size());
  zip_source_close(memory_);
  // A short read and the -1 of a failed one both differ from the size, so one test covers them.
  if (read != static_cast<zip_int64_t>(bytes.size())) {
    throw std::runtime_error("cannot read the archive back");
  }
  return bytes;
}

}  // namespace velmora::archive
