// Links that start the app or arrive while it runs: any text parses or is
// refused without throwing, and the value looked up for a key is that of
// the key's last pair, as the payment return relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuietLog.h"
#include "shell/DeepLinkQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::QuietLog::Install();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using velmora::shell::DeepLinkQuery;

  // Text without escapes or "+" decodes to itself.
  if (text.find_first_of("%+") == std::string_view::npos && DeepLinkQuery::Decode(text) != text) {
    std::abort();
  }
  const auto query = DeepLinkQuery::Parse(text);
  if (!query) return 0;
  for (const auto& [key, value] : query->Pairs()) {
    const auto found = query->Value(key);
    if (!found) std::abort();
    std::string last;
    for (const auto& [k, v] : query->Pairs()) {
      if (k == key) last = v;
    }
    if (*found != last) std::abort();
  }
  return 0;
}
