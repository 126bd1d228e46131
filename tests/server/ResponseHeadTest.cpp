/*
 * Checks the two ways ResponseHead turns an HttpContext and a status into a response head. Fill
 * sets the fields on a Beast response, and Write puts the finished text into a string. The first
 * tests pin down which fields Fill sets for a status; then Beast's own output for a filled
 * response serves as the model that Write has to match byte for byte. A change to the fields or
 * their order therefore has to be made in both.
 */
#include <gtest/gtest.h>

#include <boost/beast/http/write.hpp>
#include <map>
#include <sstream>
#include <string>

#include "server/HttpContext.h"
#include "server/ResponseHead.h"

namespace velmora::server {
namespace {

namespace http = boost::beast::http;

// Every field of `response`, by name.
std::map<std::string, std::string> Fields(const ResponseHead::Response& response) {
  // The map sorts by name and keeps one value per name, so neither the order of the fields nor a
  // repeated one shows here; the byte comparison with Write covers the order.
  std::map<std::string, std::string> fields;
  for (const auto& field : response) {
    fields[std::string(field.name_string())] = std::string(field.value());
  }
  return fields;
}

TEST(ResponseHeadTest, EachStatusCarriesItsOwnFields) {
  // Everything is set in this one context, so a field absent from a case below is left out because
  // of the status and not for want of a value.
  HttpContext context;
  context.contentType = "text/html";
  context.contentLength = 10;
  // With the length of 10 this gives the last byte of the 206 case: 20 + 10 - 1 = 29, hence "bytes
  // 20-29/100".
  context.bodyOffset = 20;
  context.fileSize = 100;
  context.date = HttpDate(1704207845);
  context.lastModified = HttpDate(1704121445);
  context.location = "/build/";
  context.SetEntityTag("\"a-65927aa5-64\"");
  const std::string date = "Tue, 02 Jan 2024 15:04:05 GMT";
  const std::string modified = "Mon, 01 Jan 2024 15:04:05 GMT";

  struct Case {
    unsigned status;
    std::map<std::string, std::string> fields;
  };
  // The context's length of 10 shows only for 200 and 206. A 304 has no Content-Length at all, and
  // the remaining statuses say 0 because they send no body.
  const Case kCases[] = {
      {200,
       {{"Content-Type", "text/html"},
        {"Content-Length", "10"},
        {"Date", date},
        {"Last-Modified", modified},
        {"Cache-Control", "no-cache"},
        {"ETag", "\"a-65927aa5-64\""},
        {"Accept-Ranges", "bytes"}}},
      {206,
       {{"Content-Type", "text/html"},
        {"Content-Length", "10"},
        {"Date", date},
        {"Last-Modified", modified},
        {"Cache-Control", "no-cache"},
        {"ETag", "\"a-65927aa5-64\""},
        {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 20-29/100"}}},
      {304,
       {{"Date", date},
        {"Last-Modified", modified},
        {"Cache-Control", "no-cache"},
        {"ETag", "\"a-65927aa5-64\""}}},
      {416, {{"Content-Range", "bytes */100"}, {"Date", date}, {"Content-Length", "0"}}},
      {301, {{"Location", "/build/"}, {"Content-Length", "0"}}},
      {404, {{"Content-Length", "0"}}},
      {403, {{"Content-Length", "0"}}},
      {500, {{"Content-Length", "0"}}},
  };
  for (const Case& c : kCases) {
    ResponseHead::Response response(static_cast<http::status>(c.status), 11);
    ResponseHead::Fill(response, context, c.status);
    EXPECT_EQ(Fields(response), c.fields) << c.status;
  }
}

TEST(ResponseHeadTest, AFileWithoutKnownDatesOrTypeLeavesThoseFieldsOut) {
  HttpContext context;
  // Zero is a real length, that of an empty file, and is still written, unlike the unset type,
  // dates and tag.
  context.contentLength = 0;
  ResponseHead::Response response(http::status::ok, 11);
  ResponseHead::Fill(response, context, 200);
  EXPECT_EQ(Fields(response), (std::map<std::string, std::string>{{"Content-Length", "0"},
                                                                  {"Accept-Ranges", "bytes"}}));
}

// The head the network library writes for a response Fill made.
std::string LibraryHead(const HttpContext& context, unsigned status, unsigned version,
                        bool keepAlive) {
  ResponseHead::Response response(static_cast<http::status>(status), version);
  ResponseHead::Fill(response, context, status);
  // Beast adds a Connection field only where the wish differs from the version's default: "close"
  // for 1.1, "keep-alive" for 1.0. It has to be set before the head is printed.
  response.keep_alive(keepAlive);
  std::ostringstream out;
  out << response.base();
  return out.str();
}

TEST(ResponseHeadTest, WrittenHeadIsByteForByteWhatTheLibraryWritesForFill) {
  HttpContext full;
  full.contentType = "text/html";
  full.contentLength = 10;
  full.bodyOffset = 20;
  full.fileSize = 100;
  full.date = HttpDate(1704207845);
  full.lastModified = HttpDate(1704121445);
  full.location = "/build/?q=1";
  full.SetEntityTag("\"a-65927aa5-64\"");
  HttpContext bare;
  // More than 32 bits can hold, so a length cut to that size on the way to text would show.
  bare.contentLength = 12345678901;
  bare.fileSize = 12345678901;

  // Write has to replace what the string holds. The same string then goes through all the
  // combinations, long heads before short ones too, so leftovers would break the comparison.
  std::string head = "left over from the response before";
  for (const HttpContext* context : {&full, &bare}) {
    for (const unsigned status : {200u, 206u, 304u, 416u, 301u, 400u, 403u, 404u, 500u}) {
      for (const unsigned version : {10u, 11u}) {
        for (const bool keepAlive : {true, false}) {
          ResponseHead::Write(head, *context, status, version, keepAlive);
          EXPECT_EQ(head, LibraryHead(*context, status, version, keepAlive))
              << status << " HTTP/" << version << (keepAlive ? " keep-alive" : " close");
        }
      }
    }
  }
}

TEST(ResponseHeadTest, WrittenHeadOfAWholeFile) {
  HttpContext context;
  context.contentType = "image/png";
  context.contentLength = 1024;
  context.date = HttpDate(1704207845);
  context.lastModified = HttpDate(1704121445);
  std::string head;
  ResponseHead::Write(head, context, 200, 11, true);
  EXPECT_EQ(head,
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: image/png\r\n"
            "Content-Length: 1024\r\n"
            "Date: Tue, 02 Jan 2024 15:04:05 GMT\r\n"
            "Last-Modified: Mon, 01 Jan 2024 15:04:05 GMT\r\n"
            "Cache-Control: no-cache\r\n"
            "Accept-Ranges: bytes\r\n"
            "\r\n");
  // Closing is the default of HTTP/1.0, so no Connection field appears, and the type, length and
  // dates of the context stay out of a 404.
  ResponseHead::Write(head, context, 404, 10, false);
  EXPECT_EQ(head, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace velmora::server
