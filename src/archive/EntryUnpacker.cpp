/*
 * Unpacks one entry into a temporary file of its own under the target's root and records the
 * outcome in the job. Unpack turns exceptions into job state; UnpackOrThrow creates the file,
 * chooses one of three routes by the entry's method and flags, and removes the file when a route
 * has set an error. The routes return nothing: a filled job.error is their sign of failure, while
 * running out of memory travels as an exception. The buffer and the inflater outlive a single
 * entry, which is why one object must not serve two threads at once.
 */
#include "archive/EntryUnpacker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "archive/FileDescriptor.h"

namespace velmora::archive {

namespace {

// Output buffer per thread: large enough for few system calls, small next to the archive.
constexpr std::size_t kCopyBufferBytes = 256 * 1024;
// zlib counts in uInt: larger inputs go in slices of this size.
constexpr std::uint64_t kSliceBytes = 1u << 30;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncryptedFlag = 1;

// Returns 0 or the errno of the failed write. A write may take fewer bytes than offered: if 60 of
// 100 go out, the next pass offers the other 40. One interrupted by a signal is simply tried
// again.
int WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

std::string TooLarge(const ZipDirectory::Entry& entry) {
  return "unpacks to more than the " + std::to_string(entry.size) + " bytes it declares";
}

std::string OtherSize(const ZipDirectory::Entry& entry, std::uint64_t written) {
  return "unpacks to " + std::to_string(written) + " bytes, not the " + std::to_string(entry.size) +
         " it declares";
}

}  // namespace

EntryUnpacker::EntryUnpacker(const UnpackContext& context)
    : context_(context), buffer_(kCopyBufferBytes) {
  // Null allocator fields make zlib use its own default allocation.
  std::memset(&stream_, 0, sizeof stream_);
}

EntryUnpacker::~EntryUnpacker() {
  // Only an inflater that was set up successfully may be ended.
  if (inflating_) inflateEnd(&stream_);
}

void EntryUnpacker::Unpack(UnpackJob& job) {
  try {
    UnpackOrThrow(job);
  } catch (const std::bad_alloc&) {
    // Setting a flag needs no memory; the message is put together later, when the job is
    // committed.
    job.outOfMemory = true;
  } catch (const std::exception& error) {
    job.error.assign(error.what());
  } catch (...) {
    job.outOfMemory = true;  // nothing else is thrown in here
  }
}

void EntryUnpacker::UnpackOrThrow(UnpackJob& job) {
  // Lets the context force the out-of-memory path at a chosen entry.
  if (context_.outOfMemoryAt == job.index) throw std::bad_alloc();
  const std::string temporary = context_.TemporaryName(job.index);
  // With O_EXCL the call fails if the name is already taken, even by a symbolic link, so existing
  // data is never written over here.
  FileDescriptor file(::openat(context_.root, temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.Get() < 0) {
    job.error = "cannot create a file for " + job.Quoted() + ": " + std::strerror(errno);
    return;
  }
  // Set only once the file has been created, so a failed open does not claim a file that belongs
  // to something else.
  job.temporary = true;
  const ZipDirectory::Entry& entry = context_.directory->Entries()[job.index];
  // Encryption counts before the method: an encrypted entry can also be marked stored or deflated,
  // but its raw bytes are not yet the data those routes expect.
  if ((entry.flags & kEncryptedFlag) != 0 ||
      (entry.method != kStored && entry.method != kDeflated)) {
    ThroughReader(job, entry, file.Get());
  } else if (entry.method == kStored) {
    Stored(job, entry, file.Get());
  } else {
    Deflated(job, entry, file.Get());
  }
  // The file is closed in any case, but a close error is recorded only when no earlier one is, so
  // the first cause is kept.
  if (const int error = file.Close(); error != 0 && job.error.empty()) {
    job.error = "cannot write " + job.Quoted() + ": " + std::strerror(error);
  }
  if (!job.error.empty()) {
    ::unlinkat(context_.root, temporary.c_str(), 0);
    job.temporary = false;
  }
}

// Only records the error; the caller has to stop by itself.
void EntryUnpacker::Fail(UnpackJob& job, const std::string& what) {
  job.error = "cannot extract " + job.Quoted() + ": " + what;
}

bool EntryUnpacker::Write(UnpackJob& job, int fd, const char* bytes, std::size_t length) {
  if (const int error = WriteAll(fd, bytes, length); error != 0) {
    job.error = "cannot write " + job.Quoted() + ": " + std::strerror(error);
    return false;
  }
  return true;
}

void EntryUnpacker::CheckWhole(UnpackJob& job, const ZipDirectory::Entry& entry,
                               std::uint64_t written, std::uint32_t crc) {
  // The size goes first because data of the wrong length would nearly always fail the CRC as well,
  // and the length says more about the cause.
  if (written != entry.size) {
    Fail(job, OtherSize(entry, written));
  } else if (crc != entry.crc) {
    Fail(job, "CRC error");
  }
}

void EntryUnpacker::Stored(UnpackJob& job, const ZipDirectory::Entry& entry, int fd) {
  // Stored data is not transformed, so the two sizes must agree before `size` is used to walk the
  // archive's bytes.
  if (entry.compressedSize != entry.size) {
    Fail(job, "stored with " + std::to_string(entry.compressedSize) + " bytes but declares " +
                  std::to_string(entry.size));
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(context_.data.data() + entry.dataOffset);
  std::uint32_t crc = 0;
  // An entry of 2.5 GiB takes three passes of 1, 1 and 0.5 GiB. An empty one takes none and keeps
  // the CRC at 0, the right value for no data.
  for (std::uint64_t done = 0; done < entry.size;) {
    const auto slice = static_cast<uInt>(std::min(entry.size - done, kSliceBytes));
    crc =
        static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes + done), slice));
    done += slice;
  }
  if (crc != entry.crc) {
    Fail(job, "CRC error");
    return;
  }
  // Nothing is written until the whole CRC has matched.
  Write(job, fd, bytes, static_cast<std::size_t>(entry.size));
}

void EntryUnpacker::StartInflating() {
  if (inflating_) {
    inflateReset(&stream_);
    return;
  }
  // Negative window bits select raw deflate data, without zlib's header and trailer, as zip
  // entries hold it. Any failure here is treated as running out of memory.
  if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  inflating_ = true;
}

// Each pass refills the input if it is used up, inflates into the whole buffer, then checks, sums
// and writes what came out. The end of the deflate stream ends the loop, not the end of the input,
// so an entry of size 0 still has to yield its end marker.
void EntryUnpacker::Deflated(UnpackJob& job, const ZipDirectory::Entry& entry, int fd) {
  StartInflating();
  const std::uint8_t* input = context_.data.data() + entry.dataOffset;
  std::uint64_t inputLeft = entry.compressedSize;
  std::uint64_t written = 0;
  std::uint32_t crc = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream_.avail_in == 0 && inputLeft > 0) {
      const auto slice = static_cast<uInt>(std::min(inputLeft, kSliceBytes));
      stream_.next_in = const_cast<Bytef*>(input);
      stream_.avail_in = slice;
      input += slice;
      inputLeft -= slice;
    }
    stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    stream_.avail_out = static_cast<uInt>(buffer_.size());
    status = inflate(&stream_, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK && status != Z_STREAM_END) {
      // Z_BUF_ERROR: no progress possible, the data ends before the stream does.
      Fail(job, status == Z_BUF_ERROR ? "the data ends early" : "damaged data");
      return;
    }
    const std::size_t produced = buffer_.size() - stream_.avail_out;
    // Checked before writing, so the file never grows past the declared size. With 300000 declared
    // and two full buffers of 262144, the first is written and the second refused, as 524288 is
    // too much.
    if (written + produced > entry.size) {
      Fail(job, TooLarge(entry));
      return;
    }
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(buffer_.data()), static_cast<uInt>(produced)));
    if (!Write(job, fd, buffer_.data(), produced)) return;
    written += produced;
    if (status == Z_OK && produced == 0 && stream_.avail_in == 0 && inputLeft == 0) {
      Fail(job, "the data ends early");
      return;
    }
  }
  CheckWhole(job, entry, written, crc);
}

void EntryUnpacker::ThroughReader(UnpackJob& job, const ZipDirectory::Entry& entry, int fd) {
  std::uint64_t written = 0;
  const std::string problem =
      context_.reader->ReadEntry(job.index, buffer_, [&](const char* bytes, std::size_t length) {
        if (written + length > entry.size) {
          Fail(job, TooLarge(entry));
          return false;
        }
        if (!Write(job, fd, bytes, length)) return false;
        written += length;
        return true;
      });
  // An error set by the callback wins over the reader's own report, which could merely describe
  // the stop and hide its cause.
  if (!job.error.empty()) return;
  if (!problem.empty()) {
    Fail(job, problem);
  } else if (written != entry.size) {
    Fail(job, OtherSize(entry, written));
  }
}

}  // namespace velmora::archive
