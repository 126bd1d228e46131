/*
 * Reads typed members out of a JSON object and writes JSON values as text. ParseObject turns text
 * into an object, a JsonFields wraps it, and each Read looks up one member, checks its type and
 * only then assigns the field. Wrong types go through Mismatch, which throws inside a StrictScope
 * and otherwise leaves the field alone; numbers out of range throw either way. The strict count
 * belongs to one thread, while the debug query is shared by all threads.
 */
#include "backend/JsonFields.h"

#include <array>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/Log.h"

namespace velmora::backend {

namespace {

// Doubles from here on round to infinity as floats (FLT_MAX plus half a unit
// in the last place); below it they round to a finite float.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Up to 2^53 a double holds each integer exactly; 2^53 + 1 already rounds to a neighbour.
constexpr double kExactDoubleIntegers = 0x1p53;

// Null until SetDebugQuery sets it, which Mismatch treats as debug off.
std::atomic<bool (*)()> debugQuery{nullptr};
// A count, not a flag, so that leaving an inner scope does not end the outer one.
thread_local int strictScopes = 0;

}  // namespace

nlohmann::json JsonFields::ParseObject(std::string_view text, std::string_view record) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& error) {
    // The position only: the parser's own text quotes the input, which may be
    // a session with its secrets.
    throw RecordError(std::string(record), "",
                      "not a JSON text: syntax error at byte " + std::to_string(error.byte));
  } catch (const nlohmann::json::exception&) {
    // A number such as 1e999 is well-formed but fits no double, and the parser reports it with a
    // different exception from a syntax error.
    throw RecordError(std::string(record), "", "not a JSON text: a number out of range");
  }
  // Valid JSON such as [] or null still ends here.
  if (!value.is_object()) {
    throw RecordError(std::string(record), "",
                      std::string("expected a JSON object, found ") + value.type_name());
  }
  return value;
}

JsonFields::JsonFields(const nlohmann::json& object, std::string_view record)
    : object_(object), record_(record) {
  // Tested here too, since a value handed straight to a FromJsonValue has not passed through
  // ParseObject.
  if (!object_.is_object()) {
    throw RecordError(record_, "",
                      std::string("expected a JSON object, found ") + object_.type_name());
  }
}

// Nullptr means there is nothing to read: the member is missing, or null under KeepInitial. Fail
// throws on null; otherwise the JSON null itself is returned, and the caller has to deal with it.
const nlohmann::json* JsonFields::Find(std::string_view member, OnNull onNull) const {
  auto found = object_.find(member);
  if (found == object_.end()) return nullptr;
  if (found->is_null()) {
    if (onNull == OnNull::KeepInitial) return nullptr;
    if (onNull == OnNull::Fail) Fail(member, "null is not allowed here");
  }
  return &*found;
}

// A scope must end on the thread that began it, because the count is per thread.
JsonFields::StrictScope::StrictScope() { ++strictScopes; }
JsonFields::StrictScope::~StrictScope() { --strictScopes; }

void JsonFields::SetDebugQuery(bool (*isDebug)()) { debugQuery.store(isDebug); }

// Can return normally, so a Read must leave right after calling it, with its field untouched.
void JsonFields::Mismatch(std::string_view member, std::string_view expected,
                          const nlohmann::json& found) const {
  if (strictScopes > 0) {
    Fail(member, "expected " + std::string(expected) + ", found " + found.type_name());
  }
  // Loaded once, so the pointer tested is the pointer called.
  const auto isDebug = debugQuery.load();
  if (isDebug == nullptr || !isDebug()) return;
  // The error is built only for its text and not thrown, which gives the log and the exception the
  // same form.
  velmora::engine::Log::Warning(RecordError(record_, std::string(member),
                                            "expected " + std::string(expected) + ", found " +
                                                found.type_name() + "; the field keeps its value")
                                    .what());
}

// Does not return; ReadInteger relies on this at its end, where it has no value to give.
void JsonFields::Fail(std::string_view member, std::string detail) const {
  throw RecordError(record_, std::string(member), std::move(detail));
}

// Puts the outer path before the inner member: path "a" and member "b" give "a.b". The outer
// record's name replaces the inner one, and the detail stays as it was.
void JsonFields::Rethrow(const RecordError& inner, std::string path) const {
  if (!inner.Member().empty()) path += "." + inner.Member();
  throw RecordError(record_, std::move(path), inner.Detail());
}

void JsonFields::Read(std::string_view member, std::string& field, OnNull onNull) const {
  const nlohmann::json* value = Present(member, field, onNull);
  if (value == nullptr) return;
  if (!value->is_string()) return Mismatch(member, "a string", *value);
  field = value->get_ref<const std::string&>();
}

void JsonFields::Read(std::string_view member, std::optional<std::string>& field,
                      OnNull onNull) const {
  const nlohmann::json* value = Present(member, field, onNull);
  if (value == nullptr) return;
  if (!value->is_string()) return Mismatch(member, "a string", *value);
  field = value->get_ref<const std::string&>();
}

void JsonFields::Read(std::string_view member, bool& field, OnNull onNull) const {
  const nlohmann::json* value = Present(member, field, onNull);
  if (value == nullptr) return;
  if (!value->is_boolean()) return Mismatch(member, "a boolean", *value);
  field = value->get<bool>();
}

// Returns the value only if it is whole and within the bounds, choosing the test by how the JSON
// library stores the number; anything else throws, in a StrictScope or not.
std::int64_t JsonFields::ReadInteger(std::string_view member, const nlohmann::json& value,
                                     std::int64_t minimum, std::int64_t maximum) const {
  // The library counts unsigned values as integers too, so they are excluded here and get their
  // own branch.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto number = value.get<std::int64_t>();
    if (number >= minimum && number <= maximum) return number;
  } else if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // Compared as unsigned, so 18446744073709551615 is refused and does not turn into -1. The
    // minimum needs no test, since both callers pass a negative one.
    if (number <= static_cast<std::uint64_t>(maximum)) return static_cast<std::int64_t>(number);
  } else if (value.is_number_float()) {
    // Fraction or exponent form: whole values only, and only where a double
    // still tells neighbouring integers apart (|n| <= 2^53); beyond that the
    // text may have named an integer the double cannot hold.
    const double number = value.get<double>();
    // 3.5 fails here, while 3.0 goes on and is returned as 3.
    if (std::isfinite(number) && std::trunc(number) != number) {
      Fail(member, "expected a whole number, found " + value.dump());
    }
    // 1e300 counts as whole above but fails this test. The 2^53 limit also keeps the cast defined
    // for 64-bit bounds, whose maximum rounds up to 2^63 as a double.
    if (std::fabs(number) <= kExactDoubleIntegers && number >= static_cast<double>(minimum) &&
        number <= static_cast<double>(maximum)) {
      return static_cast<std::int64_t>(number);
    }
  }
  // Reached when a range test fails, as for 2147483648 read into a 32-bit field.
  Fail(member, "number out of range: " + value.dump());
}

void JsonFields::Read(std::string_view member, std::int32_t& field, OnNull onNull) const {
  const nlohmann::json* value = Present(member, field, onNull);
  if (value == nullptr) return;
  if (!value->is_number()) return Mismatch(member, "a number", *value);
  // The bounds passed are those of the field's type, so the cast loses nothing.
  field = static_cast<std::int32_t>(ReadInteger(member, *value,
                                                std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
}

void JsonFields::Read(std::string_view member, std::int64_t& field, OnNull onNull) const {
  const nlohmann::json* value = Present(member, field, onNull);
  if (value == nullptr) return;
  if (!value->is_number()) return Mismatch(member, "a number", *value);
  field = ReadInteger(member, *value, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

void JsonFields::Read(std::string_view member, float& field, OnNull onNull) const {
  const nlohmann::json* value = Present(member, field, onNull);
  if (value == nullptr) return;
  if (!value->is_number()) return Mismatch(member, "a number", *value);
  const double number = value->get<double>();
  // Negating a less-than also refuses NaN, which a plain >= would let through.
  if (!(std::fabs(number) < kFloatOverflow)) {
    Fail(member, "number out of the single-precision range: " + value->dump());
  }
  // Between FLT_MAX and the overflow bound the nearest float is FLT_MAX; the
  // cast itself is only defined inside the float range.
  if (std::fabs(number) > FLT_MAX) {
    field = number > 0 ? FLT_MAX : -FLT_MAX;
  } else {
    field = static_cast<float>(number);
  }
}

void JsonFields::Read(std::string_view member, double& field, OnNull onNull) const {
  const nlohmann::json* value = Present(member, field, onNull);
  if (value == nullptr) return;
  if (!value->is_number()) return Mismatch(member, "a number", *value);
  // Integers beyond 2^53 may be rounded here, where ReadInteger would keep or refuse them.
  field = value->get<double>();
}

nlohmann::ordered_json JsonFields::FloatValue(float value) {
  // JSON has no spelling for infinity or NaN; the library writes such a value as null.
  if (!std::isfinite(value)) return nlohmann::ordered_json(static_cast<double>(value));
  // The shortest text that reads back to this float, held as the double it
  // spells, which the writer prints with those same digits.
  std::array<char, 64> text{};
  // For 0.1f this writes "0.1", which is read back as the double 0.1; a plain cast would print
  // 0.10000000149011612.
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  double spelled = static_cast<double>(value);
  std::from_chars(text.data(), written.ptr, spelled);
  return nlohmann::ordered_json(spelled);
}

std::string JsonFields::Dump(const nlohmann::ordered_json& value) {
  // -1 selects compact output, and false leaves non-ASCII characters unescaped. With replace,
  // invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velmora::backend
