/*
 * Keeps one constant table of the names in the data directory and answers from it which guard
 * turns which name away. A row pairs a name with a set of readers; a fixed name is compared whole,
 * while a pattern row brings its own matching function. A caller can take a reader's fixed names
 * as a list or ask about a single name, and both walk the same table, so a new fixed row reaches
 * both without further code. The remaining helpers build the hidden working names and recognise
 * them again.
 */
#include "storage/DataDirectoryLayout.h"

namespace velmora::storage {

namespace {

using Entry = DataDirectoryLayout::Entry;
using Kind = DataDirectoryLayout::Kind;
using Mode = DataDirectoryLayout::Mode;
using Reader = DataDirectoryLayout::Reader;
using Layout = DataDirectoryLayout;

// Each reader becomes one bit in a row's set, by its position in the enum: {kBundleInstaller,
// kGameRequest} is 4 | 8 = 12.
constexpr Reader kServer = Reader::Server;
constexpr Reader kDesktopServer = Reader::DesktopServer;
constexpr Reader kBundleInstaller = Reader::BundleInstaller;
constexpr Reader kGameRequest = Reader::GameRequest;

// One row a name: name, kind, served, mode, refused by, what it is.
// clang-format off
constexpr Entry kEntries[] = {
    {Layout::kSession, Kind::File, false, Mode::OwnerOnly, {kServer, kBundleInstaller, kGameRequest},
     "the session as the page posted it (PreferenceStore)"},
    {Layout::kInstalledGames, Kind::File, false, Mode::Default, {kBundleInstaller, kGameRequest},
     "the installed games (PreferenceStore)"},
    {Layout::kBundleVersion, Kind::File, false, Mode::Default, {kBundleInstaller, kGameRequest},
     "the unpacked web bundle's version (PreferenceStore)"},
    {Layout::kBundleFolder, Kind::Folder, true, Mode::Default, {kGameRequest},
     "the unpacked web bundle (BundleInstaller)"},
    {Layout::kArchive, Kind::File, false, Mode::Default, {kBundleInstaller, kGameRequest},
     "the last downloaded web-bundle or game archive (SplashScript, PageHost)"},
    {Layout::kPackage, Kind::File, false, Mode::Default, {kBundleInstaller, kGameRequest},
     "the downloaded application package (VersionUpdater)"},
    {Layout::kBundleWork, Kind::Folder, false, Mode::Default, {kBundleInstaller, kGameRequest},
     "the web bundle's staging while it is installed (BundleInstaller)"},
    {Layout::kUpdateState, Kind::Folder, false, Mode::OwnerOnly, {kDesktopServer, kBundleInstaller, kGameRequest},
     "what updates keep between runs: partial downloads, the previous bundle, manifests, rejected versions"},
    {Layout::kLock, Kind::File, false, Mode::OwnerOnly, {kDesktopServer, kBundleInstaller, kGameRequest},
     "one shell per data directory: the holder's process id (DataDirectory)"},
    {Layout::kControlSocket, Kind::Socket, false, Mode::OwnerOnly, {kDesktopServer, kBundleInstaller, kGameRequest},
     "where open-link hands a deep link over (DeepLinkSocket)"},
    {Layout::kServerPort, Kind::File, false, Mode::OwnerOnly, {kDesktopServer, kBundleInstaller, kGameRequest},
     "the local server's port of the last run (ServerPortFile)"},
    {Layout::kBrowserProfile, Kind::Folder, false, Mode::Default, {kDesktopServer, kBundleInstaller, kGameRequest},
     "the web view's browser profile, made by the browser (ShellScenes)"},
    {Layout::kLogFolder, Kind::Folder, false, Mode::OwnerOnly, {kDesktopServer, kBundleInstaller, kGameRequest},
     "the diagnostic log, shell.log and the older shell.log.1, each capped (ShellLogFile)"},
    {Layout::kDemoConfig, Kind::File, true, Mode::Default, {kBundleInstaller, kGameRequest},
     "the demo pages' settings (DemoCommand)"},
    {Layout::kDemoBackend, Kind::Folder, false, Mode::Default, {kBundleInstaller, kGameRequest},
     "the demo backend's versions (DemoCommand)"},
    {"<game type>/<version>", Kind::Pattern, true, Mode::Default, {},
     "an installed game (GamePackageInstaller)"},
    {"<game type>/.<version>.staging, .previous", Kind::Pattern, false, Mode::Default, {},
     "a game while it is installed (GamePackageInstaller)"},
    {".<name>.tmp-<12 hexadecimal digits>", Kind::Pattern, false, Mode::Default, {kServer, kBundleInstaller, kGameRequest},
     "an atomic write of <name> under way or cut short, in the target's mode (AtomicFile)",
     Layout::IsTemporaryFile},
    {".<name>", Kind::Pattern, false, Mode::Default, {kBundleInstaller, kGameRequest},
     "a working entry: hidden names are the shell's", Layout::IsHidden},
};
// clang-format on

}  // namespace

// The span views a constant with static storage, so it and the names in it stay valid for the
// whole run.
std::span<const Entry> DataDirectoryLayout::Entries() { return kEntries; }

// For the target "server.port" and the mark ".tmp-" this gives ".server.port.tmp-", to which
// AtomicFile adds its random digits. The leading dot is what lets IsHidden recognise the result.
std::string DataDirectoryLayout::Beside(std::string_view target, std::string_view mark) {
  std::string name = ".";
  name.append(target);
  name.append(mark);
  return name;
}

bool DataDirectoryLayout::IsHidden(std::string_view name) { return name.starts_with('.'); }

bool DataDirectoryLayout::IsTemporaryFile(std::string_view name) {
  // The search starts at index 1, so the mark must follow the leading dot: ".a.tmp-0" matches,
  // ".tmp-0" does not. The digits after the mark are not checked.
  return name.size() > 1 && IsHidden(name) &&
         name.find(kTemporaryMark, 1) != std::string_view::npos;
}

// Patterns are left out because their names are descriptions, not real names. For Reader::Server
// the list holds just the session file; its refusal of temporary files shows only through Refuses.
std::vector<std::string> DataDirectoryLayout::NamesRefusedBy(Reader reader) {
  std::vector<std::string> names;
  for (const Entry& entry : Entries()) {
    if (entry.kind != Kind::Pattern && entry.refusedBy.Has(reader)) names.emplace_back(entry.name);
  }
  return names;
}

bool DataDirectoryLayout::Refuses(Reader reader, std::string_view name) {
  for (const Entry& entry : Entries()) {
    // This test must come before the match: the game patterns have no matching function, and their
    // empty reader sets keep the null pointer from being called. A pattern row that names a reader
    // therefore has to supply one.
    if (!entry.refusedBy.Has(reader)) continue;
    // The rows are alternatives, so their order does not change the answer: for GameRequest,
    // ".bundle-update" is refused by its own row and ".other" by the hidden-name pattern.
    if (entry.kind == Kind::Pattern ? entry.matches(name) : entry.name == name) return true;
  }
  return false;
}

}  // namespace velmora::storage
