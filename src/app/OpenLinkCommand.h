#pragma once

#include <string>

namespace CLI {
class App;
}

namespace velmora::app {

// `velmora-shell open-link URL [--data-dir DIR]`: hands a deep link to the
// shell running with that data directory, as a link arriving while the app
// runs. Exit 0 when that shell took it, 1 with one line saying why not.
class OpenLinkCommand {
 public:
  void Register(CLI::App& app);
  bool Chosen() const;
  int Run();

 private:
  CLI::App* command_ = nullptr;
  std::string url_;
  std::string dataDirectory_;
};

}  // namespace velmora::app
