#pragma once

#include <sys/types.h>

#include <filesystem>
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

  // Starts `program` with `args` (argv[1]...); `input`, when set, is written
  // to its standard input, which is then closed. Standard output goes to
  // /dev/null. Returns the child's id, or nullopt with `error` set.
  std::optional<pid_t> Spawn(const std::filesystem::path& program,
                             const std::vector<std::string>& args,
                             const std::optional<std::string>& input, std::string& error);

  // Collects children that have ended; never blocks.
  void Reap();
  size_t Running() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace velmora::device
