/*
 * Checks the table that maps file extensions to content types, and the helper that cuts the
 * extension from a path. The expected pairs are written out here in three lists: two that together
 * must equal the table's set of extensions, and a third of odd spellings and extensions that fall
 * back to a byte stream. The lookup test goes through all three lists and then compares the sets,
 * so an extension added to the table or removed from it fails until the lists follow.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "server/ContentTypeTable.h"

namespace velmora::server {
namespace {

// Both views point at string literals, which live as long as the program, so the lists can be
// constexpr and rows can be copied freely.
struct TypeCase {
  std::string_view extension;
  std::string_view contentType;
};

// The long-standing extensions, written out independently of the table.
constexpr TypeCase kKnown[] = {
    {".asf", "video/x-ms-asf"},
    {".asx", "video/x-ms-asf"},
    {".avi", "video/x-msvideo"},
    {".bin", "application/octet-stream"},
    {".deb", "application/octet-stream"},
    {".dll", "application/octet-stream"},
    {".dmg", "application/octet-stream"},
    {".eot", "application/octet-stream"},
    {".exe", "application/octet-stream"},
    {".img", "application/octet-stream"},
    {".iso", "application/octet-stream"},
    {".msi", "application/octet-stream"},
    {".msm", "application/octet-stream"},
    {".msp", "application/octet-stream"},
    {".cco", "application/x-cocoa"},
    {".crt", "application/x-x509-ca-cert"},
    {".der", "application/x-x509-ca-cert"},
    {".pem", "application/x-x509-ca-cert"},
    {".css", "text/css"},
    {".ear", "application/java-archive"},
    {".jar", "application/java-archive"},
    {".war", "application/java-archive"},
    {".flv", "video/x-flv"},
    {".gif", "image/gif"},
    {".hqx", "application/mac-binhex40"},
    {".htc", "text/x-component"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".shtml", "text/html"},
    {".ico", "image/x-icon"},
    {".jardiff", "application/x-java-archive-diff"},
    {".jng", "image/x-jng"},
    {".jnlp", "application/x-java-jnlp-file"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "application/x-javascript"},
    {".mml", "text/mathml"},
    {".mng", "video/x-mng"},
    {".mov", "video/quicktime"},
    {".mp3", "audio/mpeg"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".pdb", "application/x-pilot"},
    {".prc", "application/x-pilot"},
    {".pdf", "application/pdf"},
    {".pl", "application/x-perl"},
    {".pm", "application/x-perl"},
    {".png", "image/png"},
    {".ra", "audio/x-realaudio"},
    {".rar", "application/x-rar-compressed"},
    {".rpm", "application/x-redhat-package-manager"},
    {".rss", "text/xml"},
    {".xml", "text/xml"},
    {".run", "application/x-makeself"},
    {".sea", "application/x-sea"},
    {".sit", "application/x-stuffit"},
    {".swf", "application/x-shockwave-flash"},
    {".tcl", "application/x-tcl"},
    {".tk", "application/x-tcl"},
    {".txt", "text/plain; charset=utf-8"},
    {".wbmp", "image/vnd.wap.wbmp"},
    {".wmv", "video/x-ms-wmv"},
    {".xpi", "application/x-xpinstall"},
    {".zip", "application/zip"},
};

// Those the modern web needs: module scripts, WebAssembly, data, images,
// fonts, sound, video and 3D models as browsers require them.
constexpr TypeCase kModern[] = {
    {".mjs", "text/javascript"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ktx2", "image/ktx2"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogv", "video/ogg"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".flac", "audio/flac"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/ogg"},
    {".wav", "audio/wav"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".glb", "model/gltf-binary"},
    {".gltf", "model/gltf+json"},
};

// Mixed case, and extensions without an entry.
constexpr TypeCase kOthers[] = {
    {".PNG", "image/png"},
    {".Html", "text/html"},
    {".JS", "application/x-javascript"},
    {".JarDiff", "application/x-java-archive-diff"},
    {".WASM", "application/wasm"},
    {".Mjs", "text/javascript"},
    // Everything else is a byte stream.
    {".jsonx", "application/octet-stream"},
    {".svgz", "application/octet-stream"},
    {"", "application/octet-stream"},
    {".", "application/octet-stream"},
    {"png", "application/octet-stream"},  // the dot belongs to the key
    {".pngx", "application/octet-stream"},
    {".jsx", "application/octet-stream"},
    {".j", "application/octet-stream"},
};

// The sets are compared as well as the lookups because lookups alone could not reveal an extra
// entry: they ask only about extensions that are listed here.
TEST(ContentTypeTableTest, LooksUpEveryExtensionIgnoringCaseWithByteStreamOtherwise) {
  std::set<std::string> known;
  // The two lists of real entries are joined so that both get the same checks; the third list
  // stays out, since its spellings are not keys of the table.
  std::vector<TypeCase> all(std::begin(kKnown), std::end(kKnown));
  all.insert(all.end(), std::begin(kModern), std::end(kModern));
  for (const auto& c : all) {
    EXPECT_EQ(ContentTypeTable::Lookup(c.extension), c.contentType) << c.extension;
    std::string upper(c.extension);
    // toupper is undefined for negative values other than EOF, and plain char may be signed, hence
    // the cast to unsigned char first. The result turns ".woff2" into ".WOFF2", leaving the dot
    // and digits as they are.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ContentTypeTable::Lookup(upper), c.contentType) << upper;
    // Recorded in the spelling of the list, not in upper case, because the set is later compared
    // with the table's own keys exactly.
    known.insert(std::string(c.extension));
  }
  for (const auto& c : kOthers)
    EXPECT_EQ(ContentTypeTable::Lookup(c.extension), c.contentType) << "extension " << c.extension;

  // The table holds exactly the extensions above and nothing else; the
  // long-standing 64 are all still there.
  std::set<std::string> inTable;
  // Collected into a set so that the order of the table's entries does not matter to the
  // comparison.
  for (const auto& entry : ContentTypeTable::Entries())
    inTable.insert(std::string(entry.extension));
  // Guards the list itself: dropping a row here together with its table entry would otherwise
  // leave the two sets equal.
  EXPECT_EQ(std::size(kKnown), 64u);
  EXPECT_EQ(inTable, known);
}

// The extension is returned with its dot and in the case it was written, which suits the lookup:
// its keys include the dot and it ignores case.
TEST(ContentTypeTableTest, ExtensionIsTakenFromTheLastDotOfTheLastSegment) {
  EXPECT_EQ(ContentTypeTable::ExtensionOf("build/index.html"), ".html");
  EXPECT_EQ(ContentTypeTable::ExtensionOf("a.min.JS"), ".JS");
  // The dot belongs to a folder name, so the file has no extension; searching the whole path would
  // give ".v2/readme".
  EXPECT_EQ(ContentTypeTable::ExtensionOf("dir.v2/readme"), "");
  EXPECT_EQ(ContentTypeTable::ExtensionOf("noext"), "");
  // A final dot gives "." rather than an empty text; the lookup treats both as a byte stream.
  EXPECT_EQ(ContentTypeTable::ExtensionOf("trailing."), ".");
}

}  // namespace
}  // namespace velmora::server
