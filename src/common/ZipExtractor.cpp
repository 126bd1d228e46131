#include "common/ZipExtractor.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/Log.h"

namespace Velmora::Extra {

namespace fs = std::filesystem;
using velmora::engine::Log;

namespace {

// Copy buffer per worker: large enough for few system calls, small next to the archive.
constexpr size_t kCopyBufferBytes = 256 * 1024;
constexpr unsigned kMaxThreads = 8;

// Owns the libzip handle. Entry names handed out by libzip point into it, so it has to outlive the
// jobs and the threads that quote those names.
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
  // The 0 tells libzip not to free the buffer: the bytes stay the caller's and must remain valid
  // until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return false;
  }
  archive.handle = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive.handle == nullptr) {
    message = zip_error_strerror(&error);
    // A successful open takes over the source, a failed one does not, so it is freed only on this
    // path.
    zip_source_free(source);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  return true;
}

// The entry name as a relative path inside the folder, or why it is refused.
std::optional<std::string> Resolve(std::string name, std::string& problem) {
  // Done before the checks below, so that a backslash cannot hide a root or a ".." segment from
  // them.
  std::replace(name.begin(), name.end(), '\\', '/');
  const bool drive =
      name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) != 0;
  if (name.starts_with('/') || drive) {
    problem = "is an absolute path";
    return std::nullopt;
  }
  std::vector<std::string> segments;
  size_t start = 0;
  // The bound is inclusive so that an empty name still makes one pass; it yields an empty segment
  // and ends up refused as naming no file. Example: "a/b/../c.txt" collects a and b, drops b at
  // "..", adds c.txt and gives "a/c.txt".
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string segment = name.substr(start, end - start);
    if (segment == "..") {
      // Checked at each step rather than on the final result: "a/../../b" is refused at the second
      // "..", when nothing is left to drop.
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

struct Job {
  zip_uint64_t index = 0;
  std::string name;      // as stored
  std::string relative;  // resolved, '/'-separated
  fs::path directory;    // outFolder joined with the directory part; empty when none (logged)
  fs::path target;
  enum State { Pending, Ready, Failed } state = Pending;
  fs::path temporary;
  std::string error;
};

std::string ErrnoText(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// A name no other writer uses, in the target's folder.
int CreateTemporary(const fs::path& target, fs::path& temporary) {
  static std::atomic<unsigned long long> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target.parent_path() /
                ("." + target.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter.fetch_add(1)));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Unpacks one entry into a temporary file next to its target.
void Unpack(zip_t* archive, Job& job, std::vector<char>& buffer) {
  std::error_code ec;
  // The target folder itself comes into being like any other parent of a file,
  // so a top-level entry does not fail where a nested one would succeed.
  const fs::path folder = job.target.parent_path();
  fs::create_directories(folder, ec);
  if (ec) {
    job.error = "cannot create " + folder.string() + ": " + ec.message();
    return;
  }
  zip_file_t* entry = zip_fopen_index(archive, job.index, 0);
  if (entry == nullptr) {
    job.error = "cannot extract '" + job.name + "': " + zip_strerror(archive);
    return;
  }
  int fd = CreateTemporary(job.target, job.temporary);
  if (fd < 0) {
    job.error = ErrnoText("cannot create a file beside", job.target, errno);
    job.temporary.clear();
    zip_fclose(entry);
    return;
  }
  for (;;) {
    zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) {
      job.error = "cannot extract '" + job.name + "': " + zip_file_strerror(entry);
      break;
    }
    if (n == 0) break;
    size_t written = 0;
    while (written < static_cast<size_t>(n)) {
      ssize_t w = ::write(fd, buffer.data() + written, static_cast<size_t>(n) - written);
      if (w < 0) {
        if (errno == EINTR) continue;
        job.error = ErrnoText("cannot write", job.target, errno);
        break;
      }
      written += static_cast<size_t>(w);
    }
    if (!job.error.empty()) break;
  }
  const int closeResult = zip_fclose(entry);
  if (job.error.empty() && closeResult != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closeResult);
    job.error = "cannot extract '" + job.name + "': " + zip_error_strerror(&error);
    zip_error_fini(&error);
  }
  if (::close(fd) != 0 && job.error.empty())
    job.error = ErrnoText("cannot write", job.target, errno);
  if (!job.error.empty()) {
    ::unlink(job.temporary.c_str());
    job.temporary.clear();
  }
}

}  // namespace

bool ZipExtractor::Extract(std::span<const std::uint8_t> data, const std::string& outFolder,
                           bool debug, unsigned threads) {
  Archive archive;
  std::string message;
  if (!Open(data, archive, message)) {
    Log::Error("Error: " + message);
    return false;
  }

  // The plan, in central-directory order, up to the first refused name.
  std::vector<Job> jobs;
  std::string refusal;
  const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(archive.handle, static_cast<zip_uint64_t>(i), 0);
    if (stored == nullptr) {
      refusal = std::string("cannot read an entry name: ") + zip_strerror(archive.handle);
      break;
    }
    std::string name = stored;
    if (name.ends_with('/') || name.ends_with('\\')) continue;  // a directory entry
    std::string problem;
    auto relative = Resolve(name, problem);
    if (!relative) {
      refusal = "refused entry '" + name + "': it " + problem;
      break;
    }
    Job job;
    job.index = static_cast<zip_uint64_t>(i);
    job.name = std::move(name);
    job.relative = *relative;
    const size_t slash = job.relative.rfind('/');
    if (slash != std::string::npos)
      job.directory = fs::path(outFolder) / job.relative.substr(0, slash);
    job.target = fs::path(outFolder) / job.relative;
    jobs.push_back(std::move(job));
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<unsigned>({threads, kMaxThreads, static_cast<unsigned>(jobs.size())});

  std::vector<std::thread> workers;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&, w] {
      Archive own;
      std::string openError;
      const bool opened = w == 0 ? true : Open(data, own, openError);
      zip_t* handle = w == 0 ? archive.handle : own.handle;
      std::vector<char> buffer(kCopyBufferBytes);
      while (!stop) {
        const size_t k = next.fetch_add(1);
        if (k >= jobs.size()) break;
        Job& job = jobs[k];
        if (opened) {
          Unpack(handle, job, buffer);
        } else {
          job.error = openError;
        }
        std::lock_guard lock(mutex);
        job.state = job.error.empty() ? Job::Ready : Job::Failed;
        changed.notify_all();
      }
    });
  }

  // Commit in central-directory order on this thread.
  bool whole = true;
  size_t committed = 0;
  for (; committed < jobs.size(); ++committed) {
    Job& job = jobs[committed];
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return job.state != Job::Pending; });
    }
    if (job.state == Job::Failed) {
      Log::Error("Error: " + job.error);
      whole = false;
      break;
    }
    if (debug && !job.directory.empty()) {
      Log::Info("<color=green>" + job.directory.string() + " </color> fullDirectoryPath:green");
    }
    if (debug) Log::Info("<color=green>" + job.target.string() + " </color> fullZipToPath");
    std::error_code ec;
    fs::rename(job.temporary, job.target, ec);
    if (ec) {
      Log::Error("Error: cannot write " + job.target.string() + ": " + ec.message());
      whole = false;
      break;
    }
    job.temporary.clear();
  }
  stop = true;
  for (auto& worker : workers) worker.join();
  // Entries after a failure are not put in place.
  for (auto& job : jobs) {
    if (!job.temporary.empty()) ::unlink(job.temporary.c_str());
  }
  if (whole && !refusal.empty()) {
    Log::Error("Error: " + refusal);
    whole = false;
  }
  return whole;
}

}  // namespace Velmora::Extra
