#include "shell/PageOrigin.h"

#include "text/Ascii.h"

namespace velmora::shell {

namespace {}  // namespace

std::string PageOrigin::Of(std::string_view url) {
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return "null";
  const std::string scheme = text::Ascii::Lower(url.substr(0, colon));
  for (const char c : scheme) {
    if (!text::Ascii::IsSchemeChar(c)) {
      return "null";
    }
  }
  if (scheme != "http" && scheme != "https") return "null";
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Credentials are not part of the origin; "user@evil" must not read as a host.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  const size_t portColon = authority.rfind(':');
  const size_t bracket = authority.rfind(']');
  if (portColon != std::string_view::npos &&
      (bracket == std::string_view::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  if (host.empty()) return "null";
  for (const char c : port) {
    if (!text::Ascii::IsDigit(c)) return "null";
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  std::string origin = scheme + "://" + text::Ascii::Lower(host);
  const bool defaultPort =
      (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!port.empty() && !defaultPort) origin += ":" + std::string(port);
  return origin;
}

bool PageOrigin::Same(std::string_view a, std::string_view b) {
  const std::string left = Of(a);
  return left != "null" && left == Of(b);
}

}  // namespace velmora::shell
