#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora::webview {

// The browser as a child process, started with posix_spawn in a process group
// of its own so that its helpers (zygotes, renderers, GPU, network) can be
// ended with it. The group is killed while the browser is still unreaped, so
// its id cannot have been reused by then. Only this object reaps the browser.
// Owning thread only.
class ChromiumProcess {
 public:
  ChromiumProcess() = default;
  // Kills and reaps a browser still running.
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  // Starts `args` (argv[0] is the executable) with `pipeFd` as both fd 3 and
  // fd 4, standard input from /dev/null and, unless `keepOutput`, standard
  // output and error to /dev/null. No other descriptor is passed on. Returns
  // "" on success, otherwise why it could not start.
  std::string Spawn(const std::vector<std::string>& args, int pipeFd, bool keepOutput);

  pid_t Pid() const { return pid_; }
  // Started and not yet reaped.
  bool IsRunning() const { return pid_ > 0; }
  std::chrono::steady_clock::time_point SpawnTime() const { return spawnTime_; }

  // Whether the browser has ended within `timeout` (0 = just look). It stays
  // unreaped until Reap().
  bool WaitForExit(std::chrono::milliseconds timeout);
  // Kills the browser and every process left in its group, then reaps the
  // browser. Returns how it ended ("exited with status 0", "killed by signal 9").
  std::string KillAndReap();

 private:
  pid_t pid_ = 0;
  std::chrono::steady_clock::time_point spawnTime_{};
};

}  // namespace velmora::webview
