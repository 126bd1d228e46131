#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

// UTF-8 as the shell checks, repairs and writes it. Well-formed means what
// the standard means: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF. Pure; safe from any thread.
class Utf8 {
 public:
  Utf8() = delete;

  // Which byte order a UTF-16 text has.
  enum class ByteOrder { LittleEndian, BigEndian };

  // The length (1 to 4) of the well-formed sequence that starts at
  // `text[at]`, or 0 when none starts there.
  static std::size_t SequenceLength(std::string_view text, std::size_t at);

  // Whether all of `text` is well-formed.
  static bool IsValid(std::string_view text);

  // `text` with every maximal ill-formed subpart replaced by one U+FFFD, as
  // the usual runtimes' decoders do ("\xE2\x82" is one subpart, "\xC0\xAF"
  // two). Valid text comes back unchanged without a copy.
  static std::string Repaired(std::string text);

  // Appends the encoding of `codePoint` (at most U+10FFFF) to `out`.
  static void Append(std::string& out, char32_t codePoint);

  // UTF-16 `bytes` (without their byte-order mark) as UTF-8: a surrogate
  // without its partner and a dangling odd byte each become U+FFFD.
  static std::string FromUtf16(std::string_view bytes, ByteOrder order);
};

}  // namespace velmora::text
