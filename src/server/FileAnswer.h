#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string_view>

#include "server/HttpDate.h"

namespace velmora::server {

class HttpContext;

// The answer for an opened plain file, as browsers expect it: 200 with the
// whole file; 304 when a GET or HEAD carries an If-Modified-Since the file
// is not newer than; for a GET or HEAD with one byte range, 206 with those
// bytes or 416 when the range lies beyond the file, unless an If-Range names
// another date than the file's (then the whole file). Every answer carries
// the date; the content type follows the name's extension.
//
// Threads: the server's thread only (it keeps the date of the current second
// and the text of the last modification time it formatted).
class FileAnswer {
 public:
  // Fills the response part of `context` for the file `fd` with status
  // `info`, served as `name`; the context takes the file over, or it is
  // closed here when the answer has no body.
  void Answer(int fd, const struct stat& info, std::string_view name, HttpContext& context);

 private:
  // Applies the request's range to a 200 answer.
  static void ApplyRange(int fd, std::uint64_t size, HttpContext& context);
  // Whether the client's copy is this version of the file (a GET's or HEAD's revalidation).
  static bool IsNotModified(const struct stat& info, const HttpContext& context);
  const HttpDate& CurrentDate();
  const HttpDate& LastModified(std::time_t modified);

  std::time_t dateSecond_ = -1;
  HttpDate date_;
  // The last modification time formatted last, and its text.
  std::optional<std::time_t> modifiedSecond_;
  HttpDate modified_;
};

}  // namespace velmora::server
