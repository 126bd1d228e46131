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

// Calls `onMember(key, value)` for each member of the object in `text`, in
// order; false when the text is not one object alone or `onMember` says so.
template <class OnMember>
bool ScanObject(std::string_view text, OnMember onMember) {
  Scanner& scanner = ThreadScanner();
  scanner.padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
  std::memcpy(scanner.padded.data(), text.data(), text.size());
  od::document document;
  const simdjson::padded_string_view view(scanner.padded.data(), text.size(),
                                          scanner.padded.size());
  if (scanner.parser.iterate(view).get(document)) return false;
  od::object object;
  if (document.get_object().get(object)) return false;
  for (auto field : object) {
    std::string_view key;
    od::value member;
    if (field.unescaped_key().get(key) || field.value().get(member)) return false;
    if (!onMember(key, member)) return false;
  }
  // Something after the object makes the text no JSON text.
  return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// The scanner reports its misfits as error codes; an exception is a second
// guard only, and leaves the text to the full parser too.
template <class Call>
bool Guarded(Call call) {
  try {
    return call();
  } catch (const simdjson::simdjson_error&) {
    return false;
  }
}

}  // namespace

std::optional<nlohmann::json> ShallowJson::Parse(std::string_view text) {
  json out = json::object();
  const bool taken = Guarded([&] {
    return ScanObject(text, [&](std::string_view key, od::value member) {
      json converted;
      // A repeated key: left to the usual parser's rule.
      return Convert(member, 2, converted) &&
             out.emplace(std::string(key), std::move(converted)).second;
    });
  });
  if (!taken) return std::nullopt;
  return out;
}

namespace {

// Calls `onNamed(index, value)` for each member named in `names`, once each,
// and reads every other member whole, as the full parser would.
template <class OnNamed>
bool ScanNamed(std::string_view text, std::span<const std::string_view> names, OnNamed onNamed) {
  if (names.size() > 64) return false;
  std::uint64_t seen = 0;  // one bit per name
  return Guarded([&] {
    return ScanObject(text, [&](std::string_view key, od::value member) {
      size_t at = 0;
      while (at < names.size() && names[at] != key) ++at;
      if (at == names.size()) {
        json ignored;  // read whole all the same: the text must be one the full parser reads
        return Convert(member, 2, ignored);
      }
      const std::uint64_t bit = std::uint64_t{1} << at;
      if ((seen & bit) != 0) return false;
      seen |= bit;
      return onNamed(at, member);
    });
  });
}

bool IsNull(od::value member) {
  bool null = false;
  return !member.is_null().get(null) && null;
}

}  // namespace

bool ShallowJson::ReadTexts(std::string_view text, std::span<const std::string_view> names,
                            std::span<std::string> values) {
  if (values.size() != names.size()) return false;
  for (std::string& value : values) value.clear();
  return ScanNamed(text, names, [&](size_t at, od::value member) {
    od::json_type type;
    if (member.type().get(type)) return false;
    if (type == od::json_type::null) return IsNull(member);
    std::string_view found;
    if (type != od::json_type::string || member.get_string().get(found)) return false;
    values[at].assign(found);
    return true;
  });
}

bool ShallowJson::ReadMembers(std::string_view text, std::span<const std::string_view> names,
                              std::span<Member> values) {
  if (values.size() != names.size()) return false;
  for (Member& value : values) {
    value.kind = Member::Kind::Missing;
    value.text.clear();
  }
  return ScanNamed(text, names, [&](size_t at, od::value member) {
    od::json_type type;
    if (member.type().get(type)) return false;
    Member& value = values[at];
    json converted;
    switch (type) {
      case od::json_type::null:
        value.kind = Member::Kind::Null;
        return IsNull(member);
      case od::json_type::string: {
        std::string_view found;
        if (member.get_string().get(found)) return false;
        value.kind = Member::Kind::Text;
        value.text.assign(found);
        return true;
      }
      case od::json_type::number:
        if (!ConvertNumber(member, converted)) return false;
        value.kind = Member::Kind::Number;
        value.number = converted.get<double>();
        return true;
      default:
        value.kind = Member::Kind::Other;
        return Convert(member, 2, converted);
    }
  });
}

}  // namespace velmora::text
