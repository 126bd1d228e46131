#include "storage/FileStamp.h"

#include <sys/stat.h>
#include <time.h>

namespace velmora::storage {

namespace {

long long Nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

}  // namespace

FileStamp FileStamp::Of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true,
          info.st_dev,
          info.st_ino,
          info.st_size,
          Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

bool FileStamp::IsRecent() const {
  // The file system stamps changes with the coarse real-time clock (or a finer
  // time within its tick), and the change time cannot be set back by hand.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return exists && changedNs >= Nanoseconds(now);
}

}  // namespace velmora::storage
