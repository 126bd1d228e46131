#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora::desktop {

// The loopback port the shell's server used last time for a data directory,
// kept in "{data}/server.port", so that the page's origin (and with it the
// browser's storage for the page) stays the same across restarts.
class ServerPortFile {
 public:
  // The recorded port; nullopt when none is recorded or the file is not a port.
  static std::optional<std::uint16_t> Read(const std::filesystem::path& directory);
  // Records `port` (replaced atomically); false when it could not be written.
  static bool Write(const std::filesystem::path& directory, std::uint16_t port);
  // Whether `port` on 127.0.0.1 can be bound now, as the server binds it.
  static bool IsFree(std::uint16_t port);
  // The port to ask the server for: the recorded one when it is free, else 0
  // (any free port).
  static std::uint16_t Preferred(const std::filesystem::path& directory);
};

}  // namespace velmora::desktop
