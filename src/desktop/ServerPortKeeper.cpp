/*
 * Once created, takes the port from the HTTP server component on the same object and records it in
 * the data directory, logging a warning when that fails.
 */
#include "desktop/ServerPortKeeper.h"

#include "desktop/ServerPortFile.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "server/SimpleHTTPServer.h"

namespace velmora::desktop {

void ServerPortKeeper::OnCreated() {
  auto* server = Object().GetComponent<server::SimpleHTTPServer>();
  if (server == nullptr || server->Port < 1 || server->Port > 65535) return;
  const auto& directory = GetRuntime().DataDirectory();
  const auto port = static_cast<std::uint16_t>(server->Port);
  // An empty optional never equals a port, so a missing or malformed record is written anew.
  if (ServerPortFile::Read(directory) == port) return;
  if (!ServerPortFile::Write(directory, port)) {
    velmora::engine::Log::Warning(
        "The server's port could not be recorded; the page's origin "
        "may change with the next start");
  }
}

}  // namespace velmora::desktop
