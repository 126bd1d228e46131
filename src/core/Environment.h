#pragma once

#include <string>
#include <utility>

namespace velmora::core {

// A backend environment: the parts of its base URL. Each environment class
// only supplies its own values.
class Environment {
 public:
  virtual ~Environment() = default;
  std::string getHttps() const { return https; }  // the HTTP scheme
  std::string getWss() const { return wss; }      // the web-socket scheme
  std::string getHost() const { return host; }
  std::string getPort() const { return port; }  // with its leading colon, or empty

  std::string https;
  std::string wss;
  std::string host;
  std::string port;

 protected:
  Environment(std::string pHttps, std::string pWss, std::string pHost, std::string pPort)
      : https(std::move(pHttps)),
        wss(std::move(pWss)),
        host(std::move(pHost)),
        port(std::move(pPort)) {}
};

}  // namespace velmora::core
