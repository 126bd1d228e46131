#pragma once

#include <string>
#include <utility>

namespace velmora::core {

// A backend environment: the parts of its base URL. Each environment class
// only supplies its own values.
class Environment {
 public:
  virtual ~Environment() = default;
  std::string HttpScheme() const { return https; }           // the HTTP scheme
  std::string SocketScheme() const { return socketScheme; }  // the web-socket scheme
  std::string HostName() const { return host; }
  std::string PortText() const { return port; }  // with its leading colon, or empty

  std::string https;
  std::string socketScheme;
  std::string host;
  std::string port;

 protected:
  Environment(std::string pHttps, std::string pWss, std::string pHost, std::string pPort)
      : https(std::move(pHttps)),
        socketScheme(std::move(pWss)),
        host(std::move(pHost)),
        port(std::move(pPort)) {}
};

}  // namespace velmora::core
