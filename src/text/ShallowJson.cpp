#include "text/ShallowJson.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace velmora::text {

namespace {

namespace od = simdjson::ondemand;
using json = nlohmann::json;

struct Scanner {
  od::parser parser;
  std::string padded;  // the text and the scanner's padding after it
};

Scanner& ThreadScanner() {
  thread_local Scanner scanner;
  return scanner;
}

bool Convert(od::value value, int depth, json& out);

// nlohmann reads a number without a sign as unsigned and one with a sign as
// signed, "-0" included; a fraction or an exponent as a double. Each kind is
// read by its own getter: the scanner's all-kinds number getter misreads some
// 19-digit negative fractions.
bool ConvertNumber(od::value value, json& out) {
  const std::string_view raw = value.raw_json_token();
  od::number_type type;
  if (value.get_number_type().get(type)) return false;
  switch (type) {
    case od::number_type::floating_point_number: {
      double scanned = 0;
      if (value.get_double().get(scanned)) return false;
      // The scanner misreads some numbers of many digits; the standard
      // reader rounds correctly, as the full parser's does. Out of range
      // either way (1e400, 1e-400) is left to the full parser.
      const std::string_view token = raw.substr(0, raw.find_last_not_of(" \t\n\r") + 1);
      double number = 0;
      const auto read = std::from_chars(token.data(), token.data() + token.size(), number);
      if (read.ec != std::errc() || read.ptr != token.data() + token.size()) return false;
      out = number;
      return true;
    }
    case od::number_type::signed_integer: {
      std::int64_t number = 0;
      if (value.get_int64().get(number)) return false;
      if (!raw.empty() && raw.front() == '-') {
        out = number;
      } else {
        out = static_cast<std::uint64_t>(number);
      }
      return true;
    }
    case od::number_type::unsigned_integer: {
      std::uint64_t number = 0;
      if (value.get_uint64().get(number)) return false;
      out = number;
      return true;
    }
  }
  return false;  // beyond 64 bits: nlohmann makes a double of it
}

bool ConvertObject(od::object object, int depth, json& out) {
  out = json::object();
  for (auto field : object) {
    std::string_view key;
    od::value member;
    if (field.unescaped_key().get(key) || field.value().get(member)) return false;
    json converted;
    if (!Convert(member, depth + 1, converted)) return false;
    // A repeated key: left to the usual parser's rule.
    if (!out.emplace(std::string(key), std::move(converted)).second) return false;
  }
  return true;
}

bool ConvertArray(od::array array, int depth, json& out) {
  out = json::array();
  for (auto item : array) {
    od::value element;
    if (item.get(element)) return false;
    json converted;
    if (!Convert(element, depth + 1, converted)) return false;
    out.push_back(std::move(converted));
  }
  return true;
}

bool Convert(od::value value, int depth, json& out) {
  od::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      return depth <= ShallowJson::kMaxDepth && !value.get_object().get(object) &&
             ConvertObject(object, depth, out);
    }
    case od::json_type::array: {
      od::array array;
      return depth <= ShallowJson::kMaxDepth && !value.get_array().get(array) &&
             ConvertArray(array, depth, out);
    }
    case od::json_type::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      out = std::string(text);
      return true;
    }
    case od::json_type::number:
      return ConvertNumber(value, out);
    case od::json_type::boolean: {
      bool flag = false;
      if (value.get_bool().get(flag)) return false;
      out = flag;
      return true;
    }
    case od::json_type::null: {
      bool null = false;
      if (value.is_null().get(null) || !null) return false;
      out = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<nlohmann::json> ShallowJson::Parse(std::string_view text) {
  try {
    return Scan(text);
  } catch (const simdjson::simdjson_error&) {
    return std::nullopt;  // every step answers with an error code; this is a second guard
  }
}

std::optional<nlohmann::json> ShallowJson::Scan(std::string_view text) {
  Scanner& scanner = ThreadScanner();
  scanner.padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
  std::memcpy(scanner.padded.data(), text.data(), text.size());
  od::document document;
  const simdjson::padded_string_view view(scanner.padded.data(), text.size(),
                                          scanner.padded.size());
  if (scanner.parser.iterate(view).get(document)) return std::nullopt;
  od::object object;
  if (document.get_object().get(object)) return std::nullopt;
  json out;
  if (!ConvertObject(object, 1, out)) return std::nullopt;
  // Something after the object makes the text no JSON text.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return out;
}

}  // namespace velmora::text
