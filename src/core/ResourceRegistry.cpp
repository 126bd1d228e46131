#include "core/ResourceRegistry.h"

#include "engine/MainThread.h"

namespace velmora::core {

std::map<std::string, ResourceRegistry::Entry, std::less<>>& ResourceRegistry::Entries() {
  static std::map<std::string, Entry, std::less<>> entries;
  return entries;
}

void ResourceRegistry::RegisterTemplate(std::string path,
                                        velmora::engine::ObjectTemplate objectTemplate) {
  engine::CheckMainThread();
  Entries()[std::move(path)] =
      std::make_shared<const velmora::engine::ObjectTemplate>(std::move(objectTemplate));
}

void ResourceRegistry::RegisterImage(std::string path, backend::RgbaImage image) {
  engine::CheckMainThread();
  Entries()[std::move(path)] = std::make_shared<const backend::RgbaImage>(std::move(image));
}

void ResourceRegistry::Remove(std::string_view path) {
  engine::CheckMainThread();
  auto found = Entries().find(path);
  if (found != Entries().end()) Entries().erase(found);
}

void ResourceRegistry::Clear() { Entries().clear(); }

std::shared_ptr<const velmora::engine::ObjectTemplate> ResourceRegistry::FindTemplate(
    std::string_view path) {
  engine::CheckMainThread();
  auto found = Entries().find(path);
  if (found == Entries().end()) return nullptr;
  auto* entry = std::get_if<std::shared_ptr<const velmora::engine::ObjectTemplate>>(&found->second);
  return entry != nullptr ? *entry : nullptr;
}

std::shared_ptr<const backend::RgbaImage> ResourceRegistry::FindImage(std::string_view path) {
  engine::CheckMainThread();
  auto found = Entries().find(path);
  if (found == Entries().end()) return nullptr;
  auto* entry = std::get_if<std::shared_ptr<const backend::RgbaImage>>(&found->second);
  return entry != nullptr ? *entry : nullptr;
}

}  // namespace velmora::core
