#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace velmora::update {

// Holds the last versions response for the rest of the first scene: the
// version check writes it, the splash reads the web-bundle version and
// archive URL from it. Read and written on the main thread.
class VersionManager : public velmora::engine::Component {
 public:
  struct ResponsePacket {
    std::string versionCode;             // the web-bundle version, such as 1.5
    std::string apkVersionCode = "0.0";  // the application-package version
    std::string newApkUrl;
    std::string newZipUrl;
    std::string host;  // carried in the response; not used
    // SHA-256 of the bundle archive and the package, 64 hex digits; "" when
    // absent (missing, null or empty).
    std::string newZipSha256;
    std::string apkSha256;
    std::string newManifestUrl;     // the bundle's manifest, for a differential update
    std::string newManifestSha256;  // that manifest's SHA-256; empty when not given

    static ResponsePacket FromJsonValue(const nlohmann::json& value);
  };

  // The body of the versions endpoint's answer.
  struct Root {
    std::int32_t errorCode = 0;
    bool success = false;
    std::string message;
    // Empty when the response gave null.
    std::optional<ResponsePacket> responsePacket = ResponsePacket{};

    // Members set the fields of the same name, a missing member keeps the
    // initial value, null empties the field, undeclared members are ignored.
    // A version or URL given as a JSON number is taken as its text. An empty
    // body or the literal null is an absent result (nullopt). A body that is
    // not a JSON object, or a member of the wrong kind, throws RecordError.
    static std::optional<Root> Parse(std::string_view body);
    static Root FromJsonValue(const nlohmann::json& value);
  };

  // The current instance, set when the component is created.
  static velmora::engine::Ref<VersionManager> Instance;

  // The last versions response; replaced by every completed check, also by
  // an absent result.
  std::optional<Root> data = Root{};

 protected:
  void OnCreated() override;
};

}  // namespace velmora::update
