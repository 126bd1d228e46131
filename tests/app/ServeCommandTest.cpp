/*
 * Runs the built executable as a child process and checks it from outside: exit statuses, exact
 * output, HTTP answers and the release of the port. A serving test starts a ShellProcess that
 * writes to files, waits for the port in its first line, talks to it with Fetch over a raw socket,
 * then signals it and waits for its end. WaitForPort and WaitForExit can both reap the child and
 * share the stored status, so either may see the end first. The last test stays in this process
 * and checks how a folder argument is normalised.
 */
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
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ServeCommand.h"
#include "core/BuildSettings.h"
#include "support/FileText.h"
#include "support/TempDir.h"

// POSIX leaves this declaration to the program; handing it to posix_spawn gives the child this
// process's environment.
extern char** environ;

namespace velmora::app {
namespace {

using velmora::testing::ReadFileText;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Bounds the waits for the child and for socket data, so a hung shell becomes a failed check
// instead of a stuck run.
constexpr auto kPatience = 15s;

// The built executable, run with its output in files; killed and reaped by
// its process id if a test leaves it running.
class ShellProcess {
 public:
  // `launcher`, when given, runs the executable (a program and its arguments).
  ShellProcess(const std::vector<std::string>& arguments, const fs::path& folder,
               const std::vector<std::string>& launcher = {})
      : out_(folder / "stdout.txt"), err_(folder / "stderr.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Several shells may use one folder in turn. O_TRUNC clears what the previous one wrote, so
    // WaitForPort cannot pick up an old port.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all(launcher);
    all.push_back(VELMORA_SHELL_EXECUTABLE);
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of all, so they are taken once it is complete; growing
    // it later could move the strings. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so the first entry, launcher or executable, has to be a
    // path. After a failure the value of pid_ is unspecified, and it is set back to -1 for Started
    // and the destructor.
    if (posix_spawn(&pid_, all.front().c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ShellProcess() {
    // A child that was already reaped is left alone, since the system may have given its process
    // id to another process.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
    }
  }
  // Two owners of one process id would both try to kill and reap it.
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Needs a started child that has not been reaped: for a pid of -1, kill addresses every process
  // this one may signal.
  void Signal(int signal) const { ::kill(pid_, signal); }
  std::string Out() const { return ReadFileText(out_); }
  std::string Err() const { return ReadFileText(err_); }

  // The wait status once the process has ended, or nothing if it is still running.
  std::optional<int> WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG returns 0 while the child runs, so the loop polls every 5 ms. A child can be
      // reaped only once; the stored status answers later calls.
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
      else
        std::this_thread::sleep_for(5ms);
    }
    return status_;
  }

  // The port from the "Serving" line, once it is written.
  int WaitForPort() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = Out();
      // For a line ending in ":8080/", end is the position of that slash, colon that of the last
      // colon before it, and the digits between give 8080. Until the newline is written the search
      // fails and the loop tries again, so half a port number is not read.
      const std::size_t end = out.find("/\n");
      const std::size_t colon = out.rfind(':', end);
      if (out.starts_with("Serving ") && end != std::string::npos && colon != std::string::npos)
        return std::stoi(out.substr(colon + 1, end - colon - 1));
      int status = 0;
      // A shell that has ended will write no port, so this returns 0 without waiting out the
      // deadline and keeps the status for WaitForExit.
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
std::string Fetch(int port, const std::string& target, const std::string& extraHeaders = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  // Limits each recv and not the whole answer. When it runs out, recv fails and what has arrived
  // so far is returned.
  const timeval timeout{static_cast<time_t>(kPatience.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays empty when the connection is refused, which is how a test sees that the port was given
  // back.
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // "Connection: close" makes the server close after its answer, and the loop below takes that
    // as the end without reading a length. Each extra header must bring its own line end, as the
    // blank line follows directly.
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    // Without MSG_NOSIGNAL, a connection closed by the server could raise SIGPIPE and end the test
    // program.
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

    // The query plays no part in finding the file, but it stays in the access line checked below.
    const std::string page = Fetch(port, "/build/index.html?v=2");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
    EXPECT_NE(page.find("Content-Type: text/html\r\n"), std::string::npos) << page;
    EXPECT_TRUE(page.ends_with("\r\n\r\n<p>lobby</p>")) << page;
    // The file was written to the served folder, so the 404 shows that it is withheld and not that
    // it is missing.
    EXPECT_TRUE(Fetch(port, "/LOGGED_IN_DATA.json").starts_with("HTTP/1.1 404 Not Found\r\n"));

    shell.Signal(signal);
    const std::optional<int> status = shell.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after signal " << signal;
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    // The shell handles the signal and exits by itself, with the status a command shell would
    // report: 128 + 15 = 143 for SIGTERM, 128 + 2 = 130 for SIGINT.
    EXPECT_EQ(WEXITSTATUS(*status), 128 + signal);

    const std::string err = shell.Err();
    for (const std::string& line :
         {"Server started at location :- " + content.string() + "/\n",
          std::string("Host is :- 127.0.0.1\n"), "port is :- " + std::to_string(port) + "\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << " missing from:\n" << err;
    // The URL to open, then one access line per request (method, raw target,
    // status, body bytes, time), flushed before the exit.
    const std::string out = shell.Out();
    const std::string serving =
        "Serving " + content.string() + "/ at http://127.0.0.1:" + std::to_string(port) + "/\n";
    EXPECT_TRUE(out.starts_with(serving)) << out;
    // The rest of the output must match as a whole, so both requests appear once and in order.
    // "<p>lobby</p>" is 12 bytes long, and the 404 has no body, hence 0.
    const std::regex access(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z GET /build/index\\.html\\?v=2 200 "
        "12 [0-9]+\\.[0-9]ms\n"
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z GET /LOGGED_IN_DATA\\.json 404 0 "
        "[0-9]+\\.[0-9]ms\n");
    // substr throws for a start beyond the end; the min turns output that is too short into an
    // ordinary mismatch.
    EXPECT_TRUE(std::regex_match(out.substr(std::min(serving.size(), out.size())), access)) << out;
    // The port is given back.
    EXPECT_EQ(Fetch(port, "/build/index.html"), "");
  }
}

// Runs the shell to its end; its exit status, or -1 when it did not exit.
int ExitStatus(ShellProcess& shell) {
  const std::optional<int> status = shell.WaitForExit();
  // WEXITSTATUS has a meaning only after a normal exit, so a shell ended by a signal gives -1 too.
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

TEST(ServeCommandTest, CommandLinesItCannotUseExitWithStatus2AndTheUsageLine) {
  velmora::testing::TempDir folder;
  const std::string dir = folder.Path().string();
  // 70000 is above the highest port, 65535. The refused hosts are a private address, the wildcard
  // address and a public name; the loopback ones are accepted in a later test.
  const std::vector<std::string> kCases[] = {
      {"serve"},
      {"serve", "--port", "abc", dir},
      {"serve", "--port", "70000", dir},
      {"serve", "--port", "-1", dir},
      {"serve", "--host", "10.0.0.1", dir},
      {"serve", "--host", "0.0.0.0", dir},
      {"serve", "--host", "example.com", dir},
      {"serve", "--bogus", dir},
      {"serve", dir, "second"},
      {"--bogus"},
      {"no-such-command"},
      {"demo", "--watch"},  // watches only a bundle of its own
  };
  for (const auto& arguments : kCases) {
    std::string line;
    for (const std::string& argument : arguments) line += " " + argument;
    ShellProcess shell(arguments, folder.Path());
    ASSERT_TRUE(shell.Started());
    EXPECT_EQ(ExitStatus(shell), 2) << line;
    const std::string err = shell.Err();
    // A serve command line has to show the usage of serve itself; for the others the start of a
    // usage line is enough.
    const bool serving = arguments.front() == "serve";
    EXPECT_NE(err.find(serving ? "\nUsage: velmora-shell serve [--port N] [--host ADDRESS]"
                               : "\nUsage: velmora-shell "),
              std::string::npos)
        << line << ":\n"
        << err;
    // The refusal has to come before the server starts, so neither its log nor its "Serving" line
    // may appear.
    EXPECT_EQ(err.find("Server started"), std::string::npos) << line;
    EXPECT_EQ(shell.Out(), "") << line;
  }
}

TEST(ServeCommandTest, VersionPrintsTheProgramsNameAndVersionForEveryCommand) {
  velmora::testing::TempDir folder;
  const std::string expected =
      std::string("velmora-shell ") + velmora::core::BuildSettings::kAppVersion + "\n";
  // Each command stops at --version, before its required arguments are missed.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--version"},
                                                    {"run", "--version"},
                                                    {"demo", "--version"},
                                                    {"serve", "--version"},
                                                    {"open-link", "--version"}}) {
    const std::string line = ::testing::PrintToString(arguments);
    ShellProcess shell(arguments, folder.Path());
    ASSERT_TRUE(shell.Started()) << line;
    EXPECT_EQ(ExitStatus(shell), 0) << line;
    EXPECT_EQ(shell.Out(), expected) << line;
    EXPECT_EQ(shell.Err(), "") << line;
  }
}

// A loopback port free a moment ago.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which asks the system to pick one, and getsockname
  // tells which. A failure returns 0, and closing the socket means that nothing reserves the port
  // for the caller.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

TEST(ServeCommandTest, PortAndHostChooseWhereItListens) {
  velmora::testing::TempDir folder;
  std::ofstream(folder.Path() / "page.html") << "<p>page</p>";
  struct Case {
    std::vector<std::string> options;
    std::string url;
  };
  // The wanted port is free when probed and freed for the shell: another
  // process may take it meanwhile, and then the cases start again on another.
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const int wanted = FreePort();
    ASSERT_GT(wanted, 0);
    // A URL ending in a slash includes the wanted port. One ending in a colon leaves the port
    // open, as the case asks for none; the checks below tell the two kinds apart by this ending.
    const Case kCases[] = {
        {{"--port", std::to_string(wanted)}, "http://127.0.0.1:" + std::to_string(wanted) + "/"},
        {{"--host", "127.0.0.1", "--port", std::to_string(wanted)},
         "http://127.0.0.1:" + std::to_string(wanted) + "/"},
        {{"--host", "localhost"}, "http://127.0.0.1:"},
        {{"--host", "127.0.0.2"}, "http://127.0.0.2:"},
    };
    bool taken = false;
    for (const Case& c : kCases) {
      std::vector<std::string> arguments{"serve"};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      arguments.push_back(folder.Path().string());
      ShellProcess shell(arguments, folder.Path());
      ASSERT_TRUE(shell.Started());
      const int port = shell.WaitForPort();
      // Starts over only if the case asked for a fixed port, the shell found it in use and an
      // attempt is left. On the fifth attempt the assertion below reports the failure instead.
      if (port == 0 && c.url.ends_with("/") && attempt < kAttempts &&
          shell.Err().find("Address already in use") != std::string::npos) {
        // WaitForPort has usually reaped the shell by now, and the status comes from what it
        // stored.
        EXPECT_EQ(ExitStatus(shell), 1);
        taken = true;
        break;
      }
      ASSERT_GT(port, 0) << c.url << shell.Err();
      const std::string out = shell.Out();
      EXPECT_NE(out.find(" at " + c.url), std::string::npos) << out;
      if (c.url.ends_with("/")) {
        EXPECT_EQ(port, wanted);
      }
      // Fetch connects to INADDR_LOOPBACK, so the case with another loopback address is judged by
      // its output line alone.
      if (c.url.starts_with("http://127.0.0.1:")) {
        EXPECT_TRUE(Fetch(port, "/page.html").ends_with("\r\n\r\n<p>page</p>")) << c.url;
      }
      shell.Signal(SIGTERM);
      EXPECT_EQ(ExitStatus(shell), 143) << c.url;
    }
    // Also reached after the break, so only a round in which no port was taken ends the test.
    if (!taken) return;
  }
}

TEST(ServeCommandTest, PortInUseStopsAtStartWithStatus1) {
  velmora::testing::TempDir folder;
  // Listens on a port picked by the system and stays open until the shell has exited, so the
  // shell's own attempt on that port must fail.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ShellProcess shell(
      {"serve", "--port", std::to_string(ntohs(address.sin_port)), folder.Path().string()},
      folder.Path());
  ASSERT_TRUE(shell.Started());
  EXPECT_EQ(ExitStatus(shell), 1);
  EXPECT_NE(shell.Err().find("serve: could not listen on 127.0.0.1 port "), std::string::npos)
      << shell.Err();
  // One line, with the reason, and nothing else.
  EXPECT_EQ(shell.Err(), "serve: could not listen on 127.0.0.1 port " +
                             std::to_string(ntohs(address.sin_port)) +
                             ": Address already in use\n");
  EXPECT_EQ(shell.Out(), "");
  ::close(taken);
}

TEST(ServeCommandTest, FolderItCannotReadStopsAtStartWithOneLineAndStatus1) {
  velmora::testing::TempDir folder;
  // The shell may run as another user below, who must be able to enter this folder. Otherwise the
  // missing folder would be reported as "Permission denied" too.
  fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::others_read |
                                     fs::perms::others_exec | fs::perms::group_read |
                                     fs::perms::group_exec);
  const fs::path locked = folder.Path() / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "index.html") << "<p>hidden</p>";
  // Comes after index.html is written, because an ordinary user could no longer create it in a
  // folder without permissions.
  fs::permissions(locked, fs::perms::none);
  const fs::path logs = folder.Path() / "logs";
  fs::create_directories(logs);
  // A superuser reads every folder: the command then runs as nobody.
  std::vector<std::string> launcher;
  // setpriv changes the user and then executes the shell in the same process, so the process id
  // and exit status remain those of the shell.
  if (::geteuid() == 0)
    launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  struct Case {
    fs::path directory;
    std::string reason;
  };
  // The file inside the locked folder cannot even be looked up, so its reason is the missing
  // permission and not that it is no directory.
  const Case kCases[] = {
      {locked, "Permission denied"},
      {folder.Path() / "missing", "No such file or directory"},
      {locked / "index.html", "Permission denied"},
  };
  for (const Case& c : kCases) {
    // The child opens its output files before setpriv gives up the superuser's rights, so logs
    // needs no access for nobody.
    ShellProcess shell({"serve", c.directory.string()}, logs, launcher);
    ASSERT_TRUE(shell.Started());
    EXPECT_EQ(ExitStatus(shell), 1) << c.directory;
    EXPECT_EQ(shell.Err(), "serve: cannot read " + c.directory.string() + ": " + c.reason + "\n");
    EXPECT_EQ(shell.Out(), "");
  }
  std::ofstream(folder.Path() / "file.txt") << "not a folder";
  // A plain file cannot be read as a folder by a superuser either, so this case needs no launcher.
  ShellProcess shell({"serve", (folder.Path() / "file.txt").string()}, logs);
  EXPECT_EQ(ExitStatus(shell), 1);
  EXPECT_EQ(shell.Err(),
            "serve: cannot read " + (folder.Path() / "file.txt").string() + ": Not a directory\n");
  // Gives the owner access again, so that the folder and its file can be removed.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST(ServeCommandTest, NamesTheFolderLikeTheDataDirectory) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string given;
    std::string named;
  };
  // The results have no closing slash, which leaves an empty string for the root. Dots and doubled
  // slashes are resolved, and a relative name is put under the working folder. The test creates
  // none of the folders under /srv.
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
}  // namespace velmora::app
