// What a download reads about resuming: the answer's header lines and the
// record kept beside a cut-off part. Any header text gives a validator on one
// line and, when it parses, a range that lies inside its total; any record
// either resumes from a part it fits or removes the part, and never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "FuzzScratch.h"
#include "QuietLog.h"
#include "backend/PartialDownload.h"
#include "net/ContentLengthHeaders.h"
#include "net/ResumeHeaders.h"

namespace {

using namespace velmora;

void ReadHeaders(std::string_view text) {
  net::ResumeHeaders resume;
  net::ContentLengthHeaders lengths;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line =
        text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    resume.Read(line);
    lengths.Read(line);
    text.remove_prefix(line.size());
  }
  if (resume.Validator().find('\n') != std::string::npos) std::abort();
  if (const auto& range = resume.ContentRange()) {
    if (range->last < range->first) std::abort();
    if (range->total && *range->total <= range->last) std::abort();
  }
}

void ReadRecord(const std::filesystem::path& folder, std::string_view text) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "bundle.part", std::ios::binary | std::ios::trunc) << "0123456789";
  std::ofstream(folder / "bundle.json", std::ios::binary | std::ios::trunc) << text;
  backend::PartialDownload partial(folder, "bundle");
  const auto options = partial.ResumeFor("http://127.0.0.1:1/build.zip");
  if (options.Resumes()) {
    if (options.resumeFrom != 10 || *options.resumeTotal <= 10) std::abort();
    if (options.validator.find_first_of("\r\n") != std::string::npos) std::abort();
  } else if (std::filesystem::exists(partial.Part())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::QuietLog::Install();
  static velmora::fuzz::FuzzScratch scratch("velmora-download-headers-fuzz");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadHeaders(text);
  ReadRecord(scratch.Work() / "parts", text);
  return 0;
}
