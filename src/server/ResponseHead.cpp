#include "server/ResponseHead.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "server/HttpContext.h"

namespace velmora::server {

namespace http = boost::beast::http;

void ResponseHead::Fill(Response& response, const HttpContext& context, unsigned status) {
  std::array<char, 96> range{};
  switch (status) {
    case 200:
    case 206:
      if (!context.contentType.empty())
        response.set(http::field::content_type, context.contentType);
      response.content_length(context.contentLength);
      if (!context.date.Empty()) response.set(http::field::date, context.date.Text());
      if (!context.lastModified.Empty())
        response.set(http::field::last_modified, context.lastModified.Text());
      response.set(http::field::accept_ranges, "bytes");
      if (status == 206) {
        const std::uint64_t last = context.bodyOffset + context.contentLength - 1;
        const auto end = fmt::format_to_n(range.data(), range.size(), "bytes {}-{}/{}",
                                          context.bodyOffset, last, context.fileSize);
        response.set(http::field::content_range, std::string_view(range.data(), end.size));
      }
      break;
    case 304:
      // Not modified: the validators again, and no body (nor its length).
      if (!context.date.Empty()) response.set(http::field::date, context.date.Text());
      if (!context.lastModified.Empty())
        response.set(http::field::last_modified, context.lastModified.Text());
      break;
    case 416: {
      const auto end = fmt::format_to_n(range.data(), range.size(), "bytes */{}", context.fileSize);
      response.set(http::field::content_range, std::string_view(range.data(), end.size));
      if (!context.date.Empty()) response.set(http::field::date, context.date.Text());
      response.content_length(0);
      break;
    }
    case 301:
      response.set(http::field::location, context.location);
      response.content_length(0);
      break;
    default:
      response.content_length(0);
      break;
  }
}

}  // namespace velmora::server
