/*
 * Lets curl's URL parser take a text apart, then adds two demands: the scheme is http or https and
 * the host is not empty. Problem reports the first check that fails as text, and Require turns
 * that text into an exception.
 */
#include "net/HttpUrl.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "net/CurlEasy.h"

namespace velmora::net {

std::string HttpUrl::Problem(std::string_view url) {
  CurlEasy::GlobalInit();
  if (url.empty()) return "the URL is empty";
  // c_str() further down would end at an embedded NUL, so curl would judge just the part before
  // it.
  if (url.find('\0') != std::string_view::npos) return "the URL contains a NUL character";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return "out of memory";
  const std::string text(url);
  // No default scheme: a relative or scheme-less text is refused, not guessed.
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return curl_url_strerror(rc);
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return "the URL has no scheme";
  }
  std::string schemeText = scheme;
  // curl_url_get hands over a string the caller must free; with the copy made, it can go before
  // either return.
  curl_free(scheme);
  if (schemeText != "http" && schemeText != "https") {
    return "the scheme '" + schemeText + "' is not http or https";
  }
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return "the URL has no host";
  }
  const bool emptyHost = host[0] == '\0';
  curl_free(host);
  if (emptyHost) return "the URL has no host";
  return {};
}

void HttpUrl::Require(std::string_view url, std::string_view who) {
  std::string problem = Problem(url);
  if (!problem.empty()) {
    throw std::invalid_argument(std::string(who) + ": not a well-formed absolute HTTP(S) URL '" +
                                std::string(url) + "': " + problem);
  }
}

}  // namespace velmora::net
