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
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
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
  if (NestingDepth(text) > kMaxDepth) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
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
  value = inner->dump(-1, ' ', false, Json::error_handler_t::replace);
}

void MaskValue(Json& value, int depth) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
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

}  // namespace

std::string SessionLogMask::Mask(std::string_view text) {
  auto value = ParseStructured(text);
  if (!value) return "(not JSON, " + std::to_string(text.size()) + " bytes, not shown)";
  MaskValue(*value, 0);
  return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora::shell
