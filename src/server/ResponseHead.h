#pragma once

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <string>

namespace velmora::server {

class HttpContext;

// The header fields of a response, by its status: 200 and 206 carry the
// content type, length, date, last modification with "Cache-Control:
// no-cache", and "Accept-Ranges: bytes" (206 also its Content-Range); 304 the
// date, last modification and Cache-Control again, and neither body nor length; 416 the file's size
// in Content-Range, the date and a zero length; 301 the location; any other status only a zero
// length. Pure: any thread.
class ResponseHead {
 public:
  using Response = boost::beast::http::response<boost::beast::http::buffer_body>;

  // Sets the fields of `response` for `status` from what `context` says.
  static void Fill(Response& response, const HttpContext& context, unsigned status);
  // The whole head as it goes on the wire, into `out` (replacing what it
  // held, keeping its capacity): the status line for `version`, the same
  // fields as Fill in the same order, the Connection field that `keepAlive`
  // calls for at that version, and the blank line. Byte for byte what the
  // network library writes for a response Fill made, without building one.
  static void Write(std::string& out, const HttpContext& context, unsigned status, unsigned version,
                    bool keepAlive);
};

}  // namespace velmora::server
