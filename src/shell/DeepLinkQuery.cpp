/*
 * Turns a deep link into decoded key/value pairs. Parse refuses text that is no absolute URI, cuts
 * the query at each "&" and each piece at its first "=", and decodes only then, so an escaped "&"
 * or "=" stays inside its key or value.
 */
#include "shell/DeepLinkQuery.h"

#include "text/PercentCoding.h"

namespace velmora::shell {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":" and something.
bool IsAbsoluteUri(std::string_view url) {
  if (url.empty() || !IsAlpha(url[0])) return false;
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    // Something must follow the colon: "app:x" passes, "app:" does not.
    if (c == ':') return i + 1 < url.size();
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::optional<DeepLinkQuery> DeepLinkQuery::Parse(std::string_view url) {
  // Characters a URI can never hold: the link is not one.
  for (const char c : url) {
    // Where char is signed, a byte such as 0xC3 would be negative without the cast and be refused
    // as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  if (!IsAbsoluteUri(url)) return std::nullopt;
  DeepLinkQuery query;
  const size_t mark = url.find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = url.substr(mark + 1);
  // Without a "#", find returns npos and substr keeps the whole rest.
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    const size_t end = rest.find('&');
    const std::string_view piece = rest.substr(0, end);
    if (!piece.empty()) {
      // Only the first "=" divides: "a=b=c" gives key "a" and value "b=c", and "a=" gives an empty
      // value.
      const size_t equals = piece.find('=');
      if (equals == std::string_view::npos) {
        query.pairs_.emplace_back("", Decode(piece));
      } else {
        query.pairs_.emplace_back(Decode(piece.substr(0, equals)),
                                  Decode(piece.substr(equals + 1)));
      }
    }
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return query;
}

std::string DeepLinkQuery::Decode(std::string_view text) {
  return velmora::text::PercentCoding::DecodeForm(text);
}

std::optional<std::string> DeepLinkQuery::Value(std::string_view key) const {
  std::optional<std::string> found;
  for (const auto& [name, value] : pairs_) {
    if (name == key) found = value;
  }
  return found;
}

}  // namespace velmora::shell
