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

#include "TransferInputs.h"
#include "archive/ZipExtractor.h"
#include "archive/ZipWriter.h"
#include "backend/FileDownload.h"
#include "engine/Runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmora::archive::ZipExtractor;
namespace engine = velmora::engine;
using velmora::bench::MakeFile;
using velmora::bench::MakeZip;
using velmora::bench::ZipPlan;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// --- process memory (Linux /proc) ---

// A "VmRSS"/"VmHWM" figure of this process in KiB, or -1.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon stops a field from matching a longer name it begins, and the offset skips past it.
    // strtol then passes over the padding and stops at the unit.
    if (line.starts_with(field + ":"))
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Resets the peak so VmHWM measures from here on; false where the kernel refuses.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The flush forces the write out now, so a refusal by the kernel shows in the stream state. Left
  // to the destructor, it would come after the result was already taken.
  clear.flush();
  return static_cast<bool>(clear);
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed address asks for port 0, which makes the kernel pick a free port, and getsockname
  // then reads the choice back. Closing the socket releases the port again, so the printed number
  // is not a reservation.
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
  const bool ok = threads == 0 ? ZipExtractor::Extract(data, outFolder, false).Ok()
                               : ZipExtractor::Extract(data, outFolder, false, threads).Ok();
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
  // The extra last bucket collects all frames of 50 ms and more.
  std::vector<std::uint32_t> buckets = std::vector<std::uint32_t>(kBuckets + 1);
  std::uint64_t count = 0;
  double total = 0;
  double max = 0;
  double maxCpu = 0;  // the main thread's processor time in the slowest frame
  unsigned long long slowest = 0;

  void Add(double ms, double cpuMs, unsigned long long frame) {
    // A frame of 0.25 ms lands in bucket 250, which covers 250 to 251 µs.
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
    // With 1000 frames and q = 0.99 the rank is 990, and the scan stops at the bucket holding the
    // 991st fastest frame.
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count));
    std::uint64_t seen = 0;
    for (size_t b = 0; b <= kBuckets; ++b) {
      seen += buckets[b];
      // Capped by max, since a bucket's upper edge can lie above the slowest frame seen. A
      // quantile in the overflow bucket reads as 50.001 ms, however long its frames were.
      if (seen > rank) return std::min(static_cast<double>(b + 1) * 1e-3, max);
    }
    // Reached when no frame was recorded, where max is still 0.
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
      [&](const velmora::engine::Result& downloaded) {
        outcome.done = true;
        outcome.ok = downloaded.Ok();
        outcome.message = downloaded.Describe();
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

  // The options write into these variables and the callbacks read them by reference, so they must
  // live until parsing ends. Subcommands can share archive and path because exactly one runs.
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
  // The name is checked while parsing because Download treats anything but "frames" as tight.
  // --fps has an effect only in the paced mode.
  download->add_option("--mode", mode, "frames (paced at --fps) or tight (back-to-back frames)")
      ->check(CLI::IsMember({"frames", "tight"}));
  download->add_option("--fps", fps, "frame rate of the real clock");
  download->add_option("--deadline", deadline, "seconds before the run is given up");
  download->callback([&] { rc = Download(url, path, mode, fps, deadline); });

  // The chosen callback runs inside this macro and sets rc. On a parse error or --help the macro
  // returns from main itself, so the line below is reached only after a command has run.
  CLI11_PARSE(app, argc, argv);
  return rc;
}
