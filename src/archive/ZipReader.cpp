/*
 * Opens a ZIP archive from a caller's byte span through libzip and gives out its entry count,
 * names and unpacked data. Open must succeed before the other calls, which use the handle it sets;
 * the destructor discards that handle. ReadEntry streams one entry through the caller's buffer to
 * a callback and returns failures as text.
 */
#include "archive/ZipReader.h"

#include <zip.h>

namespace velmora::archive {

namespace {

// The message of `error`, which is then released.
std::string Message(zip_error_t& error) {
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

}  // namespace

ZipReader::~ZipReader() {
  if (handle_ != nullptr) zip_discard(handle_);  // closes the buffer source under it
}

bool ZipReader::Open(std::span<const std::uint8_t> data, std::string& message) {
  zip_error_t error;
  zip_error_init(&error);
  if (data.empty()) {
    zip_error_set(&error, ZIP_ER_NOZIP, 0);
    message = Message(error);
    return false;
  }
  // The 0 leaves the bytes with the caller: libzip neither copies nor frees them.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    message = Message(error);
    return false;
  }
  handle_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (handle_ == nullptr) {
    // A failed open does not take over the source, so it is freed here; after a successful one the
    // handle owns it.
    zip_source_free(source);
    message = Message(error);
    return false;
  }
  zip_error_fini(&error);
  return true;
}

std::int64_t ZipReader::Count() const { return zip_get_num_entries(handle_, 0); }

const char* ZipReader::Name(std::uint64_t index) const { return zip_get_name(handle_, index, 0); }

std::string ZipReader::Problem() const { return zip_strerror(handle_); }

std::string ZipReader::ReadEntry(std::uint64_t index, std::span<char> buffer,
                                 const Consumer& consume) {
  std::lock_guard lock(mutex_);
  zip_file_t* file = zip_fopen_index(handle_, index, 0);
  if (file == nullptr) return zip_strerror(handle_);
  std::string problem;
  for (;;) {
    // 10 bytes through a buffer of 4 can arrive as 4, 4 and 2; the 0 after them ends the loop.
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      problem = zip_file_strerror(file);
      break;
    }
    if (n == 0 || !consume(buffer.data(), static_cast<std::size_t>(n))) break;
  }
  const int closed = zip_fclose(file);
  // A read error is kept in preference to one from the close.
  if (problem.empty() && closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    problem = Message(error);
  }
  return problem;
}

}  // namespace velmora::archive
