/*
 * Builds the transfer benchmark's inputs from fixed seeds: a ZIP laid out like a bundle of games,
 * and a flat file of random bytes. For the archive, the vocabulary and all sizes are drawn first,
 * then each size is assigned to a folder, and contents are generated only while the folders are
 * written. One generator runs through all these steps, so adding, dropping or reordering a single
 * draw changes everything after it. Both entry points report errors on stderr and return 1.
 */
#include "TransferInputs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive/ZipExtractor.h"
#include "archive/ZipWriter.h"
#include "backend/FileDownload.h"
#include "engine/Runtime.h"

namespace velmora::bench {

namespace {

// --- deterministic content ---

class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64
    // Only this addition changes the state; the mixing below works on the copy, so the sequence
    // cannot fall into a short cycle.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // The top 53 bits fit a double exactly, so the result lies in [0, 1) and never rounds up to 1.
  // TextMaker::Append relies on that to stay inside its word list.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // n must not be zero.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

 private:
  std::uint64_t state_;
};

void FillRandom(std::uint8_t* out, size_t size, Prng& prng) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t v = prng.Next();
    std::memcpy(out + i, &v, 8);
  }
  // Drawn even when no tail is left: 16 bytes take three draws, not two. Skipping it would shift
  // all later output.
  const std::uint64_t v = prng.Next();
  std::memcpy(out + i, &v, size - i);
}

// Source-like text: a skewed vocabulary of invented words with code-ish
// punctuation, numbers and indentation, so deflate gains what it gains on
// scripts and markup.
class TextMaker {
 public:
  // Builds 3000 words of one to four syllables, repeats allowed. The generator is kept by
  // reference, so it must outlive this object, and Append goes on drawing from it.
  explicit TextMaker(Prng& prng) : prng_(prng) {
    static const char* const kSyllables[] = {
        "ka", "lo",  "mi",  "tor", "ven", "sel", "ra", "qui", "zen", "po",  "da",  "fi",
        "nu", "mar", "te",  "sol", "vi",  "gar", "be", "shu", "ol",  "in",  "ex",  "pre",
        "on", "set", "get", "max", "min", "val", "id", "row", "col", "map", "key", "box"};
    constexpr size_t kCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
    for (int w = 0; w < 3000; ++w) {
      std::string word;
      const int parts = 1 + static_cast<int>(prng_.Below(4));
      for (int p = 0; p < parts; ++p) word += kSyllables[prng_.Below(kCount)];
      words_.push_back(std::move(word));
    }
  }

  // Adds exactly `bytes` characters to whatever `out` already holds.
  void Append(std::string& out, size_t bytes) {
    static const char* const kJoins[] = {" ",   " ",  " ",  ".",  "(", ")",
                                         " = ", ", ", ": ", "\"", ";"};
    constexpr size_t kJoinCount = sizeof(kJoins) / sizeof(kJoins[0]);
    const size_t end = out.size() + bytes;
    int lineTokens = 0;
    while (out.size() < end) {
      const double u = prng_.Unit();
      if (prng_.Below(12) == 0) {
        out += std::to_string(prng_.Below(100000));
      } else {
        // Cubing favours the front of the list: u = 0.5 gives 0.125 * 3000 = index 375, so half of
        // all picks come from the first 375 words.
        out += words_[static_cast<size_t>(u * u * u * static_cast<double>(words_.size()))];
      }
      // The limit, 4 to 13, is redrawn for every token, so a line holds between 5 and 14 tokens.
      if (++lineTokens > 4 + static_cast<int>(prng_.Below(10))) {
        out += ";\n";
        out.append(2 * prng_.Below(5), ' ');
        lineTokens = 0;
      } else {
        out += kJoins[prng_.Below(kJoinCount)];
      }
    }
    // The last token usually runs past the end; cut it to the exact size.
    out.resize(end);
  }

 private:
  Prng& prng_;
  std::vector<std::string> words_;
};

// Log-uniform sizes in [low, high], scaled so they add up to `total`.
std::vector<size_t> Sizes(Prng& prng, int count, double low, double high, double total) {
  std::vector<double> raw;
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    // Equal ratios are equally likely: from 300 to 300,000, a draw of 0.5 gives about 9,487, far
    // below the arithmetic middle.
    raw.push_back(low * std::pow(high / low, prng.Unit()));
    sum += raw.back();
  }
  std::vector<size_t> sizes;
  // Scaling can push a size outside [low, high]. Rounding down leaves the sum slightly under
  // `total`, and no file is smaller than one byte.
  for (double r : raw) sizes.push_back(std::max<size_t>(1, static_cast<size_t>(r * total / sum)));
  return sizes;
}

// One folder of the generated bundle and the files it gets.
struct BundleFolder {
  std::string name;
  bool text;
  bool stored;
  std::vector<std::pair<std::string, size_t>> files;
};

// A game bundle's shape: per game a scripts, an images and a sounds folder;
// shared folders at the top. Text goes to script-like folders, incompressible
// data (images, sounds) to the others; sounds are stored, the rest deflated,
// as packers commonly do.
std::vector<BundleFolder> LayOut(Prng& prng, const std::vector<size_t>& textSizes,
                                 const std::vector<size_t>& binarySizes) {
  std::vector<BundleFolder> folders = {
      {"lib/", true, false, {}}, {"locales/", true, false, {}}, {"assets/ui/", false, false, {}}};
  constexpr int kGames = 40;
  for (int g = 0; g < kGames; ++g) {
    const std::string game = "games/game-" + std::to_string(100 + g) + "/";
    folders.push_back({game + "js/", true, false, {}});
    folders.push_back({game + "img/", false, false, {}});
    folders.push_back({game + "audio/", false, true, {}});
  }
  // Indexes into `folders`, grouped by kind: 42 text, 41 image and 40 sound folders.
  std::vector<size_t> textFolders, imageFolders, soundFolders;
  for (size_t f = 0; f < folders.size(); ++f) {
    (folders[f].text ? textFolders : folders[f].stored ? soundFolders : imageFolders).push_back(f);
  }
  static const char* const kTextExt[] = {".js", ".json", ".html", ".css", ".txt"};
  for (size_t i = 0; i < textSizes.size(); ++i) {
    BundleFolder& folder = folders[textFolders[prng.Below(textFolders.size())]];
    // The running index keeps names unique, whichever folder a file lands in.
    folder.files.push_back({"t" + std::to_string(i) + kTextExt[prng.Below(5)], textSizes[i]});
  }
  for (size_t i = 0; i < binarySizes.size(); ++i) {
    // About one binary file in three becomes a sound, whatever its size.
    const bool sound = prng.Below(3) == 0;
    const auto& pool = sound ? soundFolders : imageFolders;
    BundleFolder& folder = folders[pool[prng.Below(pool.size())]];
    folder.files.push_back(
        {"b" + std::to_string(i) + (sound ? ".ogg" : (i % 2 ? ".png" : ".jpg")), binarySizes[i]});
  }
  return folders;
}

}  // namespace

int MakeZip(const std::string& path, const ZipPlan& plan) {
  Prng prng(0x7E1A0001);
  TextMaker text(prng);
  const std::vector<size_t> textSizes = Sizes(prng, plan.textFiles, 300, 300e3, plan.textBytes);
  const std::vector<size_t> binarySizes =
      Sizes(prng, plan.binaryFiles, 2e3, 2.5e6, plan.binaryBytes);
  const std::vector<BundleFolder> folders = LayOut(prng, textSizes, binarySizes);

  size_t unpacked = 0;
  int entries = 0;
  std::set<std::string> made;
  try {
    velmora::archive::ZipWriter writer{std::filesystem::path(path)};
    for (const BundleFolder& folder : folders) {
      // Each prefix ending in a slash gets its own entry, parents first: "games/game-100/js/"
      // yields "games/", "games/game-100/" and itself. The set stops shared parents from being
      // added twice, and folders that received no files still appear.
      for (size_t cut = folder.name.find('/'); cut != std::string::npos;
           cut = folder.name.find('/', cut + 1)) {
        const std::string parent = folder.name.substr(0, cut + 1);
        if (made.insert(parent).second) writer.AddFolder(parent);
      }
      for (const auto& [file, size] : folder.files) {
        std::string content;
        if (folder.text) {
          content.reserve(size);
          text.Append(content, size);
        } else {
          content.resize(size);
          FillRandom(reinterpret_cast<std::uint8_t*>(content.data()), size, prng);
        }
        // Moved in: the writer holds the one copy until the archive is written.
        writer.AddFile(folder.name + file, std::move(content),
                       folder.stored ? velmora::archive::ZipWriter::Method::Store
                                     : velmora::archive::ZipWriter::Method::DeflateAlways);
        // Counted from the planned size, as `content` has been moved from by now.
        unpacked += size;
        ++entries;
      }
    }
    // Kept inside the try so that a failure to complete the archive also returns 1.
    writer.Finish();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-zip: %s\n", error.what());
    return 1;
  }
  struct stat info {};
  ::stat(path.c_str(), &info);
  std::printf("files=%d folders=%zu unpacked_bytes=%zu archive_bytes=%lld\n", entries, made.size(),
              unpacked, static_cast<long long>(info.st_size));
  return 0;
}

int MakeFile(const std::string& path, std::uint64_t bytes) {
  Prng prng(0x7E1A0002);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  // The chunk size is part of the output: each FillRandom call spends one extra draw, so another
  // size would give different bytes.
  std::vector<std::uint8_t> chunk(1 << 20);
  for (std::uint64_t done = 0; done < bytes;) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
    FillRandom(chunk.data(), n, prng);
    // A write may take fewer bytes than asked; continue from where it stopped.
    for (size_t off = 0; off < n;) {
      const ssize_t w = ::write(fd, chunk.data() + off, n - off);
      if (w < 0) {
        std::perror(path.c_str());
        ::close(fd);
        return 1;
      }
      off += static_cast<size_t>(w);
    }
    done += n;
  }
  // Closing can still report a write error, so its result decides the exit status.
  return ::close(fd) == 0 ? 0 : 1;
}

}  // namespace velmora::bench
