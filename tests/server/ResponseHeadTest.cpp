#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/HttpContext.h"
#include "server/ResponseHead.h"

namespace velmora::server {
namespace {

namespace http = boost::beast::http;

// Every field of `response`, by name.
std::map<std::string, std::string> Fields(const ResponseHead::Response& response) {
  std::map<std::string, std::string> fields;
  for (const auto& field : response) {
    fields[std::string(field.name_string())] = std::string(field.value());
  }
  return fields;
}

TEST(ResponseHeadTest, EachStatusCarriesItsOwnFields) {
  HttpContext context;
  context.contentType = "text/html";
  context.contentLength = 10;
  context.bodyOffset = 20;
  context.fileSize = 100;
  context.date = HttpDate(1704207845);
  context.lastModified = HttpDate(1704121445);
  context.location = "/build/";
  const std::string date = "Tue, 02 Jan 2024 15:04:05 GMT";
  const std::string modified = "Mon, 01 Jan 2024 15:04:05 GMT";

  struct Case {
    unsigned status;
    std::map<std::string, std::string> fields;
  };
  const Case kCases[] = {
      {200,
       {{"Content-Type", "text/html"},
        {"Content-Length", "10"},
        {"Date", date},
        {"Last-Modified", modified},
        {"Accept-Ranges", "bytes"}}},
      {206,
       {{"Content-Type", "text/html"},
        {"Content-Length", "10"},
        {"Date", date},
        {"Last-Modified", modified},
        {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 20-29/100"}}},
      {304, {{"Date", date}, {"Last-Modified", modified}}},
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
  context.contentLength = 0;
  ResponseHead::Response response(http::status::ok, 11);
  ResponseHead::Fill(response, context, 200);
  EXPECT_EQ(Fields(response), (std::map<std::string, std::string>{{"Content-Length", "0"},
                                                                  {"Accept-Ranges", "bytes"}}));
}

}  // namespace
}  // namespace velmora::server
