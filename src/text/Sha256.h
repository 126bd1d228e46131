#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora::text {

// SHA-256 of a byte stream fed in pieces (OpenSSL's implementation), and the
// checks on the 64-hex-digit form in which the backend names a file's hash.
// One object per stream; not shared between threads.
class Sha256 {
 public:
  static constexpr std::size_t kHexDigits = 64;

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(std::span<const std::uint8_t> bytes);
  void Update(std::string_view bytes);
  // The digest of everything fed so far, in lowercase hex. The stream may go on.
  std::string HexDigest() const;

  // The digest of `bytes` at once.
  static std::string Of(std::string_view bytes);
  // The digest of the file at `path`, read in pieces; throws std::runtime_error
  // naming the file when it cannot be read.
  static std::string OfFile(const std::string& path);

  // Whether `text` is 64 hexadecimal digits, either case.
  static bool IsHexDigest(std::string_view text);
  // Whether `expected` is a hex digest (either case) equal to `actual`'s.
  // False for a malformed `expected`: a hash that cannot be read never passes.
  static bool Matches(std::string_view expected, std::string_view actual);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::text
