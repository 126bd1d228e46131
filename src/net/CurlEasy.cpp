/*
 * Sets up the process-wide curl state once, then gives each object its own handle with shared
 * options and an error buffer that lives as long as the handle.
 */
#include "net/CurlEasy.h"

#include <mutex>
#include <stdexcept>

namespace velmora::net {

namespace {
constexpr long kMaxRedirects = 10;
}

void CurlEasy::GlobalInit() {
  static std::once_flag once;
  // If the initialisation throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("net: curl_global_init failed");
    }
  });
}

CurlEasy::CurlEasy() {
  GlobalInit();
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw std::runtime_error("net: cannot create a curl handle");
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorBuffer_);
  // Keeps curl's time-outs from using signals, which are unsafe with several threads.
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, kMaxRedirects);
}

CurlEasy::~CurlEasy() { curl_easy_cleanup(handle_); }

std::string CurlEasy::ErrorText(CURLcode code) const {
  if (errorBuffer_[0] != '\0') return errorBuffer_;
  return curl_easy_strerror(code);
}

}  // namespace velmora::net
