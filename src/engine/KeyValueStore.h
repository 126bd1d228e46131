#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::engine {

// The app's small key/value preference store. The shell only ever clears it.
class KeyValueStore {
 public:
  void Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }
  std::optional<std::string> Get(std::string_view key) const;
  bool Has(std::string_view key) const { return values_.find(key) != values_.end(); }
  void Remove(std::string_view key);
  void Clear() { values_.clear(); }
  size_t Size() const { return values_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace velmora::engine
