/*
 * Performs one GET on a fresh curl handle, collecting the body through OnWrite. A transfer that
 * OnWrite cut short at the size limit is reported as a success.
 */
#include "net/BlockingHttp.h"

#include <algorithm>
#include <utility>

#include "net/CurlEasy.h"
#include "net/HttpUrl.h"

namespace velmora::net {

namespace {

struct Sink {
  std::string* body;
  size_t limit;
  bool full = false;
};

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // Cannot wrap around, as the body never grows past the limit. With limit 10 and 8 bytes held, a
  // chunk of 5 adds 2 and stops the transfer.
  const size_t room = sink->limit - sink->body->size();
  sink->body->append(data, std::min(room, bytes));
  if (bytes > room) {
    sink->full = true;
    return 0;  // enough read: curl stops with a write error, which is ours
  }
  return bytes;
}

}  // namespace

BlockingResponse BlockingHttp::Get(const std::string& url, size_t maxBodyBytes,
                                   long timeoutSeconds) {
  BlockingResponse response;
  if (std::string problem = HttpUrl::Problem(url); !problem.empty()) {
    response.outcome = engine::Result::Failure("url", std::move(problem));
    return response;
  }
  CurlEasy easy;
  Sink sink{&response.body, maxBodyBytes};
  curl_easy_setopt(easy.Get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.Get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy.Get(), CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(easy.Get(), CURLOPT_WRITEDATA, &sink);
  // Otherwise curl's default stands, which sets no limit on the whole transfer.
  if (timeoutSeconds > 0) curl_easy_setopt(easy.Get(), CURLOPT_TIMEOUT, timeoutSeconds);
  const CURLcode code = curl_easy_perform(easy.Get());
  curl_easy_getinfo(easy.Get(), CURLINFO_RESPONSE_CODE, &response.status);
  // The flag separates our own stop from other write errors.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.full)) {
    response.outcome = engine::Result::Failure("network", easy.ErrorText(code));
  }
  return response;
}

}  // namespace velmora::net
