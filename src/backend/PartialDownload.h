#pragma once

#include <filesystem>
#include <string>

#include "net/DownloadOptions.h"
#include "net/DownloadResult.h"

namespace velmora::backend {

// The part of a download kept between attempts, so that a retry of the same
// URL asks only for the rest. One slot per kind of download in a folder of
// its own: "<slot>.part" holds the bytes, "<slot>.json" the URL, validator
// and total size they belong to. A part without a record that fits it, or
// kept for another URL, is never resumed from and is removed. The record is
// replaced atomically. Main thread.
class PartialDownload {
 public:
  PartialDownload(std::filesystem::path folder, std::string slot);

  // Where the download's body goes.
  std::filesystem::path Part() const;
  // How a download of `url` goes on from the kept part: a resume when the
  // record names `url` with a validator and the part holds fewer bytes than
  // the total; otherwise whatever is kept is removed and it starts from 0.
  // Creates the folder (owner-only) when missing.
  net::DownloadOptions ResumeFor(const std::string& url);
  // After a failed attempt of `url`: keeps the part and its record when
  // `result` says a retry may continue it, otherwise removes both.
  void Keep(const std::string& url, const net::DownloadResult& result);
  // Removes the part and its record.
  void Discard();

 private:
  std::filesystem::path Record() const;

  std::filesystem::path folder_;
  std::string slot_;
};

}  // namespace velmora::backend
