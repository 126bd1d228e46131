/*
 * Asks PagesLoadDirectly whether pages come from the development host or the local server, and
 * derives both the page URLs and the trusted origin from that answer, so the two agree. PageUrl
 * throws when it needs a server and finds none, while the origin functions carry on from "null".
 * KeptTrustedOrigin wraps TrustedOrigin for frequent callers such as the message dispatch.
 */
#include "shell/PageAddress.h"

#include <stdexcept>

#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "core/ShellSettings.h"
#include "engine/MainThread.h"
#include "server/SimpleHTTPServer.h"
#include "shell/PageOrigin.h"

namespace velmora::shell {

namespace {

bool PagesLoadDirectly() {
  return core::GameManager::Instance && core::GameManager::Instance->loadIsDirect;
}

std::string DevPageBase() {
  return "http://" + core::ShellSettings::Current().devPageHost + ":" +
         std::to_string(PageAddress::kDevPagePort) + "/";
}

// What TrustedOrigin is made of, and what it made of it last.
struct KeptOrigin {
  bool made = false;
  bool direct = false;
  const server::SimpleHTTPServer* server = nullptr;
  std::string host;  // the development host when direct, else the server's
  int port = 0;
  std::string origin;
};

}  // namespace

const std::string& PageAddress::KeptTrustedOrigin() {
  engine::CheckMainThread();
  static KeptOrigin kept;
  const bool direct = PagesLoadDirectly();
  const server::SimpleHTTPServer* server = server::SimpleHTTPServer::Instance;
  // With no direct load and no server the kept host is compared with itself, so it cannot force a
  // rebuild; the other fields still can.
  const std::string& host = direct              ? core::ShellSettings::Current().devPageHost
                            : server != nullptr ? server->Host
                                                : kept.host;
  // The development port is a constant, so 0 is enough there; a server moving from port 8080 to
  // 8081 does force a rebuild.
  const int port = direct || server == nullptr ? 0 : server->Port;
  if (kept.made && kept.direct == direct && kept.server == server && kept.host == host &&
      kept.port == port) {
    return kept.origin;
  }
  kept.origin = TrustedOrigin();
  kept.made = true;
  kept.direct = direct;
  kept.server = server;
  kept.host = host;
  kept.port = port;
  return kept.origin;
}

std::string PageAddress::LocalServerOrigin() {
  engine::CheckMainThread();
  const server::SimpleHTTPServer* server = server::SimpleHTTPServer::Instance;
  if (server == nullptr) return "null";
  return "http://" + server->Host + ":" + std::to_string(server->Port);
}

std::string PageAddress::PageUrl(const std::string& pageName) {
  engine::CheckMainThread();
  // Only the local server puts the pages under the bundle folder; the development server has them
  // at its root.
  if (PagesLoadDirectly()) return DevPageBase() + pageName;
  if (server::SimpleHTTPServer::Instance == nullptr) {
    throw std::logic_error("no local server for the page URL");
  }
  return LocalServerOrigin() + "/" + core::ShellConstants::HostDetails::kBundleFileName + "/" +
         pageName;
}

std::string PageAddress::TrustedOrigin() {
  engine::CheckMainThread();
  return PageOrigin::Of(PagesLoadDirectly() ? DevPageBase() : LocalServerOrigin());
}

}  // namespace velmora::shell
