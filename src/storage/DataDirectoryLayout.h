#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::storage {

// Every file and folder the shell keeps in its data directory, by name: what
// it is, whether a page may ever be served it, its mode, and which of the
// shell's guards refuse the name today. The names are part of the stored
// files' contract and never change; each class that makes or guards one of
// them reads it here.
//
// The guards (Reader) do not all refuse every name that is never served;
// each keeps the set it has always had (NamesRefusedBy), and a name that is
// private but served by some reader is a known gap, not an accident.
//
// Working entries are hidden names beside their target, "." + target + a
// mark: AtomicFile's temporary files (".tmp-" and 12 hexadecimal digits),
// the game installer's ".staging" and ".previous" folders.
//
// Constant data and pure functions: any thread.
class DataDirectoryLayout {
 public:
  DataDirectoryLayout() = delete;

  enum class Kind { File, Folder, Socket, Pattern };
  // OwnerOnly: 0600 for a file or socket, 0700 for a folder, from the moment
  // it has its name. Default: as the process's umask leaves a new entry; the
  // run and demo commands set it to 077, so that is owner-only too.
  enum class Mode { Default, OwnerOnly };

  // The shell's guards that refuse names of the data directory.
  enum class Reader {
    Server,           // the local server's own refusal: the session and temporary files
    DesktopServer,    // the names the desktop adds to its server's refused names
    BundleInstaller,  // top-level names that make a web-bundle archive refused whole
    GameRequest,      // names a game type may not take (with every hidden name)
  };

  // A set of readers, as a constant.
  class Readers {
   public:
    constexpr Readers(std::initializer_list<Reader> readers) {
      for (Reader reader : readers) bits_ |= Bit(reader);
    }
    constexpr bool Has(Reader reader) const { return (bits_ & Bit(reader)) != 0; }

   private:
    static constexpr unsigned Bit(Reader reader) { return 1u << static_cast<unsigned>(reader); }
    unsigned bits_ = 0;
  };

  struct Entry {
    std::string_view name;  // at the top of the data directory; a pattern in <>
    Kind kind;
    bool served;  // content a page may be served; false: never meant for a page
    Mode mode;
    Readers refusedBy;
    std::string_view what;  // what it holds and who keeps it
    // Pattern: whether a top-level name is one of it.
    bool (*matches)(std::string_view name) = nullptr;
  };

  // --- the names ---
  static constexpr std::string_view kSession = "LOGGED_IN_DATA.json";
  static constexpr std::string_view kInstalledGames = "GameAndVersion.json";
  static constexpr std::string_view kBundleVersion = "HTML_VERSION.json";
  static constexpr std::string_view kBundleFolder = "build";
  static constexpr std::string_view kArchive = "build.zip";
  static constexpr std::string_view kPackage = "ApkDownload.apk";
  static constexpr std::string_view kBundleWork = ".bundle-update";
  static constexpr std::string_view kUpdateState = ".update-state";
  static constexpr std::string_view kLock = "shell.lock";
  static constexpr std::string_view kControlSocket = "control.sock";
  static constexpr std::string_view kServerPort = "server.port";
  static constexpr std::string_view kBrowserProfile = "browser-profile";
  // The diagnostic log a user can send: the current file and the one before.
  static constexpr std::string_view kLogFolder = "logs";
  static constexpr std::string_view kLogFile = "shell.log";
  static constexpr std::string_view kPreviousLogFile = "shell.log.1";
  static constexpr std::string_view kDemoConfig = "demo-config.js";
  static constexpr std::string_view kDemoBackend = "demo-backend";

  // --- inside kUpdateState ---
  // The installed web bundle's manifest (BundleManifest), written at every
  // installation; computed from the bundle on disk when missing or stale.
  static constexpr std::string_view kInstalledManifest = "installed-manifest.json";
  // Where a differential update assembles the new bundle before installing it.
  static constexpr std::string_view kDifferentialStaging = "differential";
  // The parts of cut-off downloads kept for their retry, "<slot>.part" beside
  // "<slot>.json" (URL, validator, total), one slot per kind of download.
  static constexpr std::string_view kPartialDownloads = "partial-downloads";
  static constexpr std::string_view kBundleDownloadSlot = "bundle";
  static constexpr std::string_view kPackageDownloadSlot = "package";
  static constexpr std::string_view kGameDownloadSlot = "game";
  // The bundle a swap replaced, one generation: its top-level entries under
  // kPreviousContent and its record (version, names, trial) in kPreviousRecord.
  static constexpr std::string_view kPreviousBundle = "previous-bundle";
  static constexpr std::string_view kPreviousContent = "content";
  static constexpr std::string_view kPreviousRecord = "bundle.json";
  // The bundle version and archive URL that failed their first load.
  static constexpr std::string_view kRejectedBundle = "rejected-bundle.json";

  // --- working entries ---
  static constexpr std::string_view kTemporaryMark = ".tmp-";
  static constexpr std::size_t kTemporaryDigits = 12;
  static constexpr std::string_view kStagingMark = ".staging";
  static constexpr std::string_view kPreviousMark = ".previous";

  static constexpr unsigned kOwnerOnlyFileMode = 0600;
  static constexpr unsigned kOwnerOnlyFolderMode = 0700;

  // Every entry, the fixed names first, then the patterns.
  static std::span<const Entry> Entries();

  // The working entry beside `target` marked `mark`: "." + target + mark.
  static std::string Beside(std::string_view target, std::string_view mark);
  // Whether `name` is hidden (starts with "."): a working entry or the
  // bundle's staging folder.
  static bool IsHidden(std::string_view name);
  // Whether `name` may be a temporary file of an atomic write: hidden, with
  // the temporary mark after its first character. Broader than AtomicFile's
  // own names, so that no form of one is ever served.
  static bool IsTemporaryFile(std::string_view name);

  // The fixed names `reader` refuses, in the order of Entries().
  static std::vector<std::string> NamesRefusedBy(Reader reader);
  // Whether `reader` refuses `name` (one top-level name): a fixed name it
  // refuses or one of its patterns.
  static bool Refuses(Reader reader, std::string_view name);
};

}  // namespace velmora::storage
