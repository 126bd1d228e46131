#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/HttpDate.h"

namespace velmora::server {

// One request and the response the server gives it. The handler fills in the
// response; the connection then writes it and streams the body from `file`,
// which it closes in every case.
class HttpContext {
 public:
  // --- request: views into the connection's request, valid while it is answered ---
  std::string_view method;
  // The request target exactly as the client sent it, escapes undecoded.
  std::string_view target;
  // Header values; empty when the header is absent.
  std::string_view host;
  std::string_view range;
  std::string_view ifModifiedSince;
  std::string_view ifNoneMatch;
  std::string_view ifRange;
  // More than one Host header: which one names the server cannot be told.
  bool repeatedHost = false;

  // --- response ---
  unsigned status = 200;
  // Must outlive the response (the content-type table's texts do).
  std::string_view contentType;
  // Bytes of the body: the whole file, or the part a range asked for.
  std::uint64_t contentLength = 0;
  // Where the body begins in the file, and the file's whole size (for
  // Content-Range on 206 and 416).
  std::uint64_t bodyOffset = 0;
  std::uint64_t fileSize = 0;
  HttpDate date;
  HttpDate lastModified;
  // The file's entity tag, quoted (EntityTag); empty when there is none.
  std::string_view EntityTag() const { return {entityTag_.data(), entityTagSize_}; }
  void SetEntityTag(std::string_view tag) {
    entityTagSize_ = std::min(tag.size(), entityTag_.size());
    std::copy_n(tag.data(), entityTagSize_, entityTag_.data());
  }
  // The target of a redirect (301).
  std::string location;
  // Open file descriptor of the body, or -1 for an empty body.
  int file = -1;

 private:
  std::array<char, 64> entityTag_{};  // held here: a request makes no allocation for it
  std::size_t entityTagSize_ = 0;
};

}  // namespace velmora::server
