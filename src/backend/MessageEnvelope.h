#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::backend {

// The envelope of every message the page posts; dispatched on `type`. A JSON
// payload (a session, a game) travels as a JSON string in `message`.
class MessageEnvelope {
 public:
  std::string type = "";
  std::string message = "";
  std::string title = "";
  std::string subject = "";

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as "".
  static MessageEnvelope FromJson(std::string_view text);
  static MessageEnvelope FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
