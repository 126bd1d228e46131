/*
 * Decides whether a reported step belongs to this run, by comparing its secret with a random one
 * made in the constructor. ParseBody turns a request body into a report, Check gives the verdict,
 * and RefusalLine and Printable word the report for the terminal.
 */
#include "demo/StepGate.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <random>

#include "text/TerminalText.h"

namespace velmora::demo {

namespace {

// Two digits per byte, zero-padded, so 10 becomes "0a" and the length is always twice the byte
// count.
std::string RandomHex(std::size_t bytes) {
  std::random_device device;  // the kernel's random source
  std::string hex;
  for (std::size_t i = 0; i < bytes; ++i) hex += fmt::format("{:02x}", device() & 0xFF);
  return hex;
}

// Compares in a time that does not depend on where the texts differ.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differing bits gather here with no early exit; one mismatch leaves the value non-zero.
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// A missing field and one that is not a string both give "", so odd input does not throw.
std::string TextField(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

StepGate::StepGate() : secret_(RandomHex(kSecretBytes)) {}

StepGate::Verdict StepGate::Check(const StepReport& report) const {
  if (report.secret.empty()) return Verdict::NoSecret;
  return SameText(report.secret, secret_) ? Verdict::Accepted : Verdict::WrongSecret;
}

std::string StepGate::RefusalLine(const StepReport& report, Verdict verdict) {
  const char* why =
      verdict == Verdict::NoSecret ? "without the walk-through's secret" : "with a wrong secret";
  return fmt::format("Demo: refused a step report {}: \"{}\"", why,
                     text::TerminalText::Printable(report.name));
}

std::string StepGate::Printable(const StepReport& report) {
  std::string line = text::TerminalText::Printable(report.name);
  if (!report.shows.empty()) {
    line += " (shows: " + text::TerminalText::Printable(report.shows) + ")";
  }
  return line;
}

StepReport StepGate::ParseBody(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return {};
  return {TextField(json, "name"), TextField(json, "secret"), TextField(json, "shows")};
}

}  // namespace velmora::demo
