#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/Result.h"

namespace velmora::net {

// How a download ended.
struct DownloadResult {
  // Ok when the transfer ended without error with a 200 answer, or the 206
  // of a resume it asked for (the body may still be empty), and the file
  // matched the expected SHA-256 when one was given. Otherwise the message
  // is curl's ("network"), the file's ("disk", also "not enough free space:
  // N MB needed"), the answer's ("server": a status, lengths or a range the
  // client does not take, or a file that does not match its hash) or the
  // client's own ("client").
  engine::Result outcome;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  long status = 0;  // of the last answer; 0 when none arrived
  // The whole file's SHA-256 in lowercase hex, once a body ended well.
  std::string sha256;
  // The answer's validator (a strong ETag, else Last-Modified), or "".
  std::string validator;
  // Bytes of the file kept from before, when a resume was taken; 0 otherwise.
  std::uint64_t resumedFrom = 0;
  // A failure that left the file holding the first `received` of `announced`
  // bytes of the answer `validator` names: a retry may ask for the rest.
  bool resumable = false;
  // The server did not take up the resume asked for (a 416 or another
  // range): the file must be fetched from byte 0.
  bool resumeRefused = false;
};

}  // namespace velmora::net
