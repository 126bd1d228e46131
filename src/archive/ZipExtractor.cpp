#include "archive/ZipExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/MappedFile.h"
#include "archive/ZipDirectory.h"
#include "engine/Log.h"

namespace velmora::archive {

namespace fs = std::filesystem;
using velmora::engine::Log;

namespace {

// Output buffer per worker: large enough for few system calls, small next to the archive.
constexpr size_t kCopyBufferBytes = 256 * 1024;
constexpr unsigned kMaxThreads = 8;
// Free space must hold the declared sizes plus a sixteenth, a block per file
// and this much for everything else on the disk.
constexpr std::uint64_t kSpaceReserveBytes = 16 * 1024 * 1024;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncryptedFlag = 1;

std::mutex faultsMutex;
ZipExtractor::TestFaults faults;

ZipExtractor::TestFaults CurrentFaults() {
  std::lock_guard lock(faultsMutex);
  return faults;
}

struct Archive {
  zip_t* handle = nullptr;
  ~Archive() {
    if (handle != nullptr) zip_discard(handle);  // closes the buffer source under it
  }
};

// Opens the caller's bytes in place; on failure returns false with libzip's message.
bool Open(std::span<const std::uint8_t> data, Archive& archive, std::string& message) {
  zip_error_t error;
  zip_error_init(&error);
  if (data.empty()) {
    // libzip reads no bytes as an empty archive; a real one has at least its end record.
    zip_error_set(&error, ZIP_ER_NOZIP, 0);
    message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return false;
  }
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return false;
  }
  archive.handle = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive.handle == nullptr) {
    message = zip_error_strerror(&error);
    zip_source_free(source);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  return true;
}

// The entry name as a relative path inside the folder, or why it is refused.
std::optional<std::string> Resolve(std::string name, std::string& problem) {
  std::replace(name.begin(), name.end(), '\\', '/');
  const bool drive =
      name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) != 0;
  if (name.starts_with('/') || drive) {
    problem = "is an absolute path";
    return std::nullopt;
  }
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string segment = name.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) {
        problem = "climbs out of the target folder";
        return std::nullopt;
      }
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  if (segments.empty()) {
    problem = "names no file inside the target folder";
    return std::nullopt;
  }
  std::string joined;
  for (const auto& segment : segments) {
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return joined;
}

// A descriptor closed with the object.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports the error a deferred write may only show here.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

struct Job {
  zip_uint64_t index = 0;
  const char* name = nullptr;  // libzip's, valid while the archive is open
  std::string relative;        // resolved, '/'-separated
  enum State : std::uint8_t { Pending, Ready, Failed } state = Pending;
  bool temporary = false;  // its temporary file exists
  bool outOfMemory = false;
  std::string error;
};

// What every unpacking thread shares, read-only once the threads run (the
// reader handle only under its lock).
struct Shared {
  std::span<const std::uint8_t> data;
  const ZipDirectory* directory = nullptr;
  zip_t* reader = nullptr;
  std::mutex readerMutex;
  int root = -1;
  std::string token;  // of this call, in every temporary name
  std::optional<size_t> outOfMemoryAt;
};

std::string TemporaryName(const Shared& shared, const Job& job) {
  char text[64];
  std::snprintf(text, sizeof text, ".part-%s-%llx", shared.token.c_str(),
                static_cast<unsigned long long>(job.index));
  return text;
}

std::string Quoted(const Job& job) { return "'" + std::string(job.name) + "'"; }

int WriteAll(int fd, const std::uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

// The per-thread state of unpacking: the output buffer and the inflater.
class Unpacker {
 public:
  explicit Unpacker(Shared& shared) : shared_(shared), buffer_(kCopyBufferBytes) {
    std::memset(&stream_, 0, sizeof stream_);
  }
  ~Unpacker() {
    if (inflating_) inflateEnd(&stream_);
  }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Unpacks one entry into its temporary file; on failure sets job.error and
  // leaves no file.
  void Unpack(Job& job) {
    if (shared_.outOfMemoryAt == job.index) throw std::bad_alloc();
    const std::string temporary = TemporaryName(shared_, job);
    Descriptor file(::openat(shared_.root, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
      job.error = "cannot create a file for " + Quoted(job) + ": " + std::strerror(errno);
      return;
    }
    job.temporary = true;
    const ZipDirectory::Entry& entry = shared_.directory->Entries()[job.index];
    if ((entry.flags & kEncryptedFlag) != 0 ||
        (entry.method != kStored && entry.method != kDeflated)) {
      ThroughReader(job, entry, file.Get());
    } else if (entry.method == kStored) {
      Stored(job, entry, file.Get());
    } else {
      Deflated(job, entry, file.Get());
    }
    if (const int error = file.Close(); error != 0 && job.error.empty()) {
      job.error = "cannot write " + Quoted(job) + ": " + std::strerror(error);
    }
    if (!job.error.empty()) {
      ::unlinkat(shared_.root, temporary.c_str(), 0);
      job.temporary = false;
    }
  }

 private:
  void Fail(Job& job, const std::string& what) {
    job.error = "cannot extract " + Quoted(job) + ": " + what;
  }

  bool Write(Job& job, int fd, const std::uint8_t* bytes, size_t length) {
    if (const int error = WriteAll(fd, bytes, length); error != 0) {
      job.error = "cannot write " + Quoted(job) + ": " + std::strerror(error);
      return false;
    }
    return true;
  }

  void CheckWhole(Job& job, const ZipDirectory::Entry& entry, std::uint64_t written,
                  std::uint32_t crc) {
    if (written != entry.size) {
      Fail(job, "unpacks to " + std::to_string(written) + " bytes, not the " +
                    std::to_string(entry.size) + " it declares");
    } else if (crc != entry.crc) {
      Fail(job, "CRC error");
    }
  }

  void Stored(Job& job, const ZipDirectory::Entry& entry, int fd) {
    if (entry.compressedSize != entry.size) {
      Fail(job, "stored with " + std::to_string(entry.compressedSize) + " bytes but declares " +
                    std::to_string(entry.size));
      return;
    }
    const std::uint8_t* bytes = shared_.data.data() + entry.dataOffset;
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < entry.size;) {
      const auto chunk = static_cast<uInt>(std::min<std::uint64_t>(entry.size - done, 1u << 30));
      crc = static_cast<std::uint32_t>(crc32(crc, bytes + done, chunk));
      done += chunk;
    }
    if (crc != entry.crc) {
      Fail(job, "CRC error");
      return;
    }
    Write(job, fd, bytes, static_cast<size_t>(entry.size));
  }

  void Deflated(Job& job, const ZipDirectory::Entry& entry, int fd) {
    if (!inflating_) {
      if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
      inflating_ = true;
    } else {
      inflateReset(&stream_);
    }
    const std::uint8_t* input = shared_.data.data() + entry.dataOffset;
    std::uint64_t inputLeft = entry.compressedSize;
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (stream_.avail_in == 0 && inputLeft > 0) {
        const auto chunk = static_cast<uInt>(std::min<std::uint64_t>(inputLeft, 1u << 30));
        stream_.next_in = const_cast<Bytef*>(input);
        stream_.avail_in = chunk;
        input += chunk;
        inputLeft -= chunk;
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
      const size_t produced = buffer_.size() - stream_.avail_out;
      if (written + produced > entry.size) {
        Fail(job, "unpacks to more than the " + std::to_string(entry.size) + " bytes it declares");
        return;
      }
      crc = static_cast<std::uint32_t>(
          crc32(crc, reinterpret_cast<const Bytef*>(buffer_.data()), static_cast<uInt>(produced)));
      if (!Write(job, fd, reinterpret_cast<const std::uint8_t*>(buffer_.data()), produced)) return;
      written += produced;
      if (status == Z_OK && produced == 0 && stream_.avail_in == 0 && inputLeft == 0) {
        Fail(job, "the data ends early");
        return;
      }
    }
    CheckWhole(job, entry, written, crc);
  }

  // Methods and encryption the inflater above does not handle go through the
  // archive reader, one entry at a time.
  void ThroughReader(Job& job, const ZipDirectory::Entry& entry, int fd) {
    std::lock_guard lock(shared_.readerMutex);
    zip_file_t* file = zip_fopen_index(shared_.reader, job.index, 0);
    if (file == nullptr) {
      Fail(job, zip_strerror(shared_.reader));
      return;
    }
    std::uint64_t written = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(file, buffer_.data(), buffer_.size());
      if (n < 0) {
        Fail(job, zip_file_strerror(file));
        break;
      }
      if (n == 0) break;
      if (written + static_cast<std::uint64_t>(n) > entry.size) {
        Fail(job, "unpacks to more than the " + std::to_string(entry.size) + " bytes it declares");
        break;
      }
      if (!Write(job, fd, reinterpret_cast<const std::uint8_t*>(buffer_.data()),
                 static_cast<size_t>(n)))
        break;
      written += static_cast<std::uint64_t>(n);
    }
    const int closeResult = zip_fclose(file);
    if (!job.error.empty()) return;
    if (closeResult != 0) {
      zip_error_t error;
      zip_error_init_with_code(&error, closeResult);
      Fail(job, zip_error_strerror(&error));
      zip_error_fini(&error);
    } else if (written != entry.size) {
      Fail(job, "unpacks to " + std::to_string(written) + " bytes, not the " +
                    std::to_string(entry.size) + " it declares");
    }
  }

  Shared& shared_;
  std::vector<char> buffer_;
  z_stream stream_;
  bool inflating_ = false;
};

// Unpacks one job, turning every exception into the job's failure.
void UnpackGuarded(Unpacker& unpacker, Job& job) {
  try {
    unpacker.Unpack(job);
  } catch (const std::bad_alloc&) {
    job.outOfMemory = true;
  } catch (const std::exception& error) {
    job.error.assign(error.what());
  } catch (...) {
    job.outOfMemory = true;  // nothing else is thrown in here
  }
}

// The folders of the entries, created beneath the target folder one segment
// at a time, never through a symbolic link. The last folder stays open for
// the next entry, which is usually in the same one.
class Folders {
 public:
  Folders(int root, const std::string& outFolder) : root_(root), outFolder_(outFolder) {}

  // The descriptor of the folder `relative` (a '/'-separated path, "" for
  // the target folder); -1 with `error` set when it cannot be had.
  int Open(const std::string& relative, std::string& error) {
    if (relative.empty()) return root_;
    if (open_.Get() >= 0 && relative == openPath_) return open_.Get();
    open_.Reset();
    openPath_.clear();
    Descriptor current;
    size_t start = 0;
    while (start < relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      const std::string segment = relative.substr(start, end - start);
      const int at = current.Get() >= 0 ? current.Get() : root_;
      constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      int fd = ::openat(at, segment.c_str(), kFlags);
      if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(at, segment.c_str(), 0777) != 0 && errno != EEXIST) {
          error = Problem(relative.substr(0, end), errno);
          return -1;
        }
        fd = ::openat(at, segment.c_str(), kFlags);
      }
      if (fd < 0) {
        int problem = errno;
        struct stat info {};
        if ((problem == ENOTDIR || problem == ELOOP) &&
            ::fstatat(at, segment.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
          problem = ELOOP;
        }
        error = Problem(relative.substr(0, end), problem);
        return -1;
      }
      current.Reset(fd);  // the folder above is no longer needed
      start = end + 1;
    }
    openPath_ = relative;
    open_.Reset(current.Release());
    return open_.Get();
  }

 private:
  std::string Problem(const std::string& path, int error) const {
    const std::string full = (fs::path(outFolder_) / path).string();
    // ELOOP stands for a symbolic link found where a folder belongs.
    if (error == ELOOP) return "cannot create " + full + ": it is a symbolic link";
    return "cannot create " + full + ": " + std::strerror(error);
  }

  int root_;
  std::string outFolder_;
  Descriptor open_;
  std::string openPath_;
};

std::string RandomToken() {
  std::random_device device;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(device()));
  return text;
}

// The threads unpacking, stopped and joined however the call ends.
class Workers {
 public:
  ~Workers() { StopAndJoin(); }
  void StopAndJoin() {
    stop = true;
    for (auto& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    threads.clear();
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

bool ExtractOrThrow(std::span<const std::uint8_t> data, const std::string& outFolder, bool debug,
                    unsigned threads) {
  Archive archive;
  std::string message;
  if (!Open(data, archive, message)) {
    Log::Error("Error: " + message);
    return false;
  }
  std::string problem;
  const std::optional<ZipDirectory> directory = ZipDirectory::Read(data, problem);
  const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
  if (!directory || directory->Entries().size() != static_cast<size_t>(count)) {
    Log::Error("Error: cannot read the archive's directory: " +
               (directory ? std::string("it disagrees with the archive") : problem));
    return false;
  }
  if (auto overlap = directory->FindOverlap()) {
    Log::Error("Error: refused archive: entries " + *overlap + " share their data");
    return false;
  }

  // The plan, in central-directory order, up to the first refused name.
  std::vector<Job> jobs;
  std::string refusal;
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(archive.handle, static_cast<zip_uint64_t>(i), 0);
    if (stored == nullptr) {
      refusal = std::string("cannot read an entry name: ") + zip_strerror(archive.handle);
      break;
    }
    const std::string_view name = stored;
    if (name.ends_with('/') || name.ends_with('\\')) continue;  // a directory entry
    auto relative = Resolve(std::string(name), problem);
    if (!relative) {
      refusal = "refused entry '" + std::string(name) + "': it " + problem;
      break;
    }
    Job& job = jobs.emplace_back();
    job.index = static_cast<zip_uint64_t>(i);
    job.name = stored;
    job.relative = std::move(*relative);
    const std::uint64_t size = directory->Entries()[job.index].size;
    declared = size > UINT64_MAX / 4 - declared ? UINT64_MAX / 4 : declared + size;
  }

  Shared shared;
  shared.data = data;
  shared.directory = &*directory;
  shared.reader = archive.handle;
  shared.token = RandomToken();
  const ZipExtractor::TestFaults injected = CurrentFaults();
  shared.outOfMemoryAt = injected.outOfMemoryAtEntry;

  Descriptor root;
  if (!jobs.empty()) {
    // Measured on the nearest folder that exists, so a refused archive
    // creates nothing.
    std::error_code ec;
    fs::path existing = fs::absolute(outFolder, ec);
    while (!existing.empty() && !fs::exists(existing, ec) && existing != existing.parent_path()) {
      existing = existing.parent_path();
    }
    struct statvfs space {};
    if (!existing.empty() && ::statvfs(existing.c_str(), &space) == 0) {
      const std::uint64_t block = std::max<std::uint64_t>(space.f_frsize, 1);
      const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * block;
      const std::uint64_t perFile = std::min<std::uint64_t>(jobs.size(), UINT64_MAX / 4 / block);
      const std::uint64_t needed = declared + declared / 16 + perFile * block + kSpaceReserveBytes;
      if (needed > free) {
        Log::Error("Error: refused archive: its files need " + std::to_string(declared) +
                   " bytes and " + outFolder + " has " + std::to_string(free) + " free");
        return false;
      }
    }
    fs::create_directories(outFolder, ec);
    root.Reset(::open(outFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) {
      Log::Error("Error: cannot create " + outFolder + ": " +
                 (ec ? ec.message() : std::string(std::strerror(errno))));
      return false;
    }
    shared.root = root.Get();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<unsigned>({threads, kMaxThreads, static_cast<unsigned>(jobs.size())});

  Workers workers;
  auto work = [&] {
    try {
      Unpacker unpacker(shared);
      while (!workers.stop) {
        const size_t k = next.fetch_add(1);
        if (k >= jobs.size()) break;
        UnpackGuarded(unpacker, jobs[k]);
        std::lock_guard lock(mutex);
        jobs[k].state = jobs[k].error.empty() && !jobs[k].outOfMemory ? Job::Ready : Job::Failed;
        changed.notify_all();
      }
    } catch (...) {
      // Its buffer could not be had: this thread takes no job; the others
      // and the calling thread do them.
    }
  };
  for (unsigned w = 0; w < threads; ++w) {
    try {
      if (w >= injected.startableThreads) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      workers.threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads
    }
  }

  // Commit in central-directory order on this thread, which also unpacks
  // the entry it waits for when no thread has taken it yet (every entry when
  // no thread started, or when none could get its buffer).
  std::optional<Unpacker> own;
  Folders folders(root.Get(), outFolder);
  bool whole = true;
  for (size_t k = 0; k < jobs.size(); ++k) {
    Job& job = jobs[k];
    {
      std::unique_lock lock(mutex);
      while (job.state == Job::Pending) {
        size_t unclaimed = k;
        if (next.compare_exchange_strong(unclaimed, k + 1)) {
          // No thread has taken it yet (or none runs): unpack it here.
          lock.unlock();
          if (!own) own.emplace(shared);
          UnpackGuarded(*own, job);
          lock.lock();
          job.state = job.error.empty() && !job.outOfMemory ? Job::Ready : Job::Failed;
          break;
        }
        changed.wait(lock);
      }
    }
    if (job.state == Job::Failed) {
      Log::Error("Error: " +
                 (job.outOfMemory ? "out of memory while unpacking " + Quoted(job) : job.error));
      whole = false;
      break;
    }
    const size_t slash = job.relative.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : job.relative.substr(0, slash);
    const std::string leaf =
        slash == std::string::npos ? job.relative : job.relative.substr(slash + 1);
    std::string error;
    const int parent = folders.Open(folder, error);
    if (parent < 0) {
      Log::Error("Error: " + error);
      whole = false;
      break;
    }
    if (debug && !folder.empty()) {
      Log::Info("<color=green>" + (fs::path(outFolder) / folder).string() +
                " </color> fullDirectoryPath:green");
    }
    const std::string target = (fs::path(outFolder) / job.relative).string();
    if (debug) Log::Info("<color=green>" + target + " </color> fullZipToPath");
    if (::renameat(root.Get(), TemporaryName(shared, job).c_str(), parent, leaf.c_str()) != 0) {
      Log::Error("Error: cannot write " + target + ": " + std::strerror(errno));
      whole = false;
      break;
    }
    job.temporary = false;
  }
  workers.StopAndJoin();
  // Entries after a failure are not put in place.
  for (const auto& job : jobs) {
    if (job.temporary) ::unlinkat(root.Get(), TemporaryName(shared, job).c_str(), 0);
  }
  if (whole && !refusal.empty()) {
    Log::Error("Error: " + refusal);
    whole = false;
  }
  return whole;
}

}  // namespace

bool ZipExtractor::Extract(std::span<const std::uint8_t> data, const std::string& outFolder,
                           bool debug, unsigned threads) {
  try {
    return ExtractOrThrow(data, outFolder, debug, threads);
  } catch (const std::bad_alloc&) {
    Log::Error("Error: out of memory while unpacking into " + outFolder);
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: ") + error.what());
  } catch (...) {
    Log::Error("Error: cannot unpack into " + outFolder);
  }
  return false;
}

void ZipExtractor::SetTestFaults(const TestFaults& injected) {
  std::lock_guard lock(faultsMutex);
  faults = injected;
}

bool ZipExtractor::ExtractFile(const std::filesystem::path& archive,
                               const std::filesystem::path& outFolder, bool debug) {
  try {
    const MappedFile file(archive);
    return Extract(file.Bytes(), outFolder.string(), debug);
  } catch (const std::exception& error) {
    engine::Log::Error(std::string("Error: ") + error.what());
  } catch (...) {
    engine::Log::Error("Error: cannot unpack " + archive.string());
  }
  return false;
}

}  // namespace velmora::archive
