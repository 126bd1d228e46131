#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

struct zip;

namespace velmora::archive {

// The archive reader of libzip over bytes held in memory, read in place (the
// bytes must outlive the reader). Names are read before any thread shares
// the reader; entry data is read from any thread, one entry at a time under
// the reader's own lock, because libzip's handle is not safe from several
// threads at once.
class ZipReader {
 public:
  // Receives each piece of an entry's data; returns false to stop reading.
  using Consumer = std::function<bool(const char* bytes, std::size_t length)>;

  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens `data`; false with libzip's message in `message`. No bytes are no
  // archive (libzip alone would read them as an empty one).
  bool Open(std::span<const std::uint8_t> data, std::string& message);

  std::int64_t Count() const;
  // The stored name of entry `index` (the reader's, valid while it is open),
  // or nullptr with the reason in Problem().
  const char* Name(std::uint64_t index) const;
  std::string Problem() const;

  // Unpacks entry `index` through libzip (whatever its method or encryption)
  // in pieces of at most `buffer.size()` bytes handed to `consume`. Returns
  // libzip's message when opening, reading or closing the entry fails, ""
  // otherwise (also when `consume` stopped the reading).
  std::string ReadEntry(std::uint64_t index, std::span<char> buffer, const Consumer& consume);

 private:
  zip* handle_ = nullptr;
  std::mutex mutex_;  // around ReadEntry
};

}  // namespace velmora::archive
