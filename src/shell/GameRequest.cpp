#include "shell/GameRequest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "backend/RecordError.h"
#include "storage/DataDirectoryLayout.h"
#include "text/PercentCoding.h"
#include "text/ShallowJson.h"

namespace velmora::shell {

namespace {

std::string ReadSha256(const nlohmann::json& payload) {
  const auto found = payload.find("sha256");
  if (found == payload.end() || found->is_null()) return "";
  if (found->is_string()) return found->get<std::string>();
  return "not text: " + found->dump();
}

bool FitsAFloat(double number) {
  return std::isfinite(number) && std::fabs(number) <= std::numeric_limits<float>::max();
}

// The request read without a tree, where it holds only texts and a number;
// false to read it whole, or with `request.error` set when it is refused.
bool ReadQuickly(std::string_view payload, GameRequest& request, backend::Game& game,
                 std::string& sha256) {
  using Member = text::ShallowJson::Member;
  static constexpr std::array<std::string_view, 4> kNames = {"gameType", "version", "zipUrl",
                                                             "sha256"};
  thread_local std::array<Member, kNames.size()> members;
  if (!text::ShallowJson::ReadMembers(payload, kNames, members)) return false;
  const auto textOrNothing = [](const Member& member) {
    return member.kind != Member::Kind::Number && member.kind != Member::Kind::Other;
  };
  // Anything but texts and a number is read the usual way, with its warnings.
  if (!textOrNothing(members[0]) || !textOrNothing(members[2]) || !textOrNothing(members[3])) {
    return false;
  }
  const Member& version = members[1];
  if (version.kind != Member::Kind::Number || !FitsAFloat(version.number)) {
    request.error = GameRequest::kBadVersion;
    return false;
  }
  game.gameType = std::move(members[0].text);
  game.version = static_cast<float>(version.number);
  game.zipUrl = std::move(members[2].text);
  sha256 = std::move(members[3].text);
  return true;
}

bool ReadWhole(std::string_view payload, GameRequest& request, backend::Game& game,
               std::string& sha256) {
  if (!request.error.empty()) return false;  // the quick reader's answer stands
  const nlohmann::json value =
      nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    request.error = GameRequest::kUnreadable;
    return false;
  }
  // A record keeps a field's initial value for a member of the wrong kind;
  // for a game that would be version 0, so the version is checked here.
  const auto version = value.find("version");
  if (version == value.end() || !version->is_number() || !FitsAFloat(version->get<double>())) {
    request.error = GameRequest::kBadVersion;
    return false;
  }
  try {
    game = backend::Game::FromJsonValue(value);
  } catch (const backend::RecordError&) {
    request.error = GameRequest::kUnreadable;
    return false;
  }
  sha256 = ReadSha256(value);
  return true;
}

}  // namespace

GameRequest GameRequest::Decode(std::string_view payload) {
  GameRequest request;
  backend::Game game;
  std::string sha256;
  if (!ReadQuickly(payload, request, game, sha256) && !ReadWhole(payload, request, game, sha256)) {
    return request;
  }
  if (!IsSafeSegment(game.gameType)) {
    request.error = kBadGameType;
  } else if (game.gameType.size() > kMaxNameBytes) {
    request.error = kLongGameType;
  } else if (IsShellName(game.gameType)) {
    request.error = kShellName;
  } else if (!std::isfinite(game.version)) {
    request.error = kBadVersion;
  } else {
    request.game = std::move(game);
    request.sha256 = std::move(sha256);
  }
  return request;
}

bool GameRequest::IsSafeSegment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool GameRequest::IsShellName(std::string_view name) {
  // The layout's answer for a name never changes, and a page asks about the
  // same few game types again and again: the last few answers are kept.
  struct Answer {
    std::string name;
    bool refused = false;
  };
  constexpr size_t kKept = 8;
  thread_local std::array<Answer, kKept> kept;
  thread_local size_t filled = 0;
  thread_local size_t next = 0;
  for (size_t i = 0; i < filled; ++i) {
    if (kept[i].name == name) return kept[i].refused;
  }
  const bool refused = storage::DataDirectoryLayout::Refuses(
      storage::DataDirectoryLayout::Reader::GameRequest, name);
  // Long names are rare and not worth keeping.
  if (name.size() <= 64) {
    kept[next].name.assign(name);
    kept[next].refused = refused;
    next = (next + 1) % kKept;
    filled = std::max(filled, next == 0 ? kKept : next);
  }
  return refused;
}

std::string GameRequest::EncodeSegment(std::string_view segment) {
  return text::PercentCoding::EncodeSegment(segment);
}

std::string GameRequest::VersionText(float version) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7G", static_cast<double>(version));
  return text;
}

}  // namespace velmora::shell
