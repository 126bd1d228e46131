/*
 * Maps a file name to a content type in two steps: ExtensionOf cuts the extension out of the name,
 * and Lookup finds it in kEntries by binary search. The table's order, the compile-time check on
 * it and the search all rest on the same CompareIgnoringCase, so a change to how it orders text
 * also changes which table order is valid. Nothing here changes state, and a name without a known
 * extension ends at the default type.
 */
#include "server/ContentTypeTable.h"

#include <algorithm>

#include "text/Ascii.h"

namespace velmora::server {

namespace {

// Negative, zero or positive like strcmp, ignoring ASCII case.
constexpr int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = text::Ascii::ToLower(a[i]);
    const char y = text::Ascii::ToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common part is equal the shorter text sorts first, so ".htm" comes before ".html" and
  // ".woff" before ".woff2".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The long-standing 64 entries and those the modern web needs (modules,
// WebAssembly, JSON, SVG, fonts, current image, audio and video formats, 3D
// models), sorted by extension (all lower case) so that a lookup is a binary search.
constexpr std::array<ContentTypeTable::Entry, ContentTypeTable::kEntryCount> kEntries{{
    {".aac", "audio/aac"},
    {".asf", "video/x-ms-asf"},
    {".asx", "video/x-ms-asf"},
    {".avi", "video/x-msvideo"},
    {".avif", "image/avif"},
    {".bin", "application/octet-stream"},
    {".cco", "application/x-cocoa"},
    {".crt", "application/x-x509-ca-cert"},
    {".css", "text/css"},
    {".deb", "application/octet-stream"},
    {".der", "application/x-x509-ca-cert"},
    {".dll", "application/octet-stream"},
    {".dmg", "application/octet-stream"},
    {".ear", "application/java-archive"},
    {".eot", "application/octet-stream"},
    {".exe", "application/octet-stream"},
    {".flac", "audio/flac"},
    {".flv", "video/x-flv"},
    {".gif", "image/gif"},
    {".glb", "model/gltf-binary"},
    {".gltf", "model/gltf+json"},
    {".hqx", "application/mac-binhex40"},
    {".htc", "text/x-component"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".ico", "image/x-icon"},
    {".img", "application/octet-stream"},
    {".iso", "application/octet-stream"},
    {".jar", "application/java-archive"},
    {".jardiff", "application/x-java-archive-diff"},
    {".jng", "image/x-jng"},
    {".jnlp", "application/x-java-jnlp-file"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "application/x-javascript"},
    {".json", "application/json"},
    {".ktx2", "image/ktx2"},
    {".m4a", "audio/mp4"},
    {".m4v", "video/mp4"},
    {".map", "application/json"},
    {".mjs", "text/javascript"},
    {".mml", "text/mathml"},
    {".mng", "video/x-mng"},
    {".mov", "video/quicktime"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".msi", "application/octet-stream"},
    {".msm", "application/octet-stream"},
    {".msp", "application/octet-stream"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/ogg"},
    {".otf", "font/otf"},
    {".pdb", "application/x-pilot"},
    {".pdf", "application/pdf"},
    {".pem", "application/x-x509-ca-cert"},
    {".pl", "application/x-perl"},
    {".pm", "application/x-perl"},
    {".png", "image/png"},
    {".prc", "application/x-pilot"},
    {".ra", "audio/x-realaudio"},
    {".rar", "application/x-rar-compressed"},
    {".rpm", "application/x-redhat-package-manager"},
    {".rss", "text/xml"},
    {".run", "application/x-makeself"},
    {".sea", "application/x-sea"},
    {".shtml", "text/html"},
    {".sit", "application/x-stuffit"},
    {".svg", "image/svg+xml"},
    {".swf", "application/x-shockwave-flash"},
    {".tcl", "application/x-tcl"},
    {".tk", "application/x-tcl"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".war", "application/java-archive"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".wbmp", "image/vnd.wap.wbmp"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".wmv", "video/x-ms-wmv"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml"},
    {".xpi", "application/x-xpinstall"},
    {".zip", "application/zip"},
}};

// Also guards kEntryCount: a count above the number of rows leaves empty extensions at the end,
// which sort before ".zip" and make this false; a count below it does not compile.
constexpr bool IsSortedAndDistinct() {
  for (std::size_t i = 1; i < kEntries.size(); ++i) {
    // Using >= rather than > also rejects duplicates, including two spellings that differ only in
    // case; a lookup would find just the first.
    if (CompareIgnoringCase(kEntries[i - 1].extension, kEntries[i].extension) >= 0) return false;
  }
  return true;
}
static_assert(IsSortedAndDistinct(), "the binary search needs sorted, distinct extensions");

}  // namespace

std::string_view ContentTypeTable::Lookup(std::string_view extension) {
  // Finds the first entry not less than the extension, which need not be a match: ".foo" lands on
  // ".gif" and an empty extension on ".aac".
  const auto it = std::lower_bound(kEntries.begin(), kEntries.end(), extension,
                                   [](const Entry& e, std::string_view key) {
                                     return CompareIgnoringCase(e.extension, key) < 0;
                                   });
  // The end test comes first because an extension such as ".zzz" sorts after the whole table and
  // leaves nothing to dereference; the equality test then sends near misses to the default.
  if (it != kEntries.end() && CompareIgnoringCase(it->extension, extension) == 0)
    return it->contentType;
  return kDefaultContentType;
}

std::string_view ContentTypeTable::ExtensionOf(std::string_view fileName) {
  // Without this cut a dot in a folder name would count: "v1.2/readme" would yield ".2/readme"
  // instead of nothing.
  const std::size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.find_last_of('.');
  // The last dot decides, so "a.tar.gz" gives ".gz"; a trailing dot gives just ".", which Lookup
  // does not know. The result is a view into the caller's text and lives no longer than that.
  return dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot);
}

const std::array<ContentTypeTable::Entry, ContentTypeTable::kEntryCount>&
ContentTypeTable::Entries() {
  return kEntries;
}

}  // namespace velmora::server
