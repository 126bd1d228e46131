// Our side of the transfer benchmark, plus the generators of its inputs.
//
//   transfer_bench make-zip ARCHIVE      a deterministic ZIP of mixed content
//   transfer_bench make-file PATH BYTES  deterministic incompressible bytes
//   transfer_bench free-port             a loopback port free right now
//   transfer_bench extract ARCHIVE DIR   read into memory + ExtractZipFile
//   transfer_bench download URL PATH     DownloadFile on the engine's frame loop
//
// Measurements print one line of key=value pairs for bench/transfer/run.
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

namespace {

using Clock = std::chrono::steady_clock;
using velmora::archive::ZipExtractor;
namespace engine = velmora::engine;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// --- process memory (Linux /proc) ---

// A "VmRSS"/"VmHWM" figure of this process in KiB, or -1.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":"))
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Resets the peak so VmHWM measures from here on; false where the kernel refuses.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// --- deterministic content ---

class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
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
  const std::uint64_t v = prng.Next();
  std::memcpy(out + i, &v, size - i);
}

// Source-like text: a skewed vocabulary of invented words with code-ish
// punctuation, numbers and indentation, so deflate gains what it gains on
// scripts and markup.
class TextMaker {
 public:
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
        out += words_[static_cast<size_t>(u * u * u * static_cast<double>(words_.size()))];
      }
      if (++lineTokens > 4 + static_cast<int>(prng_.Below(10))) {
        out += ";\n";
        out.append(2 * prng_.Below(5), ' ');
        lineTokens = 0;
      } else {
        out += kJoins[prng_.Below(kJoinCount)];
      }
    }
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
    raw.push_back(low * std::pow(high / low, prng.Unit()));
    sum += raw.back();
  }
  std::vector<size_t> sizes;
  for (double r : raw) sizes.push_back(std::max<size_t>(1, static_cast<size_t>(r * total / sum)));
  return sizes;
}

struct ZipPlan {
  int textFiles = 1600;
  int binaryFiles = 700;
  double textBytes = 82e6;
  double binaryBytes = 88e6;
};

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
  std::vector<size_t> textFolders, imageFolders, soundFolders;
  for (size_t f = 0; f < folders.size(); ++f) {
    (folders[f].text ? textFolders : folders[f].stored ? soundFolders : imageFolders).push_back(f);
  }
  static const char* const kTextExt[] = {".js", ".json", ".html", ".css", ".txt"};
  for (size_t i = 0; i < textSizes.size(); ++i) {
    BundleFolder& folder = folders[textFolders[prng.Below(textFolders.size())]];
    folder.files.push_back({"t" + std::to_string(i) + kTextExt[prng.Below(5)], textSizes[i]});
  }
  for (size_t i = 0; i < binarySizes.size(); ++i) {
    const bool sound = prng.Below(3) == 0;
    const auto& pool = sound ? soundFolders : imageFolders;
    BundleFolder& folder = folders[pool[prng.Below(pool.size())]];
    folder.files.push_back(
        {"b" + std::to_string(i) + (sound ? ".ogg" : (i % 2 ? ".png" : ".jpg")), binarySizes[i]});
  }
  return folders;
}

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
        unpacked += size;
        ++entries;
      }
    }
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
  std::vector<std::uint8_t> chunk(1 << 20);
  for (std::uint64_t done = 0; done < bytes;) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
    FillRandom(chunk.data(), n, prng);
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
  return ::close(fd) == 0 ? 0 : 1;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("free-port");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  ::close(fd);
  return 0;
}

// The shell reads a downloaded archive whole, then unpacks it from memory.
// `map` maps the file instead (a diagnostic: no copy, and the pages stay
// reclaimable page cache).
int Extract(const std::string& archivePath, const std::string& outFolder, unsigned threads,
            bool map) {
  const long rssStart = StatusKiB("VmRSS");
  const auto t0 = Clock::now();
  const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(archivePath.c_str());
    return 1;
  }
  const auto size = static_cast<size_t>(info.st_size);
  std::unique_ptr<std::uint8_t[]> bytes;
  const std::uint8_t* start = nullptr;
  if (map) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
      std::perror(archivePath.c_str());
      return 1;
    }
    start = static_cast<const std::uint8_t*>(mapped);
  } else {
    bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    for (size_t off = 0; off < size;) {
      const ssize_t n = ::read(fd, bytes.get() + off, size - off);
      if (n <= 0) {
        std::perror(archivePath.c_str());
        return 1;
      }
      off += static_cast<size_t>(n);
    }
    start = bytes.get();
  }
  ::close(fd);
  const auto t1 = Clock::now();
  const std::span<const std::uint8_t> data(start, size);
  const bool ok = threads == 0 ? ZipExtractor::Extract(data, outFolder, false)
                               : ZipExtractor::Extract(data, outFolder, false, threads);
  const auto t2 = Clock::now();
  std::printf(
      "ok=%d read_s=%.4f extract_s=%.4f total_s=%.4f archive_bytes=%zu rss_start_kib=%ld "
      "hwm_kib=%ld\n",
      ok ? 1 : 0, Seconds(t0, t1), Seconds(t1, t2), Seconds(t0, t2), size, rssStart,
      StatusKiB("VmHWM"));
  if (map) ::munmap(const_cast<std::uint8_t*>(start), size);
  return ok ? 0 : 1;
}

// The calling thread's processor time so far, in ms: beside a frame's wall
// time it tells work from being descheduled.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Per-frame costs in buckets of 1 µs up to 50 ms (a back-to-back run ticks
// millions of frames, which a list of them would turn into memory growth).
struct FrameCosts {
  static constexpr size_t kBuckets = 50'000;
  std::vector<std::uint32_t> buckets = std::vector<std::uint32_t>(kBuckets + 1);
  std::uint64_t count = 0;
  double total = 0;
  double max = 0;
  double maxCpu = 0;  // the main thread's processor time in the slowest frame
  unsigned long long slowest = 0;

  void Add(double ms, double cpuMs, unsigned long long frame) {
    buckets[std::min(kBuckets, static_cast<size_t>(ms * 1e3))]++;
    ++count;
    total += ms;
    if (ms > max) {
      max = ms;
      maxCpu = cpuMs;
      slowest = frame;
    }
  }
  double Mean() const { return count == 0 ? 0 : total / static_cast<double>(count); }
  // The upper edge of the bucket holding quantile `q`, in ms.
  double Quantile(double q) const {
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count));
    std::uint64_t seen = 0;
    for (size_t b = 0; b <= kBuckets; ++b) {
      seen += buckets[b];
      if (seen > rank) return std::min(static_cast<double>(b + 1) * 1e-3, max);
    }
    return max;
  }
};

// As the shell downloads: DownloadFile's callbacks arrive inside the frames
// of a runtime, either paced as RealClock paces the shell (`fps`, sleeping
// between frames) or ticked back to back. Every frame is timed whole: with
// the transfer on the client's network thread, what a frame spends on it
// (delivering progress and the completion) is the main thread's whole cost.
int Download(const std::string& url, const std::string& path, const std::string& mode, int fps,
             double deadlineSeconds) {
  engine::Runtime runtime;
  struct Outcome {
    bool done = false;
    bool ok = false;
    std::string message;
    long reports = 0;
    float last = -1;
  } outcome;
  FrameCosts costs;
  const bool peakReset = ResetPeak();
  const long rssBefore = StatusKiB("VmRSS");
  const auto t0 = Clock::now();
  velmora::backend::FileDownload::Start(
      url, path,
      [&](float percentage) {
        ++outcome.reports;
        outcome.last = percentage;
      },
      [&](bool ok, std::string message) {
        outcome.done = true;
        outcome.ok = ok;
        outcome.message = std::move(message);
      },
      false);
  const bool paced = mode == "frames";
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / std::max(fps, 1)));
  const auto deadline = t0 + std::chrono::duration<double>(deadlineSeconds);
  auto last = Clock::now();
  auto next = last;
  unsigned long long frames = 0;
  while (!outcome.done) {
    const auto now = Clock::now();
    if (now > deadline) break;
    const double cpuBefore = ThreadCpuMs();
    runtime.Tick(std::min(Seconds(last, now), 1.0 / 3.0));
    last = now;
    ++frames;
    const auto after = Clock::now();
    costs.Add(Seconds(now, after) * 1e3, ThreadCpuMs() - cpuBefore, frames);
    if (paced) {
      next += period;
      if (next < after) next = after;
      std::this_thread::sleep_until(next);
    }
  }
  const auto t1 = Clock::now();
  const long hwm = StatusKiB("VmHWM");
  struct stat info {};
  ::stat(path.c_str(), &info);
  std::printf(
      "ok=%d message=\"%s\" seconds=%.4f bytes=%lld frames=%llu reports=%ld last=%.0f "
      "frame_mean_ms=%.4f frame_median_ms=%.4f frame_p99_ms=%.4f frame_max_ms=%.4f "
      "frame_max_cpu_ms=%.4f slowest_frame=%llu rss_before_kib=%ld hwm_kib=%ld growth_kib=%ld "
      "peak_reset=%d\n",
      outcome.ok ? 1 : 0, outcome.done ? outcome.message.c_str() : "timed out", Seconds(t0, t1),
      static_cast<long long>(info.st_size), frames, outcome.reports, outcome.last, costs.Mean(),
      costs.Quantile(0.5), costs.Quantile(0.99), costs.max, costs.maxCpu, costs.slowest, rssBefore,
      hwm, hwm - rssBefore, peakReset ? 1 : 0);
  return outcome.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Transfer benchmark helper: inputs and our side of each measurement"};
  app.require_subcommand(1);
  int rc = 0;

  std::string archive, folder, path, url, mode = "tight";
  ZipPlan plan;
  std::uint64_t bytes = 0;
  unsigned threads = 0;
  int fps = 90;
  double deadline = 120;

  auto* makeZip = app.add_subcommand("make-zip", "Writes the generated archive");
  makeZip->add_option("archive", archive)->required();
  makeZip->add_option("--text-files", plan.textFiles);
  makeZip->add_option("--binary-files", plan.binaryFiles);
  makeZip->add_option("--text-bytes", plan.textBytes);
  makeZip->add_option("--binary-bytes", plan.binaryBytes);
  makeZip->callback([&] { rc = MakeZip(archive, plan); });

  auto* makeFile = app.add_subcommand("make-file", "Writes incompressible bytes");
  makeFile->add_option("path", path)->required();
  makeFile->add_option("bytes", bytes)->required();
  makeFile->callback([&] { rc = MakeFile(path, bytes); });

  auto* freePort = app.add_subcommand("free-port", "Prints a loopback port free right now");
  freePort->callback([&] { rc = FreePort(); });

  auto* extract =
      app.add_subcommand("extract", "Reads an archive and unpacks it as the shell does");
  extract->add_option("archive", archive)->required();
  extract->add_option("folder", folder)->required();
  bool map = false;
  extract->add_option("--threads", threads, "0: ExtractZipFile's own choice");
  extract->add_flag("--map", map, "map the archive instead of reading it into memory");
  extract->callback([&] { rc = Extract(archive, folder, threads, map); });

  auto* download = app.add_subcommand("download", "Downloads a URL into a file as the shell does");
  download->add_option("url", url)->required();
  download->add_option("path", path)->required();
  download->add_option("--mode", mode, "frames (paced at --fps) or tight (back-to-back frames)")
      ->check(CLI::IsMember({"frames", "tight"}));
  download->add_option("--fps", fps, "frame rate of the real clock");
  download->add_option("--deadline", deadline, "seconds before the run is given up");
  download->callback([&] { rc = Download(url, path, mode, fps, deadline); });

  CLI11_PARSE(app, argc, argv);
  return rc;
}
