/*
 * Spawns the executable in the constructor and lets a test drive it from outside through its input
 * pipe, signals and output files. Output is observed by polling those files, so the child never
 * stalls on a pipe nobody drains. The stored wait status links the end of the process to cleanup:
 * WaitForExit fills it when it reaps the child, and the destructor kills and reaps only while it
 * is empty. A failed start does not throw, so check Started before using the process id.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/FileText.h"

namespace velmora::testing {

// The built velmora-shell, run with its output in files in `folder` and its
// standard input on a pipe the test writes to; killed and reaped by its
// process id if a test leaves it running.
class ShellProcess {
 public:
  ShellProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
               const std::map<std::string, std::string>& environment = {})
      : out_(folder / "stdout.txt"), err_(folder / "stderr.txt") {
    int fds[2];
    // Close-on-exec keeps the child from inheriting the write end; if it did, CloseInput would
    // never give it end of file. The dup2 onto standard input clears the flag for that one copy.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    input_ = fds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{VELMORA_SHELL_EXECUTABLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of `all`, so that vector must be complete before this
    // loop and stay unchanged until the spawn.
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Keyed by name so that an entry of `environment` replaces the inherited variable instead of
    // appearing beside it.
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      size_t eq = entry.find('=');
      if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    if (posix_spawn(&pid_, VELMORA_SHELL_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()) !=
        0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the read end, so this one is closed whether or not the spawn
    // worked.
    close(fds[0]);
  }
  ~ShellProcess() {
    CloseInput();
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
    }
  }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const { ::kill(pid_, signal); }
  std::string Out() const { return ReadFileText(out_); }
  std::string Err() const { return ReadFileText(err_); }

  // Types `text` on the shell's standard input.
  bool Type(const std::string& text) {
    if (input_ < 0) return false;
    // A partial write counts as a failure.
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Waits (in real time, within `patience`) until `done` holds.
  static bool WaitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds patience = std::chrono::seconds(30)) const {
    return WaitFor(
        [&] {
          return Out().find(text) != std::string::npos || Err().find(text) != std::string::npos;
        },
        patience);
  }

  // The exit status once the process has ended (128 + n for signal n), or
  // nothing if it still runs after `patience`.
  std::optional<int> WaitForExit(std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    WaitFor(
        [&] {
          int status = 0;
          // A child can be reaped only once, so the status is kept: later calls answer from it,
          // and the destructor no longer signals a process id the system may have reused.
          if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        patience);
    if (!status_) return std::nullopt;
    if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
    // A child ended by SIGKILL, signal 9, gives 137.
    return 128 + WTERMSIG(*status_);
  }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

}  // namespace velmora::testing
