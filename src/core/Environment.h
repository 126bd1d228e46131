#pragma once

#include <string>

namespace Velmora::Extra {

// A backend environment: the parts of its base URL.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::string getHttps() = 0;  // the HTTP scheme
  virtual std::string getWss() = 0;    // the web-socket scheme
  virtual std::string getHost() = 0;
  virtual std::string getPort() = 0;  // with its leading colon, or empty
};

}  // namespace Velmora::Extra
