/*
 * Builds the accepted host texts once, so that each check is only a comparison of whole strings.
 */
#include "server/OwnHost.h"

#include "text/Ascii.h"

namespace velmora::server {

namespace {}  // namespace

// bracketed_ reads the member, as the parameter is already moved from; this relies on address_
// being declared first.
OwnHost::OwnHost(std::string address, int port)
    : address_(std::move(address)), bracketed_("[" + address_ + "]"), port_(port) {
  // A colon marks IPv6, whose brackets keep it apart from the port: ::1 with 8080 gives
  // [::1]:8080.
  const bool v6 = address_.find(':') != std::string::npos;
  withPort_ = (v6 ? bracketed_ : address_) + ":" + std::to_string(port_);
  localWithPort_ = "localhost:" + std::to_string(port_);
}

bool OwnHost::Accepts(std::string_view hostHeader, std::string_view targetAuthority) const {
  return Names(hostHeader) && (targetAuthority.empty() || Names(targetAuthority));
}

bool OwnHost::Names(std::string_view host) const {
  // The default port may go unwritten.
  if (port_ == 80 && (text::Ascii::EqualsIgnoringCase(host, address_) ||
                      text::Ascii::EqualsIgnoringCase(host, "localhost") ||
                      text::Ascii::EqualsIgnoringCase(host, bracketed_)))
    return true;
  return text::Ascii::EqualsIgnoringCase(host, withPort_) ||
         text::Ascii::EqualsIgnoringCase(host, localWithPort_);
}

}  // namespace velmora::server
