/*
 * Keeps one port number as decimal text in a small file and tests whether that port can be bound
 * again. Preferred joins the two: it reads the record, probes the port with a short-lived socket
 * and falls back to 0. Standard exceptions from the storage calls end here as nullopt or false.
 */
#include "desktop/ServerPortFile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <exception>
#include <string>

#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::desktop {

std::optional<std::uint16_t> ServerPortFile::Read(const std::filesystem::path& directory) {
  std::optional<std::string> text;
  try {
    text = storage::AtomicFile::Read(directory / storage::DataDirectoryLayout::kServerPort);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  unsigned value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // The whole text must be one number: "8080x" stops at the x, so ptr is not end, and empty text
  // gives an error code. "70000" parses but fails the range check, which keeps the cast below from
  // wrapping it to 4464.
  if (ec != std::errc() || ptr != end || value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool ServerPortFile::Write(const std::filesystem::path& directory, std::uint16_t port) {
  try {
    storage::AtomicFile::Write(directory / storage::DataDirectoryLayout::kServerPort,
                               std::to_string(port) + "\n", storage::AtomicFile::Access::OwnerOnly);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ServerPortFile::IsFree(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // As the server's acceptor does, so that a port left in TIME_WAIT by our
  // own previous run still counts as free.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  // Closing gives the port up again, so the answer describes this moment only.
  close(fd);
  return free;
}

std::uint16_t ServerPortFile::Preferred(const std::filesystem::path& directory) {
  auto last = Read(directory);
  if (last && IsFree(*last)) return *last;
  return 0;
}

}  // namespace velmora::desktop
