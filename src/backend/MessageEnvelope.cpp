/*
 * Reads and writes the four texts of a page message. Parsing tries a quick reader first and falls
 * back to the full JSON parser, which starts again from the same text and raises the errors.
 */
#include "backend/MessageEnvelope.h"

#include <array>
#include <utility>

#include "backend/JsonFields.h"
#include "text/ShallowJson.h"

namespace velmora::backend {

namespace {
// The name that errors and warnings carry for this record; it differs from the class name.
constexpr std::string_view kRecord = "CommonWebViewResponse";
using OnNull = JsonFields::OnNull;
}  // namespace

std::string MessageEnvelope::ToJson() const { return JsonFields::Dump(ToJsonValue()); }

nlohmann::ordered_json MessageEnvelope::ToJsonValue() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["type"] = type;
  // Stays a string even when it holds JSON, so Dump escapes its quotes: {"a":1} is written as
  // "{\"a\":1}".
  value["message"] = message;
  value["title"] = title;
  value["subject"] = subject;
  return value;
}

MessageEnvelope MessageEnvelope::FromJson(std::string_view text) {
  // A page posts one of these per message: the quick reader takes the usual
  // shapes, the full parser the rest and every failure.
  static constexpr std::array<std::string_view, 4> kNames = {"type", "message", "title", "subject"};
  // Filled by position: values[i] belongs to kNames[i], so the moves below must follow the order
  // of the names.
  std::array<std::string, 4> values;
  if (text::ShallowJson::ReadTexts(text, kNames, values)) {
    MessageEnvelope record;
    record.type = std::move(values[0]);
    record.message = std::move(values[1]);
    record.title = std::move(values[2]);
    record.subject = std::move(values[3]);
    return record;
  }
  return FromJsonValue(JsonFields::ParseObject(text, kRecord));
}

MessageEnvelope MessageEnvelope::FromJsonValue(const nlohmann::json& value) {
  const JsonFields fields(value, kRecord);
  MessageEnvelope record;
  fields.Read("type", record.type, OnNull::Empty);
  fields.Read("message", record.message, OnNull::Empty);
  fields.Read("title", record.title, OnNull::Empty);
  fields.Read("subject", record.subject, OnNull::Empty);
  return record;
}

}  // namespace velmora::backend
