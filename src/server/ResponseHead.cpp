#include "server/ResponseHead.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "server/HttpContext.h"

namespace velmora::server {

namespace http = boost::beast::http;

namespace {

// A file's copy in the browser's kept profile is asked after each time: with
// only a date to go by, the browser would otherwise guess it fresh for a tenth
// of its age and show a replaced bundle's old files for days.
constexpr std::string_view kRevalidate = "no-cache";

// Calls `field(name, value)` for each field of the head, in order; `length`
// for the Content-Length field.
template <class Field, class Length>
void EachField(const HttpContext& context, unsigned status, Field field, Length length) {
  std::array<char, 96> range{};
  switch (status) {
    case 200:
    case 206:
      if (!context.contentType.empty()) field(http::field::content_type, context.contentType);
      length(context.contentLength);
      if (!context.date.Empty()) field(http::field::date, context.date.Text());
      if (!context.lastModified.Empty()) {
        field(http::field::last_modified, context.lastModified.Text());
        field(http::field::cache_control, kRevalidate);
      }
      if (!context.EntityTag().empty()) field(http::field::etag, context.EntityTag());
      field(http::field::accept_ranges, "bytes");
      if (status == 206) {
        const std::uint64_t last = context.bodyOffset + context.contentLength - 1;
        const auto end = fmt::format_to_n(range.data(), range.size(), "bytes {}-{}/{}",
                                          context.bodyOffset, last, context.fileSize);
        field(http::field::content_range, std::string_view(range.data(), end.size));
      }
      break;
    case 304:
      // Not modified: the validators again, and no body (nor its length).
      if (!context.date.Empty()) field(http::field::date, context.date.Text());
      if (!context.lastModified.Empty()) {
        field(http::field::last_modified, context.lastModified.Text());
        field(http::field::cache_control, kRevalidate);
      }
      if (!context.EntityTag().empty()) field(http::field::etag, context.EntityTag());
      break;
    case 416: {
      const auto end = fmt::format_to_n(range.data(), range.size(), "bytes */{}", context.fileSize);
      field(http::field::content_range, std::string_view(range.data(), end.size));
      if (!context.date.Empty()) field(http::field::date, context.date.Text());
      length(0);
      break;
    }
    case 301:
      field(http::field::location, context.location);
      length(0);
      break;
    default:
      length(0);
      break;
  }
}

void AppendNumber(std::string& out, std::uint64_t value) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

void AppendField(std::string& out, http::field name, std::string_view value) {
  const auto text = http::to_string(name);
  out.append(text.data(), text.size()).append(": ").append(value).append("\r\n");
}

}  // namespace

void ResponseHead::Fill(Response& response, const HttpContext& context, unsigned status) {
  EachField(
      context, status,
      [&response](http::field name, std::string_view value) { response.set(name, value); },
      [&response](std::uint64_t length) { response.content_length(length); });
}

void ResponseHead::Write(std::string& out, const HttpContext& context, unsigned status,
                         unsigned version, bool keepAlive) {
  out.assign("HTTP/");
  AppendNumber(out, version / 10);
  out.push_back('.');
  AppendNumber(out, version % 10);
  out.push_back(' ');
  AppendNumber(out, status);
  out.push_back(' ');
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  out.append(reason.data(), reason.size()).append("\r\n");
  EachField(
      context, status,
      [&out](http::field name, std::string_view value) { AppendField(out, name, value); },
      [&out](std::uint64_t length) {
        out.append("Content-Length: ");
        AppendNumber(out, length);
        out.append("\r\n");
      });
  // What keep_alive writes on a head without a Connection field of its own:
  // 1.1 stays open unless told, 1.0 closes unless told.
  if (version >= 11 && !keepAlive) out.append("Connection: close\r\n");
  if (version < 11 && keepAlive) out.append("Connection: keep-alive\r\n");
  out.append("\r\n");
}

}  // namespace velmora::server
