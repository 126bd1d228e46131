/*
 * Reduces a long event to a small JSON summary by keeping only its two ends and searching them as
 * plain text. Add collects the ends and the full length piece by piece, and Summary then looks for
 * a few known fields in them. The lookups return nothing for a value cut off by the end of the
 * kept text, so a partial value is not reported.
 */
#include "webview/OversizedEvent.h"

#include <algorithm>
#include <optional>

namespace velmora::webview {

namespace {

// The short string value of `"key":"` in `text`, unescaped characters only;
// nullopt when it is missing or does not end within `text`. Inside a string
// every quote is escaped, so the key's pattern cannot match within the
// event's long string.
std::optional<std::string> StringField(std::string_view text, std::string_view key) {
  const std::string pattern = "\"" + std::string(key) + "\":\"";
  const std::size_t at = text.rfind(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + pattern.size();
  const std::size_t end = text.find_first_of("\"\\", begin);
  // A backslash found first means an escaped value, which is given up rather than decoded.
  if (end == std::string_view::npos || text[end] != '"') return std::nullopt;
  return std::string(text.substr(begin, end - begin));
}

std::optional<long long> IntegerField(std::string_view text, std::string_view key) {
  const std::string pattern = "\"" + std::string(key) + "\":";
  const std::size_t at = text.rfind(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t k = at + pattern.size();
  const bool negative = k < text.size() && text[k] == '-';
  if (negative) ++k;
  long long value = 0;
  std::size_t digits = 0;
  // Stopping at 18 digits keeps the value below 10^18, within the range of long long.
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9' && digits < 18; ++k, ++digits) {
    value = value * 10 + (text[k] - '0');
  }
  // Text ending in `:12` may be the start of 123, so a number needs some character after it.
  if (digits == 0 || k == text.size()) return std::nullopt;  // a number cut by the end
  return negative ? -value : value;
}

}  // namespace

bool OversizedEvent::HasMethod(std::string_view head, std::string_view method) {
  const auto found = StringField(head.substr(0, std::min(head.size(), kEndBytes)), "method");
  return found && *found == method;
}

void OversizedEvent::Add(std::string_view bytes) {
  length_ += bytes.size();
  if (head_.size() < kEndBytes) {
    const std::size_t take = std::min(kEndBytes - head_.size(), bytes.size());
    head_.append(bytes.substr(0, take));
  }
  // A piece this large supplies the whole tail by itself, so the old tail is dropped without
  // joining the two.
  if (bytes.size() >= kEndBytes) {
    tail_.assign(bytes.substr(bytes.size() - kEndBytes));
  } else {
    tail_.append(bytes);
    // A 500-byte tail plus a 100-byte piece makes 600, so the first 88 bytes go and 512 stay.
    if (tail_.size() > kEndBytes) tail_.erase(0, tail_.size() - kEndBytes);
  }
}

nlohmann::json OversizedEvent::Summary(std::string_view method) const {
  nlohmann::json params = {{kLengthKey, length_}};
  for (const std::string& end : {head_, tail_}) {
    // The head is searched first and its name is kept, whereas an executionContextId found in the
    // tail replaces one from the head.
    if (auto name = StringField(end, "name"); name && !params.contains("name")) {
      params["name"] = *name;
    }
    if (auto id = IntegerField(end, "executionContextId")) params["executionContextId"] = *id;
  }
  nlohmann::json event = {{"method", method}, {"params", std::move(params)}};
  if (auto session = StringField(tail_, "sessionId")) event["sessionId"] = *session;
  return event;
}

}  // namespace velmora::webview
