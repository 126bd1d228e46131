#pragma once

#include <curl/curl.h>

#include <string>

namespace velmora::net {

// One curl easy handle with the options every transfer of the shell shares:
// HTTP and HTTPS only (also after redirects), redirects followed (at most
// 10; the engine's web requests and the platform client follow them too), TLS
// peer and host verification left on as curl defaults them, no signals, and an
// error buffer for curl's detailed message. Not copyable; any thread, one at a
// time.
class CurlEasy {
 public:
  CurlEasy();  // throws std::runtime_error when curl cannot create a handle
  ~CurlEasy();
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  CURL* Get() const { return handle_; }
  // curl's detailed message for `code`, or its generic text when there is none.
  std::string ErrorText(CURLcode code) const;

  // Any thread; idempotent. Called before any other curl function.
  static void GlobalInit();

 private:
  CURL* handle_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace velmora::net
