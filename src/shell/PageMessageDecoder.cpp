#include "shell/PageMessageDecoder.h"

#include "backend/RecordError.h"

namespace velmora::shell {

std::optional<backend::MessageEnvelope> PageMessageDecoder::Decode(std::string_view text) {
  try {
    return backend::MessageEnvelope::FromJson(text);
  } catch (const backend::RecordError&) {
    return std::nullopt;
  }
}

}  // namespace velmora::shell
