/*
 * Lays settings from a JSON file, the environment and the command line over the build's, and
 * remembers for each key which layer set it last. One table ties a key's name, variable, kind and
 * field together, and the rest of the code walks it. Each layer turns its input into text and goes
 * through Set, which checks and stores one value and notes its origin. The file and environment
 * layers work on a copy that replaces the object only when the whole layer was accepted. A later
 * call overwrites an earlier one, so the order of calls decides which layer wins.
 */
#include "desktop/SettingsLayers.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>

namespace velmora::desktop {

namespace {

constexpr std::string_view kParty = "settings";

// How a key's text is read and checked.
enum class Kind { Environment, Host, Flag, Size };

// Each row sets one of the three member pointers, the one its kind uses: text for Environment and
// Host, flag for Flag, size for Size. Store and Shown go through that pointer without a null
// check, so a new row's kind and pointer must agree.
struct Key {
  const char* name;      // in the settings file and on `settings`
  const char* variable;  // the environment variable
  Kind kind;
  std::string core::ShellSettings::*text = nullptr;
  bool core::ShellSettings::*flag = nullptr;
  int core::ShellSettings::*size = nullptr;
};

using S = core::ShellSettings;
// The row order is part of the contract: origins_ is indexed by it, and InForce and Keys list by
// it.
const std::vector<Key>& Table() {
  static const std::vector<Key> keys = {
      {"environment", "VELMORA_ENVIRONMENT", Kind::Environment, &S::environment},
      {"devLocalHost", "VELMORA_HOST_DEV_LOCAL", Kind::Host, &S::devLocalHost},
      {"devLiveHost", "VELMORA_HOST_DEV_LIVE", Kind::Host, &S::devLiveHost},
      {"stagingHost", "VELMORA_HOST_STAGING", Kind::Host, &S::stagingHost},
      {"productionHost", "VELMORA_HOST_PRODUCTION", Kind::Host, &S::productionHost},
      {"debug", "VELMORA_IS_DEBUG", Kind::Flag, nullptr, &S::isDebug},
      {"windowWidth", "VELMORA_WINDOW_WIDTH", Kind::Size, nullptr, nullptr, &S::windowWidth},
      {"windowHeight", "VELMORA_WINDOW_HEIGHT", Kind::Size, nullptr, nullptr, &S::windowHeight},
      {"loadIsDirect", "VELMORA_LOAD_IS_DIRECT", Kind::Flag, nullptr, &S::loadIsDirect},
      {"devPageHost", "VELMORA_DEV_PAGE_HOST", Kind::Host, &S::devPageHost},
  };
  return keys;
}

// The smallest and largest window side, in CSS pixels.
constexpr int kMinimumSize = 200;
constexpr int kMaximumSize = 7680;

// What `kind` needs, for a refusal's text.
std::string Needed(Kind kind) {
  switch (kind) {
    case Kind::Environment:
      return "DevLocal, DevLive, Staging or Production";
    case Kind::Host:
      return "a plain host name or IPv4 address (no scheme, port or path)";
    case Kind::Flag:
      return "true or false (or 1 or 0)";
    case Kind::Size:
      return "a whole number of pixels from " + std::to_string(kMinimumSize) + " to " +
             std::to_string(kMaximumSize);
  }
  return "";
}

// Stores `value` into `settings`; false when it is not what `key` needs.
bool Store(const Key& key, const std::string& value, core::ShellSettings& settings) {
  switch (key.kind) {
    case Kind::Environment:
      if (value != "DevLocal" && value != "DevLive" && value != "Staging" &&
          value != "Production") {
        return false;
      }
      settings.*key.text = value;
      return true;
    case Kind::Host: {
      static const std::regex plain("^[A-Za-z0-9.-]+$");
      if (!std::regex_match(value, plain)) return false;
      settings.*key.text = value;
      return true;
    }
    case Kind::Flag:
      if (value != "true" && value != "false" && value != "1" && value != "0") return false;
      settings.*key.flag = value == "true" || value == "1";
      return true;
    case Kind::Size: {
      int number = 0;
      const char* end = value.data() + value.size();
      auto [stop, error] = std::from_chars(value.data(), end, number);
      // The number must fill the whole text, so "800px" is refused although 800 was read; "199"
      // and "7681" miss the range.
      if (error != std::errc{} || stop != end || value.empty() || number < kMinimumSize ||
          number > kMaximumSize) {
        return false;
      }
      settings.*key.size = number;
      return true;
    }
  }
  return false;
}

// Reads the field back rather than the text that was given, so a flag set with "1" shows as "true"
// and a width set with "0800" as "800".
std::string Shown(const Key& key, const core::ShellSettings& settings) {
  switch (key.kind) {
    case Kind::Environment:
    case Kind::Host:
      return settings.*key.text;
    case Kind::Flag:
      return settings.*key.flag ? "true" : "false";
    case Kind::Size:
      return std::to_string(settings.*key.size);
  }
  return "";
}

// The text of a file's JSON value for Store; nullopt when its type is wrong.
std::optional<std::string> TextOf(const Key& key, const nlohmann::json& value) {
  // The JSON type must fit the kind before Store sees any text: the string "800" is refused for a
  // size and the number 1 for a flag, though Store itself would take both as text.
  switch (key.kind) {
    case Kind::Environment:
    case Kind::Host:
      if (value.is_string()) return value.get<std::string>();
      return std::nullopt;
    case Kind::Flag:
      if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
      return std::nullopt;
    case Kind::Size:
      // Read wider than int so that 3000000000 keeps its digits and is refused by Store instead of
      // being cut to some other number.
      if (value.is_number_integer()) return std::to_string(value.get<long long>());
      return std::nullopt;
  }
  return std::nullopt;
}

std::string KeyList() {
  std::string list;
  for (const Key& key : Table()) list += (list.empty() ? "" : ", ") + std::string(key.name);
  return list;
}

}  // namespace

// The build's values are taken as they are, without Store's checks, and each key starts with the
// default origin, Build.
SettingsLayers::SettingsLayers(core::ShellSettings build)
    : settings_(std::move(build)), origins_(Table().size()) {}

// Finds the row by exact name, lets Store check and write the value, and notes the origin only
// after that. Store writes nothing it refuses, so a failure leaves both the value and its origin
// alone.
engine::Result SettingsLayers::Set(std::string_view name, const std::string& value,
                                   const Origin& origin) {
  const auto& table = Table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (name != table[i].name) continue;
    if (!Store(table[i], value, settings_)) {
      return engine::Result::Failure(kParty, "\"" + value + "\" is not " + Needed(table[i].kind));
    }
    origins_[i] = origin;
    return engine::Result::Success();
  }
  return engine::Result::Failure(
      kParty, "unknown key \"" + std::string(name) + "\"; the keys are " + KeyList());
}

engine::Result SettingsLayers::ApplyFile(const std::filesystem::path& path) {
  if (path.empty()) return engine::Result::Success();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ignored;
    // Opening fails for a missing file and for an unreadable one alike; this tells them apart, as
    // only the second is an error.
    if (!std::filesystem::exists(path, ignored)) return engine::Result::Success();
    return engine::Result::Failure(kParty,
                                   "the settings file " + path.string() + " cannot be read");
  }
  std::stringstream text;
  text << in.rdbuf();
  return ApplyFileText(text.str(), path.string());
}

engine::Result SettingsLayers::ApplyFileText(std::string_view text, const std::string& shownPath) {
  const std::string where = "the settings file " + shownPath;
  // The last argument turns exceptions off, so malformed JSON comes back as a discarded value and
  // is reported as a Result.
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    return engine::Result::Failure(kParty, where + " is not a JSON object");
  }
  // Keys are applied to a copy, so a file with a good "windowWidth" and a bad "debug" changes
  // neither.
  SettingsLayers next = *this;
  for (const auto& [name, value] : object.items()) {
    const Key* key = nullptr;
    for (const Key& candidate : Table()) {
      if (name == candidate.name) key = &candidate;
    }
    if (key == nullptr) {
      return engine::Result::Failure(
          kParty, where + " has an unknown key \"" + name + "\"; the keys are " + KeyList());
    }
    const auto valueText = TextOf(*key, value);
    // The empty failure only marks a value of the wrong JSON type. Its text is dropped, as Set's
    // is, because the message below names the file and shows the value as JSON.
    const auto set = valueText ? next.Set(name, *valueText, {SettingSource::File, shownPath})
                               : engine::Result::Failure(kParty, "");
    if (!set) {
      return engine::Result::Failure(kParty, where + ": \"" + name + "\" must be " +
                                                 Needed(key->kind) + ", not " + value.dump());
    }
  }
  *this = std::move(next);
  return engine::Result::Success();
}

engine::Result SettingsLayers::ApplyEnvironment(
    const std::function<const char*(const char*)>& lookup) {
  // Also a copy: one refused variable drops those already taken from this layer.
  SettingsLayers next = *this;
  for (const Key& key : Table()) {
    const char* value = lookup(key.variable);
    // Only an unset variable is skipped. One that is set but empty goes on to Store, which refuses
    // empty text for every kind.
    if (value == nullptr) continue;
    if (!next.Set(key.name, value, {SettingSource::Environment, key.variable})) {
      return engine::Result::Failure(kParty, std::string(key.variable) + " must be " +
                                                 Needed(key.kind) + ", not \"" + value + "\"");
    }
  }
  *this = std::move(next);
  return engine::Result::Success();
}

// Needs no copy, since a single Set either stores its value or changes nothing.
engine::Result SettingsLayers::ApplyCommandLine(std::string_view key, const std::string& value) {
  return Set(key, value, {SettingSource::CommandLine, ""});
}

engine::Result SettingsLayers::ApplyUserLayers() {
  // A refused file ends the call before the environment is looked at. If the environment is
  // refused instead, the file's values stay, as each layer is committed on its own.
  if (auto file = ApplyFile(DefaultFile()); !file) return file;
  return ApplyEnvironment([](const char* name) { return std::getenv(name); });
}

std::vector<SettingsLayers::InForceLine> SettingsLayers::InForce() const {
  std::vector<InForceLine> lines;
  const auto& table = Table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    lines.push_back(
        {table[i].name, Shown(table[i], settings_), origins_[i].source, origins_[i].where});
  }
  return lines;
}

std::filesystem::path SettingsLayers::DefaultFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // An empty or relative value fails this test and falls through to HOME, which must be absolute
  // too.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    // Without a home there is no config folder, and so no settings file.
    if (home == nullptr || home[0] != '/') return {};
    base = std::filesystem::path(home) / ".config";
  }
  return base / "velmora-shell" / "settings.json";
}

const char* SettingsLayers::SourceName(SettingSource source) {
  switch (source) {
    case SettingSource::Build:
      return "build";
    case SettingSource::File:
      return "file";
    case SettingSource::Environment:
      return "environment";
    case SettingSource::CommandLine:
      return "command line";
  }
  return "build";
}

std::vector<std::string> SettingsLayers::Keys() {
  std::vector<std::string> keys;
  for (const Key& key : Table()) keys.emplace_back(key.name);
  return keys;
}

}  // namespace velmora::desktop
