#pragma once

#include <string>

namespace velmora::shell {

// Where the bundle's pages are served from: the local server
// (http://{Host}:{Port}/build/...) or, with GameManager's loadIsDirect, the
// development page server (http://{devPageHost}:4008/...). Games are always
// served by the local server. Checks it runs on the main thread (reads GameManager and the
// local server's instance).
class PageAddress {
 public:
  // "http://{Host}:{Port}" of the local server; "null" while there is none.
  static std::string LocalServerOrigin();
  // The URL of the bundle's page `pageName`. Throws std::logic_error when
  // the local server is to serve it and there is none.
  static std::string PageUrl(const std::string& pageName);
  // The origin of the pages PageUrl gives, in PageOrigin's form; "null"
  // while there is no local server to serve them.
  static std::string TrustedOrigin();
  // The same, kept: made again only when what it is made of (the page
  // source, the local server's host and port, the development host) changed.
  // Valid until the next call.
  static const std::string& KeptTrustedOrigin();

  static constexpr int kDevPagePort = 4008;
};

}  // namespace velmora::shell
