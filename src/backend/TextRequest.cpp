#include "backend/TextRequest.h"

#include <stdexcept>
#include <string_view>

#include "engine/Log.h"
#include "net/BlockingHttp.h"
#include "text/Utf8.h"

namespace velmora::backend {

namespace {

using text::Utf8;

std::string DecodeBody(std::string body) {
  const std::string_view bytes = body;
  if (bytes.starts_with("\xEF\xBB\xBF")) return body.substr(3);
  if (bytes.starts_with("\xFF\xFE"))
    return Utf8::FromUtf16(bytes.substr(2), Utf8::ByteOrder::LittleEndian);
  if (bytes.starts_with("\xFE\xFF"))
    return Utf8::FromUtf16(bytes.substr(2), Utf8::ByteOrder::BigEndian);
  return body;
}

}  // namespace

std::string TextRequest::Get(const std::string& url) {
  engine::Log::Info(url);
  auto response = net::BlockingHttp::Get(url);
  if (!response.outcome) throw std::runtime_error("GetApi: " + response.outcome.Message());
  if (response.status >= 400) {
    throw std::runtime_error("GetApi: The requested URL returned error: " +
                             std::to_string(response.status));
  }
  return DecodeBody(std::move(response.body));
}

}  // namespace velmora::backend
