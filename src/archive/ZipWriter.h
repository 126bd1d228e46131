#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <string>

struct zip;
struct zip_source;

namespace velmora::archive {

// Writes a ZIP archive with libzip, in memory or to a file. Entries appear
// in the order they are added, which is their central-directory order.
// Every entry carries the same modification time (EntryTime), so the same
// entries make the same bytes whenever and in whichever time zone they are
// written. Names are UTF-8 and written as given. Errors
// throw std::runtime_error with libzip's message. One object on one thread.
class ZipWriter {
 public:
  enum class Method {
    Deflate,        // deflated, but stored where a small entry would grow
    DeflateAlways,  // deflated even where it grows
    Store,          // as given, so the content appears verbatim in the archive
  };

  // The time every entry carries: 2000-01-01 12:00:00 local time, so its
  // date and time fields never depend on the zone.
  static std::time_t EntryTime();
  // Whether this libzip can encrypt entries.
  static bool CanEncrypt();

  // An archive in memory: Finish returns its bytes.
  ZipWriter();
  // An archive written to `path` when Finish succeeds (replacing any file
  // there in one step); nothing is written otherwise.
  explicit ZipWriter(const std::filesystem::path& path);
  // Discards an archive not finished.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A folder entry. A name that ends in "/" or "\" is written as given
  // (archives made elsewhere use both); "/" is added to any other.
  void AddFolder(const std::string& name);
  // A file entry holding `content` (kept until Finish).
  void AddFile(const std::string& name, std::string content, Method method = Method::Deflate);
  // A deflated file entry encrypted (AES-256) with `password`, which a
  // reader without it must refuse.
  void AddEncryptedFile(const std::string& name, std::string content, const std::string& password);

  // Writes the archive: its bytes for one in memory, "" for one written to
  // a file. No entry can be added after.
  std::string Finish();

 private:
  // Adds `content` as `name` with the entry time; its index.
  std::uint64_t AddContent(const std::string& name, std::string content);
  // Adds `source` (freed on failure) as `name` with the entry time; its index.
  std::uint64_t Add(const std::string& name, zip_source* source);
  // Throws the failure to add `name` with libzip's message.
  [[noreturn]] void Fail(const std::string& name);
  std::string ReadBack();

  std::time_t time_ = EntryTime();
  zip* archive_ = nullptr;
  zip_source* memory_ = nullptr;  // kept past the close, when in memory
  std::deque<std::string> contents_;
};

}  // namespace velmora::archive
