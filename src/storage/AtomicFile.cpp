#include "storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <system_error>
#include <vector>

#include "storage/DataDirectoryLayout.h"

namespace velmora::storage {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Throw(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

constexpr size_t kSuffixDigits = DataDirectoryLayout::kTemporaryDigits;

// Temporary files are hidden and named after their target, so a folder
// listing never shows them as content and an orphan can be told apart.
std::string TemporaryPrefix(const fs::path& path) {
  return DataDirectoryLayout::Beside(path.filename().string(), DataDirectoryLayout::kTemporaryMark);
}

std::string RandomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix(kSuffixDigits, '0');
  std::uint64_t bits = generator();
  for (char& c : suffix) {
    c = kDigits[bits & 0xf];
    bits >>= 4;
  }
  return suffix;
}

// A file descriptor closed on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now and reports the error a deferred write may only show here.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Makes the rename itself survive a power loss; not every file system can
// sync a directory, and the new content is already safe, so this is best effort.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

void AtomicFile::Write(const fs::path& path, std::string_view content, Access access) {
  const fs::path folder = path.parent_path();
  const mode_t mode = access == Access::OwnerOnly ? DataDirectoryLayout::kOwnerOnlyFileMode : 0666;

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / (TemporaryPrefix(path) + RandomSuffix());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) Throw("cannot create a temporary file for", path, errno);
  }
  if (fd < 0) Throw("cannot create a temporary file for", path, EEXIST);

  Descriptor file(fd);
  auto fail = [&](const char* what, int error) {
    if (file.Get() >= 0) file.Close();
    ::unlink(temporary.c_str());
    Throw(what, path, error);
  };
  // The umask may have taken bits from the owner too; the owner-only mode is
  // exact, and it is in place before the file carries the target's name.
  if (access == Access::OwnerOnly &&
      ::fchmod(file.Get(), DataDirectoryLayout::kOwnerOnlyFileMode) != 0) {
    fail("cannot restrict the temporary file for", errno);
  }
  if (const int error = WriteAll(file.Get(), content); error != 0) fail("cannot write", error);
  if (::fsync(file.Get()) != 0) fail("cannot flush", errno);
  if (const int error = file.Close(); error != 0) fail("cannot write", error);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot replace", errno);
  SyncFolder(folder);
}

int AtomicFile::RemoveOrphans(const fs::path& path) {
  const std::string prefix = TemporaryPrefix(path);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return 0;
  std::vector<fs::path> orphans;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + kSuffixDigits || !name.starts_with(prefix)) continue;
    const bool hex =
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (hex && entry.is_regular_file(ec)) orphans.push_back(entry.path());
  }
  int removed = 0;
  for (const auto& orphan : orphans) {
    if (fs::remove(orphan, ec)) ++removed;
  }
  return removed;
}

std::optional<std::string> AtomicFile::Read(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Throw("cannot open", path, errno);
  }
  Descriptor file(fd);
  std::string content;
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      Throw("cannot read", path, errno);
    }
    if (got == 0) break;
    content.append(buffer.data(), static_cast<size_t>(got));
  }
  return content;
}

}  // namespace velmora::storage
