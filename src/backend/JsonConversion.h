#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace velmora::backend {

// Records to and from JSON text, through their own ToJson and FromJson.
class JsonConversion {
 public:
  JsonConversion() = delete;
  // Compact JSON of a record with a ToJson() member (text or JSON value).
  template <class T>
  static std::string ToText(const T& record) {
    auto json = record.ToJson();
    if constexpr (std::is_convertible_v<decltype(json), std::string>) {
      return std::string(json);
    } else {
      return json.dump();
    }
  }
  // A new record of type T from JSON text (T::FromJson); its failures go to the caller.
  template <class T>
  static T FromText(std::string_view json) {
    return T::FromJson(json);
  }
};

}  // namespace velmora::backend
