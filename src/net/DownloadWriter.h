#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "text/Sha256.h"

namespace velmora::net {

// The file a download's body goes into, created or truncated when opened
// (or, for a resume, kept as it is until the answer says how to go on).
// Each call answers "" or the failure in the file's words ("Failed to open
// F: reason", "Failed writing to F: reason"). Owns the descriptor and closes
// it when destroyed.
//
// Threads: the network thread, once the download is handed to it.
class DownloadWriter {
 public:
  explicit DownloadWriter(std::filesystem::path file = {}, bool keepContent = false);
  ~DownloadWriter();
  DownloadWriter(const DownloadWriter&) = delete;
  DownloadWriter& operator=(const DownloadWriter&) = delete;

  std::string Open();
  // Empties the file: the answer starts from byte 0.
  std::string Restart();
  // Keeps the first `bytes` of the file, feeds them to `hash` and writes on
  // after them.
  std::string ContinueAfter(std::uint64_t bytes, text::Sha256& hash);
  // Writes all of `data`; small pieces are gathered into writes of up to
  // kWriteBytes, so a failure may show only at a later call or at Close.
  std::string Write(const char* data, std::size_t size);
  // Closes the file, writing what is gathered first; a write error the system
  // reports only now is a failure too.
  std::string Close();
  // How many bytes the file holds: what was kept and what reached it since.
  std::uint64_t FileBytes() const { return fileBytes_; }

  static constexpr std::size_t kWriteBytes = 256 * 1024;

 private:
  std::string WriteOut(const char* data, std::size_t size);

  std::filesystem::path file_;
  bool keepContent_ = false;
  int fd_ = -1;
  std::string gathered_;
  std::uint64_t fileBytes_ = 0;
};

}  // namespace velmora::net
