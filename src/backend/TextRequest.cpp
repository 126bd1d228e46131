#include "backend/TextRequest.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/Log.h"
#include "net/BlockingHttp.h"

namespace velmora::backend {

namespace {

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// UTF-16 text after its byte-order mark, as UTF-8; broken pairs become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    std::uint32_t first = unit(i);
    i += 2;
    if (first >= 0xD800 && first <= 0xDBFF && i + 1 < bytes.size()) {
      std::uint32_t second = unit(i);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        i += 2;
        AppendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, first >= 0xD800 && first <= 0xDFFF ? 0xFFFD : first);
  }
  if (i < bytes.size()) AppendUtf8(out, 0xFFFD);  // a dangling odd byte
  return out;
}

std::string DecodeBody(std::string body) {
  if (body.starts_with("\xEF\xBB\xBF")) return body.substr(3);
  if (body.starts_with("\xFF\xFE")) return Utf16ToUtf8(std::string_view(body).substr(2), false);
  if (body.starts_with("\xFE\xFF")) return Utf16ToUtf8(std::string_view(body).substr(2), true);
  return body;
}

}  // namespace

std::string TextRequest::Get(const std::string& url) {
  engine::Log::Info(url);
  auto response = net::BlockingHttp::Get(url);
  if (!response.ok) throw std::runtime_error("GetApi: " + response.error);
  if (response.status >= 400) {
    throw std::runtime_error("GetApi: The requested URL returned error: " +
                             std::to_string(response.status));
  }
  return DecodeBody(std::move(response.body));
}

}  // namespace velmora::backend
