#pragma once

#include <string>
#include <string_view>

namespace velmora::server {

// The parts of a request target the server reads, taken as the client wrote
// them (escapes undecoded). Pure: any thread.
class RequestTarget {
 public:
  // The path without query or fragment. An absolute-form target
  // ("http://host/p") yields its path; any other form ("*", "name") is
  // returned as it is and names no file.
  static std::string_view Path(std::string_view target);
  // The host and port of an absolute-form target ("http://host:port/p"), or
  // nothing for the usual origin form.
  static std::string_view Authority(std::string_view target);
  // Where a folder asked for at `path` without its final slash is redirected,
  // so that relative links in its page resolve against the slashed form: the
  // path slashed, with the target's query. Leading slashes are collapsed, so
  // that the location can never read as another host ("//host/").
  static std::string SlashedLocation(std::string_view path, std::string_view target);
};

}  // namespace velmora::server
