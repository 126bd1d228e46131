#include "server/FileAnswer.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "server/ByteRange.h"
#include "server/ContentTypeTable.h"
#include "server/EntityTag.h"
#include "server/HttpContext.h"

namespace velmora::server {

void FileAnswer::Answer(int fd, const struct stat& info, std::string_view name,
                        HttpContext& context) {
  const auto size = static_cast<std::uint64_t>(info.st_size);
  context.date = CurrentDate();
  context.lastModified = LastModified(info.st_mtim.tv_sec);
  std::array<char, 64> tag{};
  context.SetEntityTag(EntityTag::Of(info, tag));
  context.fileSize = size;
  context.contentType = ContentTypeTable::Lookup(ContentTypeTable::ExtensionOf(name));
  const bool readOnly = context.method == "GET" || context.method == "HEAD";
  if (readOnly && IsNotModified(info, context)) {
    context.status = 304;
    ::close(fd);
    return;
  }
  context.status = 200;
  context.file = fd;
  context.contentLength = size;
  // A range of another version than the client has is no use to it: an
  // If-Range that is not this file's date gets the whole file.
  if (!readOnly || context.range.empty() ||
      (!context.ifRange.empty() && context.ifRange != context.lastModified.Text() &&
       context.ifRange != context.EntityTag()))
    return;
  ApplyRange(fd, size, context);
}

bool FileAnswer::IsNotModified(const struct stat& info, const HttpContext& context) {
  // The tags, when the client has one, decide alone: a date of whole seconds
  // cannot tell a file replaced within the second its copy was taken.
  if (!context.ifNoneMatch.empty())
    return EntityTag::AnyMatches(context.ifNoneMatch, context.EntityTag());
  if (context.ifModifiedSince.empty()) return false;
  const std::optional<std::time_t> since = HttpDate::Parse(context.ifModifiedSince);
  return since && info.st_mtim.tv_sec <= *since;
}

void FileAnswer::ApplyRange(int fd, std::uint64_t size, HttpContext& context) {
  const ByteRange range = ByteRange::Parse(context.range, size);
  if (range.kind == ByteRange::Kind::Part) {
    context.status = 206;
    context.bodyOffset = range.first;
    context.contentLength = range.length;
  } else if (range.kind == ByteRange::Kind::Unsatisfiable) {
    context.status = 416;
    context.file = -1;
    context.contentLength = 0;
    ::close(fd);
  }
}

const HttpDate& FileAnswer::LastModified(std::time_t modified) {
  // Requests come in runs for the same few files: the text of the last
  // modification time seen is kept rather than formatted anew.
  if (modified != modifiedSecond_) {
    modifiedSecond_ = modified;
    modified_ = HttpDate(modified);
  }
  return modified_;
}

const HttpDate& FileAnswer::CurrentDate() {
  const std::time_t now = std::time(nullptr);
  if (now != dateSecond_) {
    dateSecond_ = now;
    date_ = HttpDate(now);
  }
  return date_;
}

}  // namespace velmora::server
