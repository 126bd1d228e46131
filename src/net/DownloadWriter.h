#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velmora::net {

// The file a download's body goes into, created or truncated when opened.
// Each call answers "" or the failure in the file's words ("Failed to open
// F: reason", "Failed writing to F: reason"). Owns the descriptor and closes
// it when destroyed.
//
// Threads: the network thread, once the download is handed to it.
class DownloadWriter {
 public:
  explicit DownloadWriter(std::filesystem::path file = {});
  ~DownloadWriter();
  DownloadWriter(const DownloadWriter&) = delete;
  DownloadWriter& operator=(const DownloadWriter&) = delete;

  std::string Open();
  // Writes all of `data`.
  std::string Write(const char* data, std::size_t size);
  // Closes the file; a write error the system reports only now is a failure too.
  std::string Close();

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

}  // namespace velmora::net
