// A message from the browser's debugging pipe (or a page's envelope): what
// the quick reader takes must be exactly the tree the full parser gives, kind
// of every number included, and text the full parser refuses must never be
// taken; the text members read without a tree must be those of that tree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "text/ShallowJson.h"

namespace {

using json = nlohmann::json;

bool SameTree(const json& a, const json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !SameTree(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!SameTree(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<json> quick = velmora::text::ShallowJson::Parse(text);
  std::optional<json> usual;
  try {
    usual = json::parse(text.begin(), text.end());
  } catch (const json::exception&) {
  }
  if (quick && (!usual || !SameTree(*quick, *usual))) std::abort();
  // A page's envelope read as its text members, without a tree.
  static constexpr std::string_view kNames[] = {"type", "message", "title", "subject"};
  std::string values[4];
  if (velmora::text::ShallowJson::ReadTexts(text, kNames, values)) {
    if (!usual || !usual->is_object()) std::abort();
    for (size_t i = 0; i < 4; ++i) {
      const auto found = usual->find(kNames[i]);
      const bool empty = found == usual->end() || found->is_null();
      if (!empty && (!found->is_string() || found->get_ref<const std::string&>() != values[i]))
        std::abort();
      if (empty && !values[i].empty()) std::abort();
    }
  }
  return 0;
}
