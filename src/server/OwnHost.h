#pragma once

#include <string>
#include <string_view>

namespace velmora::server {

// Which hosts a request may name to be served: the server's own address or
// "localhost", each with its port (on port 80 also without it), ASCII case
// ignored. Anything else is refused, so that a page reached through a
// rebinding domain reads nothing. Fixed at construction, read-only after it:
// any thread may ask.
class OwnHost {
 public:
  OwnHost() = default;
  // `address` as the listener reports it: an IPv6 address without brackets.
  OwnHost(std::string address, int port);

  // Whether a request with this Host header and this authority of an
  // absolute-form target (empty for the origin form) is for this server.
  bool Accepts(std::string_view hostHeader, std::string_view targetAuthority) const;
  // Whether `host` ("address:port") names this server.
  bool Names(std::string_view host) const;

 private:
  std::string address_;
  std::string bracketed_;  // the address as a Host header writes it
  int port_ = 0;
  std::string withPort_;
  std::string localWithPort_;
};

}  // namespace velmora::server
