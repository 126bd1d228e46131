/*
 * Starts the browser with posix_spawn, watches for its end and kills it together with its process
 * group. pid_ carries the state: Spawn sets it on success and KillAndReap clears it. WaitForExit
 * merely looks, so KillAndReap must still follow it to collect the browser.
 */
#include "webview/ChromiumProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace velmora::webview {

namespace {

constexpr int kBrowserReadFd = 3;   // the browser reads commands here
constexpr int kBrowserWriteFd = 4;  // and writes answers and events here
// Also the lowest number a source descriptor can have without being one of the targets set up
// below it.
constexpr int kFirstClosedFd = 5;

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

ChromiumProcess::~ChromiumProcess() {
  if (IsRunning()) KillAndReap();
}

std::string ChromiumProcess::Spawn(const std::vector<std::string>& args, int pipeFd,
                                   bool keepOutput) {
  if (IsRunning()) return "the browser is already running";
  if (args.empty()) return "no browser executable";
  // An fd already at 3 or 4 would be closed by the other dup2; move it away.
  int sourceFd = pipeFd;
  int movedFd = -1;
  if (pipeFd < kFirstClosedFd) {
    // Takes the lowest free descriptor from 10 up, clear of 3 and 4. The copy is close-on-exec, so
    // it does not leak into other children.
    movedFd = ::fcntl(pipeFd, F_DUPFD_CLOEXEC, 10);
    if (movedFd < 0) return std::string("fcntl: ") + std::strerror(errno);
    sourceFd = movedFd;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The child performs these actions in the order they are added. The duplicates must come before
  // the closing step at the end, which also closes the source descriptor.
  posix_spawn_file_actions_adddup2(&actions, sourceFd, kBrowserReadFd);
  posix_spawn_file_actions_adddup2(&actions, sourceFd, kBrowserWriteFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!keepOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstClosedFd);

  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, and so does a signal mask. Both are reset so that
  // the browser does not inherit this process's choices.
  for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Zero makes the child the leader of a new group whose id is its own pid, which KillAndReap
  // relies on when it signals -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers refer to the strings in args, which outlive the call.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // Returns the error number itself and does not report through errno. argv[0] is used as a path,
  // without a PATH search.
  const int result = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  spawnTime_ = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (movedFd >= 0) ::close(movedFd);
  if (result != 0) return "cannot start " + args[0] + ": " + std::strerror(result);
  pid_ = pid;
  return {};
}

bool ChromiumProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (!IsRunning()) return true;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    siginfo_t info{};
    // WNOWAIT leaves the browser unreaped, so its pid stays reserved. While it still runs the call
    // also returns 0, but si_pid remains 0.
    const int result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == pid_) return true;
    if (result < 0 && errno == ECHILD) return true;  // someone else reaped it
    // Checked after the look, so a timeout of 0 still looks once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string ChromiumProcess::KillAndReap() {
  if (!IsRunning()) return "not running";
  // The browser is not reaped yet, so its pid, which is also the group's id,
  // still names our process group.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // A browser that had already exited keeps its own status despite the kill, so the text can still
  // be "exited with status 0".
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  pid_ = 0;
  return reaped < 0 ? std::string("ended") : Describe(status);
}

}  // namespace velmora::webview
