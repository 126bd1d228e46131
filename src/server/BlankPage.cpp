/*
 * Recognises one exact path and describes an empty 200 HTML response with no file behind it.
 */
#include "server/BlankPage.h"

#include "server/HttpContext.h"

namespace velmora::server {

bool BlankPage::Answer(std::string_view path, HttpContext& context) {
  if (path != kPath) return false;
  context.status = 200;
  context.contentType = "text/html; charset=utf-8";
  context.contentLength = 0;
  context.file = -1;
  return true;
}

}  // namespace velmora::server
