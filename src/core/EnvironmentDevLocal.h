#pragma once

#include "core/Environment.h"

namespace Velmora::Extra {

class EnvironmentDevLocal final : public Environment {
 public:
  EnvironmentDevLocal();

  std::string getHttps() override { return https; }
  std::string getWss() override { return wss; }
  std::string getHost() override { return host; }
  std::string getPort() override { return port; }

  std::string https;
  std::string wss;
  std::string host;
  std::string port;
};

}  // namespace Velmora::Extra
