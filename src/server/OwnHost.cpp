#include "server/OwnHost.h"

namespace velmora::server {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

OwnHost::OwnHost(std::string address, int port)
    : address_(std::move(address)), bracketed_("[" + address_ + "]"), port_(port) {
  const bool v6 = address_.find(':') != std::string::npos;
  withPort_ = (v6 ? bracketed_ : address_) + ":" + std::to_string(port_);
  localWithPort_ = "localhost:" + std::to_string(port_);
}

bool OwnHost::Accepts(std::string_view hostHeader, std::string_view targetAuthority) const {
  return Names(hostHeader) && (targetAuthority.empty() || Names(targetAuthority));
}

bool OwnHost::Names(std::string_view host) const {
  // The default port may go unwritten.
  if (port_ == 80 && (EqualsIgnoringCase(host, address_) || EqualsIgnoringCase(host, "localhost") ||
                      EqualsIgnoringCase(host, bracketed_)))
    return true;
  return EqualsIgnoringCase(host, withPort_) || EqualsIgnoringCase(host, localWithPort_);
}

}  // namespace velmora::server
