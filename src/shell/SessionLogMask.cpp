#include "shell/SessionLogMask.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

namespace velmora::shell {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> kSecretKeys = {"accessToken", "jwtAccessToken",
                                                         "secretKey"};
constexpr int kMaxNesting = 4;  // JSON inside a string inside JSON ...

bool IsSecretKey(std::string_view key) {
  for (auto secret : kSecretKeys) {
    if (key == secret) return true;
  }
  return false;
}

// Deepest bracket nesting outside strings; the walk below recurses, so very
// deep texts are not shown rather than risking the stack.
int NestingDepth(std::string_view text) {
  // For {"a":["}"]} the result is 2: the bracket inside the string is skipped.
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

constexpr int kMaxDepth = 64;

std::optional<Json> ParseStructured(std::string_view text) {
  // Measured before parsing, because the walk over the parsed value recurses once per level.
  if (NestingDepth(text) > kMaxDepth) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  // A bare string or number is refused too, since no key tells whether it is a secret.
  if (value.is_discarded() || !value.is_structured()) return std::nullopt;
  return value;
}

void MaskValue(Json& value, int depth);

// A string that is itself a JSON object or array is masked inside.
void MaskString(Json& value, int depth) {
  const auto& text = value.get_ref<const std::string&>();
  if (depth >= kMaxNesting || text.empty() || (text.front() != '{' && text.front() != '[')) return;
  auto inner = ParseStructured(text);
  if (!inner) return;
  MaskValue(*inner, depth + 1);
  // The replace handler writes invalid UTF-8 as U+FFFD; the default handler would throw.
  value = inner->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The depth counts layers of JSON inside strings, not levels of objects, so members and items get
// it unchanged.
void MaskValue(Json& value, int depth) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      // Null and empty values stay as they are, so the log still shows that a token was missing.
      if (IsSecretKey(key) && !member.is_structured() && !member.is_null() &&
          !(member.is_string() && member.get_ref<const std::string&>().empty())) {
        member = SessionLogMask::kMasked;
      } else {
        MaskValue(member, depth);
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) MaskValue(item, depth);
  } else if (value.is_string()) {
    MaskString(value, depth);
  }
}

// The backslashes right before `at`.
size_t BackslashesBefore(std::string_view text, size_t at) {
  size_t count = 0;
  while (at > count && text[at - count - 1] == '\\') ++count;
  return count;
}

// Whether `text` has `escapes` backslashes and a quote at `at`; moves past them.
bool QuoteAt(std::string_view text, size_t& at, size_t escapes) {
  for (size_t i = 0; i < escapes; ++i) {
    if (at + i >= text.size() || text[at + i] != '\\') return false;
  }
  if (at + escapes >= text.size() || text[at + escapes] != '"') return false;
  at += escapes + 1;
  return true;
}

void SkipSpaces(std::string_view text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// Where the value that starts at `at` ends: its closing quote, written with
// `escapes` backslashes before it, or the first delimiter of an unquoted one.
size_t ValueEnd(std::string_view text, size_t at, bool quoted, size_t escapes) {
  for (size_t i = at; i < text.size(); ++i) {
    if (quoted && text[i] == '"') {
      const size_t run = BackslashesBefore(text, i);
      if (run == escapes || (escapes == 0 && run % 2 == 0)) return i - run;
    } else if (!quoted && std::string_view(",}] \\\n").find(text[i]) != std::string_view::npos) {
      return i;
    }
  }
  return text.size();
}

}  // namespace

std::string SessionLogMask::MaskInText(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '"') continue;
    const size_t escapes = BackslashesBefore(text, at);
    for (auto key : kSecretKeys) {
      if (text.substr(at + 1, key.size()) != key) continue;
      size_t i = at + 1 + key.size();
      if (!QuoteAt(text, i, escapes)) continue;
      SkipSpaces(text, i);
      if (i >= text.size() || text[i] != ':') continue;
      ++i;
      SkipSpaces(text, i);
      const bool quoted = QuoteAt(text, i, escapes);
      const size_t end = ValueEnd(text, i, quoted, escapes);
      if (end == i) break;  // an empty value hides nothing
      out.append(text.substr(copied, i - copied));
      out.append(kMasked);
      copied = end;
      at = end;
      break;
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string SessionLogMask::Mask(std::string_view text) {
  auto value = ParseStructured(text);
  if (!value) return "(not JSON, " + std::to_string(text.size()) + " bytes, not shown)";
  MaskValue(*value, 0);
  return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora::shell
