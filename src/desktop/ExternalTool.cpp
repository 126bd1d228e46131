/*
 * Finds, starts and collects helper programs. Spawn launches a child, records it in children_ with
 * its end handler and then feeds it the input; Reap polls the recorded children, drops those that
 * ended and calls their handlers. Spawn reaps before it starts anything, so handlers of earlier
 * tools can run inside it. children_ has no lock, so calls on one object must not overlap between
 * threads.
 */
#include "desktop/ExternalTool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace velmora::device {

std::optional<std::filesystem::path> ExternalTool::Find(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // For "/a:/b", 5 characters long, the turns start at 0 and 3; then `start` becomes 6 and the
  // loop ends. Empty entries are skipped, not taken as the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      // A directory passes the X_OK test when it can be searched, so directories are ruled out
      // separately.
      if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<pid_t> ExternalTool::Spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const std::optional<std::string>& input,
                                         std::string& error, EndHandler onEnd) {
  Reap();
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see its end. The copy made by dup2 does not carry the flag.
  if (input && pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  // The child starts with default signal handling and an empty mask, whatever
  // the shell has blocked for its own signal handling.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> storage;
  storage.push_back(program.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once `storage` is complete, since a growing vector would move the
  // strings.
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With the parent's read end closed, a write fails once the tool stops reading, instead of
  // blocking on a full pipe.
  if (input) close(pipeFds[0]);
  if (rc != 0) {
    if (input) close(pipeFds[1]);
    error = program.string() + ": " + std::strerror(rc);
    return std::nullopt;
  }
  children_.push_back({pid, std::move(onEnd)});
  if (input) {
    // A tool that stops reading ends the write (the executable ignores SIGPIPE).
    const char* data = input->data();
    size_t left = input->size();
    while (left > 0) {
      ssize_t n = write(pipeFds[1], data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    close(pipeFds[1]);
  }
  return pid;
}

void ExternalTool::Reap() {
  std::vector<std::pair<EndHandler, int>> ended;
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [&ended](Child& child) {
                                   int status = 0;
                                   // waitpid gives 0 for a child still running, which stays
                                   // listed. ECHILD means there is no such child left to wait for;
                                   // it is dropped without calling its handler.
                                   pid_t r = waitpid(child.pid, &status, WNOHANG);
                                   if (r == child.pid && child.onEnd) {
                                     ended.emplace_back(std::move(child.onEnd), status);
                                   }
                                   return r == child.pid || (r < 0 && errno == ECHILD);
                                 }),
                  children_.end());
  // Told after the list is settled, so that a handler may start another tool.
  for (auto& [onEnd, status] : ended) onEnd(status);
}

}  // namespace velmora::device
