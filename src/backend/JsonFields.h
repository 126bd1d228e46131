#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/RecordError.h"

namespace velmora::backend {

// Reads the members of one JSON object into the fields of a record, and the
// writing side's number and text forms. The reading rules are those of every
// record: a missing member leaves the field as it is, an undeclared member is
// never looked at, and a member of the wrong JSON type (a number for a text,
// a text for a nested record, an object for a list, a list item that is not
// an object) leaves its field as it is too, with a warning in the log while
// the shell's debug flag is set, so one unexpected type in a page's payload
// does not lose the rest of it. A value of the right type that the field
// cannot hold (a fraction for an integer, a number out of range) is a
// RecordError naming the record and the member. What null does is chosen at
// each call.
class JsonFields {
 public:
  // What a member whose value is null does to its field.
  enum class OnNull {
    Empty,        // "" / 0 / false / empty list / empty reference / a new record
    KeepInitial,  // the field keeps the value it had
    Fail,         // RecordError
  };

  // While one lives, members of the wrong type read on this thread are a
  // RecordError like any other misfit, for files whose entries are all or
  // nothing.
  class StrictScope {
   public:
    StrictScope();
    ~StrictScope();
    StrictScope(const StrictScope&) = delete;
    StrictScope& operator=(const StrictScope&) = delete;
  };

  // Installs the query of the shell's debug flag, which gates the warnings
  // about members of the wrong type; until then they are not written.
  static void SetDebugQuery(bool (*isDebug)());

  // The JSON object in `text`; RecordError when `text` is not JSON or holds
  // something other than an object.
  static nlohmann::json ParseObject(std::string_view text, std::string_view record);

  // Throws RecordError when `object` is not a JSON object. Keeps a reference
  // to `object`.
  JsonFields(const nlohmann::json& object, std::string_view record);

  void Read(std::string_view member, std::string& field, OnNull onNull) const;
  void Read(std::string_view member, std::optional<std::string>& field, OnNull onNull) const;
  void Read(std::string_view member, bool& field, OnNull onNull) const;
  // Integers take whole JSON numbers in range (1e3 is 1000; in fraction or
  // exponent form only up to 2^53, where a double is still exact); a fraction
  // or a value out of range is an error, never a silent truncation.
  void Read(std::string_view member, std::int32_t& field, OnNull onNull) const;
  void Read(std::string_view member, std::int64_t& field, OnNull onNull) const;
  // A number beyond the float range is an error; within it, the nearest float.
  void Read(std::string_view member, float& field, OnNull onNull) const;
  void Read(std::string_view member, double& field, OnNull onNull) const;

  // Nested records and lists of them, through T::FromJsonValue; an error
  // inside names the path, such as "gameList[1].version".
  template <class T>
  void ReadRecord(std::string_view member, T& field, OnNull onNull) const {
    ReadObject<T>(member, field, onNull);
  }

  template <class T>
  void ReadRecord(std::string_view member, std::optional<T>& field, OnNull onNull) const {
    ReadObject<T>(member, field, onNull);
  }

  template <class T>
  void ReadList(std::string_view member, std::vector<T>& field, OnNull onNull) const {
    const nlohmann::json* value = Present(member, field, onNull);
    if (value == nullptr) return;
    if (!value->is_array()) return Mismatch(member, "an array", *value);
    std::vector<T> items;
    items.reserve(value->size());
    for (size_t i = 0; i < value->size(); ++i) {
      if (!(*value)[i].is_object()) {
        Mismatch(std::string(member) + "[" + std::to_string(i) + "]", "an object", (*value)[i]);
        continue;
      }
      try {
        items.push_back(T::FromJsonValue((*value)[i]));
      } catch (const RecordError& inner) {
        Rethrow(inner, std::string(member) + "[" + std::to_string(i) + "]");
      }
    }
    field = std::move(items);
  }

  // --- writing ---

  // The float as the shortest decimal that reads back to the same float
  // (1.1f is written 1.1, not 1.100000023841858).
  static nlohmann::ordered_json FloatValue(float value);

  template <class T>
  static nlohmann::ordered_json ListValue(const std::vector<T>& items) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const T& item : items) array.push_back(item.ToJsonValue());
    return array;
  }

  // Compact text; bytes that are not UTF-8 in a text field are written as
  // U+FFFD rather than failing the whole record.
  static std::string Dump(const nlohmann::ordered_json& value);

 private:
  // The member's value; nullptr when it is missing or when null is to leave
  // the field alone. Throws for null under OnNull::Fail.
  const nlohmann::json* Find(std::string_view member, OnNull onNull) const;
  // The member's value to read into `field`, or nullptr when there is none
  // to read: missing, or null, which empties the field (Field{}) where null
  // is not to leave it alone.
  template <class Field>
  const nlohmann::json* Present(std::string_view member, Field& field, OnNull onNull) const {
    const nlohmann::json* value = Find(member, onNull);
    if (value == nullptr || !value->is_null()) return value;
    field = Field{};
    return nullptr;
  }
  // The object at `member` through T::FromJsonValue into `field`, a T or an
  // optional T.
  template <class T, class Field>
  void ReadObject(std::string_view member, Field& field, OnNull onNull) const {
    const nlohmann::json* value = Present(member, field, onNull);
    if (value == nullptr) return;
    if (!value->is_object()) return Mismatch(member, "an object", *value);
    try {
      field = T::FromJsonValue(*value);
    } catch (const RecordError& inner) {
      Rethrow(inner, std::string(member));
    }
  }
  // A member of the wrong type: the field is left alone, and the warning
  // names the record, the member and the types, never the value.
  void Mismatch(std::string_view member, std::string_view expected,
                const nlohmann::json& found) const;
  [[noreturn]] void Fail(std::string_view member, std::string detail) const;
  [[noreturn]] void Rethrow(const RecordError& inner, std::string path) const;
  std::int64_t ReadInteger(std::string_view member, const nlohmann::json& value,
                           std::int64_t minimum, std::int64_t maximum) const;

  const nlohmann::json& object_;
  std::string record_;
};

}  // namespace velmora::backend
