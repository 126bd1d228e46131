#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ServeCommand.h"
#include "support/FileText.h"
#include "support/TempDir.h"

extern char** environ;

namespace Velmora::Extra {
namespace {

using velmora::testing::ReadFileText;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 15s;

// The built executable, run with its output in files; killed and reaped by
// its process id if a test leaves it running.
class ShellProcess {
 public:
  ShellProcess(const std::vector<std::string>& arguments, const fs::path& folder)
      : out_(folder / "stdout.txt"), err_(folder / "stderr.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{VELMORA_SHELL_EXECUTABLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VELMORA_SHELL_EXECUTABLE, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ShellProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
    }
  }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const { ::kill(pid_, signal); }
  std::string Out() const { return ReadFileText(out_); }
  std::string Err() const { return ReadFileText(err_); }

  // The wait status once the process has ended, or nothing if it is still running.
  std::optional<int> WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
      else
        std::this_thread::sleep_for(5ms);
    }
    return status_;
  }

  // The port from the start lines, once they are written.
  int WaitForPort() {
    constexpr std::string_view kPortLine = "port is :- ";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string err = Err();
      const std::size_t at = err.find(kPortLine);
      if (at != std::string::npos && err.find('\n', at) != std::string::npos)
        return std::stoi(err.substr(at + kPortLine.size()));
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return 0;
      }
      std::this_thread::sleep_for(5ms);
    }
    return 0;
  }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// One request on its own connection; the whole answer as it came.
std::string Fetch(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  const timeval timeout{static_cast<time_t>(kPatience.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char block[4096];
      for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;)
        answer.append(block, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

TEST(ServeCommandTest, ServesTheFolderAsTheShellDoesUntilASignalEndsItCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    velmora::testing::TempDir folder;
    const fs::path content = folder.Path() / "bundle";
    fs::create_directories(content / "build");
    std::ofstream(content / "build" / "index.html") << "<p>lobby</p>";
    std::ofstream(content / "LOGGED_IN_DATA.json") << R"({"AuthToken":"secret-token"})";

    ShellProcess shell({"serve", content.string() + "/"}, folder.Path());
    ASSERT_TRUE(shell.Started());
    const int port = shell.WaitForPort();
    ASSERT_GT(port, 0) << shell.Err();

    const std::string page = Fetch(port, "/build/index.html?v=2");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
    EXPECT_NE(page.find("Content-Type: text/html\r\n"), std::string::npos) << page;
    EXPECT_TRUE(page.ends_with("\r\n\r\n<p>lobby</p>")) << page;
    EXPECT_TRUE(Fetch(port, "/LOGGED_IN_DATA.json").starts_with("HTTP/1.1 404 Not Found\r\n"));

    shell.Signal(signal);
    const std::optional<int> status = shell.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after signal " << signal;
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const std::string err = shell.Err();
    for (const std::string& line :
         {"Server started at location :- " + content.string() + "/\n",
          std::string("Host is :- 127.0.0.1\n"), "port is :- " + std::to_string(port) + "\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << " missing from:\n" << err;
    // Every request path, raw, one per line, flushed before the exit.
    EXPECT_EQ(shell.Out(), "/build/index.html\n/LOGGED_IN_DATA.json\n");
    // The port is given back.
    EXPECT_EQ(Fetch(port, "/build/index.html"), "");
  }
}

TEST(ServeCommandTest, FolderThatDoesNotExistIsRefused) {
  velmora::testing::TempDir folder;
  ShellProcess shell({"serve", (folder.Path() / "missing").string()}, folder.Path());
  ASSERT_TRUE(shell.Started());
  const std::optional<int> status = shell.WaitForExit();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_NE(WEXITSTATUS(*status), 0);
  EXPECT_EQ(shell.Err().find("Server started"), std::string::npos);
}

TEST(ServeCommandTest, NamesTheFolderLikeTheDataDirectory) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string given;
    std::string named;
  };
  const Case kCases[] = {
      {"/srv/bundle", "/srv/bundle"},
      {"/srv/bundle/", "/srv/bundle"},
      {"/srv/./bundle//", "/srv/bundle"},
      {"/srv/x/../bundle", "/srv/bundle"},
      {"bundle", cwd + "/bundle"},
      {".", cwd},
      {"/", ""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(ServeCommand::DataDirectoryOf(c.given), c.named) << c.given;
}

}  // namespace
}  // namespace Velmora::Extra
