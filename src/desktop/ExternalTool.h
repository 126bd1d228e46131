#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::device {

// Desktop helper programs (the URL opener, clipboard tools) started with
// posix_spawn and an argument vector: no shell ever sees the arguments.
// Children are reaped without blocking by later calls of Reap, so a tool
// that stays running (a clipboard owner) never holds the caller up.
class ExternalTool {
 public:
  // The program `name` on $PATH (or `name` itself when it holds a '/'), when executable.
  static std::optional<std::filesystem::path> Find(const std::string& name);

  // Told the wait status (waitpid's) of a child that has ended, from Reap.
  using EndHandler = std::function<void(int status)>;

  // Starts `program` with `args` (argv[1]...); `input`, when set, is written
  // to its standard input, which is then closed. Standard output goes to
  // /dev/null. Returns the child's id, or nullopt with `error` set.
  std::optional<pid_t> Spawn(const std::filesystem::path& program,
                             const std::vector<std::string>& args,
                             const std::optional<std::string>& input, std::string& error,
                             EndHandler onEnd = {});

  // Collects children that have ended, telling their end handlers; never blocks.
  void Reap();
  size_t Running() const { return children_.size(); }

 private:
  struct Child {
    pid_t pid;
    EndHandler onEnd;
  };
  std::vector<Child> children_;
};

}  // namespace velmora::device
