#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::text {

// A quick reader for the small JSON objects that arrive by the thousand (the
// browser's events and answers, the page's envelopes and requests): an object
// whose objects and arrays nest at most kMaxDepth deep is read with a vectorised scanner
// and handed back as the very tree nlohmann::json::parse gives for it. Text it
// does not take (not an object, deeper, a number that does not fit 64 bits,
// a duplicate key, anything malformed) gives nullopt, and the caller parses
// it the usual way, which then answers or fails exactly as before.
// Any thread: each thread keeps a scanner of its own.
class ShallowJson {
 public:
  // The outermost object is depth 1, an object inside it depth 2.
  static constexpr int kMaxDepth = 3;

  static std::optional<nlohmann::json> Parse(std::string_view text);

  // For a record of text members, without building a tree: each member of
  // `text` named in `names` copied into the same place of `values`, "" where
  // it is missing or null. False (`values` then unspecified) where Parse
  // would not take the text (a key repeated that is not named aside), or a
  // named member is neither text nor null, or is named twice: the caller
  // reads such a text the usual way. At most 64 names.
  static bool ReadTexts(std::string_view text, std::span<const std::string_view> names,
                        std::span<std::string> values);

  // One named member as ReadMembers found it. A number is the double
  // nlohmann's get<double>() gives for it.
  struct Member {
    enum class Kind { Missing, Null, Text, Number, Other };
    Kind kind = Kind::Missing;
    std::string text;
    double number = 0;
  };
  // As ReadTexts, for members of any kind: texts and numbers are read, any
  // other kind is only named (Other), for the caller to read the usual way.
  static bool ReadMembers(std::string_view text, std::span<const std::string_view> names,
                          std::span<Member> values);
};

}  // namespace velmora::text
