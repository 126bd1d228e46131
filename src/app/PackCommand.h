#pragma once

#include <string>

namespace CLI {
class App;
}

namespace velmora::app {

// `velmora-shell pack DIR VERSION --base-url URL [--out OUT]`: publishes a
// bundle folder as an update (update/BundlePacker): OUT/build.zip,
// OUT/manifest.json, the files under OUT/build/ and OUT/versions.json, with
// every URL under URL, the address OUT will be served from. OUT defaults
// to ./pack-VERSION. A base URL that is not an absolute http(s) URL is a
// usage error (status 2); a folder, version or OUT that cannot be packed is
// one line on standard error and status 1, with OUT left as it was.
class PackCommand {
 public:
  static constexpr const char* kUsage =
      "Usage: velmora-shell pack DIR VERSION --base-url URL [--out OUT]";

  // Adds the subcommand to `app`.
  void Register(CLI::App& app);
  // True when the parsed command line chose this subcommand.
  bool Chosen() const;
  // Packs; the process's exit status.
  int Run();

 private:
  CLI::App* command_ = nullptr;
  std::string folder_;
  std::string version_;
  std::string baseUrl_;
  std::string out_;
};

}  // namespace velmora::app
