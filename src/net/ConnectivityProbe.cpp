#include "net/ConnectivityProbe.h"

#include "net/BlockingHttp.h"

namespace velmora::net {

bool ConnectivityProbe::IsConnected(const std::string& resource) {
  // The body is not examined: reading stops as soon as its first chunk
  // arrived, so a long or broken-off body does not hold the probe up.
  const auto response = BlockingHttp::Get(resource, 1);
  return response.outcome.Ok() && response.status >= 200 && response.status <= 298;
}

}  // namespace velmora::net
