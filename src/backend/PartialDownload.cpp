/*
 * Lets a broken-off download go on where it stopped, from a part file and the JSON record beside
 * it. ResumeFor comes before an attempt and offers an offset only when part, record and URL agree;
 * Keep comes after a failed one and writes the record. When either finds nothing to continue,
 * Discard clears both files.
 */
#include "backend/PartialDownload.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "engine/Log.h"

namespace velmora::backend {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUrl = "url";
constexpr const char* kValidator = "validator";
constexpr const char* kTotal = "total";

// Creates `folder` and a missing parent, each owner-only: what is kept there
// is never anyone else's to read.
void CreateOwnerOnly(const fs::path& folder) {
  std::error_code ec;
  // Parent first, since create_directory makes one level only. It returns true only for a folder
  // it made, so an existing folder keeps its permissions.
  for (const fs::path& level : {folder.parent_path(), folder}) {
    if (level.empty()) continue;
    if (fs::create_directory(level, ec)) fs::permissions(level, fs::perms::owner_all, ec);
  }
}

nlohmann::json ReadRecord(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad text gives a discarded value, which is not an object and so is
  // returned as null.
  nlohmann::json record = nlohmann::json::parse(text.str(), nullptr, false);
  return record.is_object() ? record : nlohmann::json();
}

}  // namespace

PartialDownload::PartialDownload(fs::path folder, std::string slot)
    : folder_(std::move(folder)), slot_(std::move(slot)) {}

fs::path PartialDownload::Part() const { return folder_ / (slot_ + ".part"); }

fs::path PartialDownload::Record() const { return folder_ / (slot_ + ".json"); }

net::DownloadOptions PartialDownload::ResumeFor(const std::string& url) {
  CreateOwnerOnly(folder_);
  net::DownloadOptions options;
  std::error_code ec;
  const auto size = fs::file_size(Part(), ec);
  try {
    // On a null record value() throws a type_error, so a missing or unreadable record ends in the
    // catch and then Discard.
    const nlohmann::json record = ReadRecord(Record());
    const std::string validator = record.value(kValidator, "");
    // A validator goes out as a header line: one with a line break is not one.
    const bool oneLine = validator.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    // With 600 bytes kept of 1000 this resumes at 600; with all 1000 kept it starts over. ec is
    // tested first because size means nothing after a failed file_size.
    if (!ec && size > 0 && record.value(kUrl, "") == url &&
        record.value(kTotal, std::uint64_t{0}) > size && !validator.empty() && oneLine) {
      options.resumeFrom = size;
      options.validator = validator;
      options.resumeTotal = record.value(kTotal, std::uint64_t{0});
      return options;
    }
  } catch (const nlohmann::json::exception&) {
    // A record of another shape names nothing to resume.
  }
  Discard();
  return {};
}

void PartialDownload::Keep(const std::string& url, const net::DownloadResult& result) {
  if (!result.resumable || !result.announced) {
    Discard();
    return;
  }
  const nlohmann::json record = {
      {kUrl, url}, {kValidator, result.validator}, {kTotal, *result.announced}};
  const fs::path temporary = folder_ / ("." + slot_ + ".json.tmp");
  {
    // The inner block closes the stream before the rename puts the finished file in place of the
    // old record.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << record.dump();
    if (!out.flush()) {
      engine::Log::Warning("The kept part of a download could not be recorded: " +
                           temporary.string());
      Discard();
      return;
    }
  }
  std::error_code ec;
  fs::rename(temporary, Record(), ec);
  if (ec) {
    fs::remove(temporary, ec);
    Discard();
  }
}

void PartialDownload::Discard() {
  std::error_code ec;
  fs::remove(Record(), ec);
  fs::remove(Part(), ec);
}

}  // namespace velmora::backend
