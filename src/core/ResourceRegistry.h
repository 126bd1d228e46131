#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "backend/RgbaImage.h"
#include "engine/ObjectTemplate.h"

namespace velmora::core {

// The app's built-in resources by path: screen-object templates and images,
// registered by the app at start-up and read by the loaders. A path holds one
// resource; registering again replaces it. Checks it runs on the main thread.
class ResourceRegistry {
 public:
  static void RegisterTemplate(std::string path, velmora::engine::ObjectTemplate objectTemplate);
  static void RegisterImage(std::string path, backend::RgbaImage image);
  static void Remove(std::string_view path);
  static void Clear();

  // The resource at `path` when it is of that kind, otherwise nullptr.
  static std::shared_ptr<const velmora::engine::ObjectTemplate> FindTemplate(std::string_view path);
  static std::shared_ptr<const backend::RgbaImage> FindImage(std::string_view path);

 private:
  using Entry = std::variant<std::shared_ptr<const velmora::engine::ObjectTemplate>,
                             std::shared_ptr<const backend::RgbaImage>>;
  static std::map<std::string, Entry, std::less<>>& Entries();
};

}  // namespace velmora::core
