/*
 * Runs the desktop device against real child processes and a real Unix domain socket in a
 * temporary directory, while its terminal, log and main-thread queue are lists the test can read.
 * The fixture's options name small shell scripts as link opener and clipboard tool; these leave
 * record files that the tests wait for. Links sent through the control socket land in the queue
 * and reach the handler only after the test drains it, so the test decides when the main thread
 * takes its turn. The order there is to listen, deliver, then drain.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop/DesktopDevice.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace velmora::device {
namespace {

using velmora::testing::ReadFileText;
using velmora::testing::TempDir;

// Writes an executable script into `dir`.
std::filesystem::path Script(const std::filesystem::path& dir, const std::string& name,
                             const std::string& body) {
  // The stream is a temporary, so the file is flushed and closed at the end of the statement.
  // Linux refuses to execute a file that is still open for writing, so the script must be closed
  // before it is used.
  auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Waits (in real time) for a child process to leave its record behind.
std::string WaitForFile(const std::filesystem::path& path) {
  // A loaded machine may take seconds to start a child; the wait is on the record.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // The marker is polled, not the record itself, because the record exists as soon as the child
    // opens it and could be read half written. The scripts touch "<record>.done" as their last
    // step. The error_code overload keeps a failed check from throwing.
    if (std::filesystem::exists(path.string() + ".done", ec)) return ReadFileText(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A time-out gives a text that no record contains, so the caller's comparison fails and shows
  // that nothing arrived.
  return "<nothing>";
}

// The main-thread queue the device posts socket links to.
struct Queue {
  std::mutex mutex;
  std::vector<std::function<void()>> work;
  void Post(std::function<void()> w) {
    std::lock_guard lock(mutex);
    work.push_back(std::move(w));
  }
  // Swaps the list out under the lock and runs the work without it. A work item that posts again
  // would otherwise lock a mutex its own thread holds; as it is, the new item waits for the next
  // Drain.
  void Drain() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(work);
    }
    for (auto& w : now) w();
  }
};

// The option callbacks capture this fixture, and the devices are locals of the test bodies, so the
// lists and the queue outlive the devices that write to them.
struct Fixture : ::testing::Test {
  TempDir dir;
  std::vector<std::string> lines;
  std::vector<std::string> logs;
  Queue queue;

  DesktopDevice::Options Options() {
    DesktopDevice::Options options;
    options.terminal = [this](const std::string& line) { lines.push_back(line); };
    options.log = [this](const std::string& line) { logs.push_back(line); };
    options.post = [this](std::function<void()> w) { queue.Post(std::move(w)); };
    // The script finds its own directory through $0 and writes the argument count, then each
    // argument on a line of its own. One link therefore gives "1\n<link>\n", and a link split at
    // its spaces would give a higher count.
    options.opener = Script(dir.Path(), "opener",
                            "out=\"$(dirname \"$0\")/opened\"\n"
                            "echo \"$#\" > \"$out\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" "
                            ">> \"$out\"; done\ntouch \"$out.done\"\n")
                         .string();
    // The first tool does not exist, so the device has to pass over it to reach the script, which
    // saves its standard input as "clipboard".
    options.clipboardCommands = {{"no-such-clipboard-tool"},
                                 {Script(dir.Path(), "clip",
                                         "out=\"$(dirname \"$0\")/clipboard\"\n"
                                         "cat > \"$out\"\ntouch \"$out.done\"\n")
                                      .string()}};
    return options;
  }
};

using DesktopDeviceTest = Fixture;

TEST_F(DesktopDeviceTest, OpenUrlHandsTheLinkToTheOpenerAsOneArgumentWithoutAShell) {
  DesktopDevice device(Options());
  // Holds a separator, spaces, both forms of command substitution and both kinds of quotes. A
  // shell would split or expand these, so an unchanged record with a count of 1 shows that none
  // took part.
  const std::string url = "https://pay.example/?a=1;touch x&b=$(id) `id` 'q' \"d\"";
  device.OpenUrl(url);
  EXPECT_EQ(WaitForFile(dir.Path() / "opened"), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x"));
}

TEST_F(DesktopDeviceTest, TextThatIsNotAnAbsoluteUrlNeverReachesTheOpener) {
  DesktopDevice device(Options());
  // Covers option-like text, plain paths, a scheme with nothing after it, and schemes with a
  // leading digit, a space or non-ASCII bytes. The last two hold é as one Latin-1 byte and as two
  // UTF-8 bytes; neither counts as a scheme letter.
  for (std::string text : {"--help", "-n", "/etc/passwd", "relative/page.html", "",
                           "https:", "1http://x", "ht tp://x", "\xE9tp://x", "h\xC3\xA9://x"}) {
    EXPECT_THROW(device.OpenUrl(text), std::invalid_argument) << text;
  }
  // An absolute URL needs no "//" after its scheme, so this one is passed on.
  device.OpenUrl("mailto:someone@example.com");
  EXPECT_EQ(WaitForFile(dir.Path() / "opened"), "1\nmailto:someone@example.com\n");
}

TEST_F(DesktopDeviceTest, WithoutAnOpenerTheLinkIsPrintedAndAFailingSpawnIsThrown) {
  auto options = Options();
  // A missing opener is not an error: the link is printed for the user. Only an opener that is
  // found but cannot be started makes OpenUrl throw, as the second half checks.
  options.opener = "no-such-opener-anywhere";
  DesktopDevice device(options);
  device.OpenUrl("https://example.com/a");
  EXPECT_EQ(lines, std::vector<std::string>{"Open: https://example.com/a"});

  auto broken = Options();
  auto notExecutable = dir.Path() / "broken";
  // The literal is split because a hex escape takes as many hex digits as follow, so "\x7fELF"
  // would swallow the E. The file has the ELF magic and execute permission but is no loadable
  // image, so it is found and then fails to start.
  std::ofstream(notExecutable) << "\x7f"
                                  "ELF garbage";
  std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_all);
  broken.opener = notExecutable.string();
  DesktopDevice failing(broken);
  // posix_spawn reports exec failures of a non-executable image to the caller.
  EXPECT_THROW(failing.OpenUrl("https://example.com/b"), std::runtime_error);
}

TEST_F(DesktopDeviceTest, AnOpenerThatFailsIsToldAsAToastLineAndOneThatSucceedsIsNot) {
  struct Case {
    std::string body;  // the opener's script
    std::string how;   // "" = it succeeds
  };
  const std::vector<Case> cases = {
      // As xdg-open ends when no program handles the link.
      {"echo 'xdg-open: no method available for opening' >&2\nexit 3\n", "ended with status 3"},
      {"kill -TERM $$\n", "was ended by signal 15"},
      {"exit 0\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Found on PATH by name, as xdg-open is.
    TempDir bin;
    Script(bin.Path(), "fake-opener", c.body);
    const char* oldPath = std::getenv("PATH");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (bin.String() + ":" + savedPath).c_str(), 1);
    auto options = Options();
    options.opener = "fake-opener";
    // The fixture's list is shared by the cases, so a toast from the previous one must not be left
    // in it.
    lines.clear();
    {
      DesktopDevice device(options);
      device.OpenUrl("https://pay.example/checkout?id=7");
      // PATH is put back as soon as OpenUrl returns, so the opener's name has to be looked up
      // during that call. It is also restored before the checks, which keeps the change from
      // leaking into later tests.
      setenv("PATH", savedPath.c_str(), 1);
      // The opener's end is collected on a later frame, once it has ended.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (device.RunningTools() > 0 && std::chrono::steady_clock::now() < deadline) {
        device.CollectEndedTools();
        // The second check skips the pause when the call just above has collected the opener.
        if (device.RunningTools() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(device.RunningTools(), 0u);
    }
    if (c.how.empty()) {
      // The streamed message is evaluated only when the check fails, which means the list is not
      // empty, so front() has an element to return.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{
                           "Toast: The link could not be opened (fake-opener " + c.how +
                           "); open it in a browser yourself: "
                           "https://pay.example/checkout?id=7"});
    }
  }
}

TEST_F(DesktopDeviceTest, ShareIsATerminalLineAndTheMessageGoesToTheFirstClipboardToolFound) {
  DesktopDevice device(Options());
  device.MakeShare("Invite", "Join me", "Play at https://example.com/r/42\nsecond line");
  // The clipboard keeps the real line break, while the terminal line below shows it as a backslash
  // and an n.
  EXPECT_EQ(WaitForFile(dir.Path() / "clipboard"), "Play at https://example.com/r/42\nsecond line");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Share: Invite | Join me | Play at https://example.com/r/42\\nsecond line (copied to "
            "the clipboard)");

  auto options = Options();
  // With no usable tool the share line loses its "copied" suffix, and a direct SetClipboardText
  // logs the reason instead of failing.
  options.clipboardCommands = {{"no-such-clipboard-tool"}};
  DesktopDevice bare(options);
  lines.clear();
  bare.MakeShare("T", "S", "M");
  EXPECT_EQ(lines, std::vector<std::string>{"Share: T | S | M"});
  bare.SetClipboardText("x");
  EXPECT_EQ(logs.back(), "no clipboard tool on this desktop; the text was not copied");
}

TEST_F(DesktopDeviceTest, PageTextReachesTheTerminalAsOnePrintableLine) {
  auto options = Options();
  // Without an opener MakePayment also prints the link, which lets the test see how that line is
  // escaped.
  options.opener = "no-such-opener-anywhere";
  DesktopDevice device(options);
  // Page text that tries to act on the terminal: line breaks that imitate other output, a carriage
  // return, ESC[2J to clear the screen, and a title sequence that ends in BEL.
  const std::string message =
      "s\n== Whoops! ==\n[OK: type ok]\nline\rbreak \x1b[2J\x1b]0;TITLE\a end";
  device.MakeShare("t'\"\n\x1b[31mRED", "s", message);
  // The clipboard gets the text itself; only the terminal line is made printable.
  EXPECT_EQ(WaitForFile(dir.Path() / "clipboard"), message);
  device.ShowToast("\x1b[1mtoast\r");
  device.MakePayment("https://pay.example/?\x1b[2J\n");
  // Three calls after the device is built give four lines, because the payment prints its own line
  // and then the "Open:" fallback.
  ASSERT_EQ(lines.size(), 4u);
  // Control characters become visible escapes: ESC is \e, a line break \n, a carriage return \r,
  // and BEL the numeric form \x07. Printable characters such as the quotes stay as they are.
  EXPECT_EQ(lines[0],
            "Share: t'\"\\n\\e[31mRED | s | s\\n== Whoops! ==\\n[OK: type ok]\\nline\\rbreak "
            "\\e[2J\\e]0;TITLE\\x07 end (copied to the clipboard)");
  EXPECT_EQ(lines[1], "Toast: \\e[1mtoast\\r");
  EXPECT_EQ(lines[2], "Payment: https://pay.example/?\\e[2J\\n");
  EXPECT_EQ(lines[3], "Open: https://pay.example/?\\e[2J\\n");
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\x1b\r\n\a"), std::string::npos) << line;
  }

  // Without a terminal callback the line goes to standard output.
  options.terminal = nullptr;
  // No tool can be found, so the expected text below has no "copied" suffix.
  options.clipboardCommands = {{"no-such-clipboard-tool"}};
  DesktopDevice plain(options);
  std::ostringstream out;
  auto* previous = std::cout.rdbuf(out.rdbuf());
  plain.MakeShare("t'\"\n\x1b[31mRED", "s", message);
  // Restored before anything else happens: std::cout must not keep pointing at the buffer of a
  // local stream that is destroyed when the test ends.
  std::cout.rdbuf(previous);
  EXPECT_EQ(out.str(),
            "Share: t'\"\\n\\e[31mRED | s | s\\n== Whoops! ==\\n[OK: type ok]\\nline\\rbreak "
            "\\e[2J\\e]0;TITLE\\x07 end\n");
}

TEST_F(DesktopDeviceTest, PhoneOnlyServicesAreTerminalLinesAndPermissionsAreGranted) {
  DesktopDevice device(Options());
  device.ShowToast("Saved");
  device.Vibrate(100);
  // The path becomes a file URI with the space encoded as %20 and the slashes kept.
  std::string uri =
      device.GetUriForFile(device.PackageName() + ".fileprovider", "/data dir/ApkDownload.apk");
  EXPECT_EQ(uri, "file:///data%20dir/ApkDownload.apk");
  device.StartViewIntent(uri, "application/vnd.android.package-archive",
                         DeviceServices::kFlagActivityNewTask);
  EXPECT_TRUE(device.HasPermission("android.permission.CAMERA"));
  device.RequestPermission("android.permission.CAMERA");
  EXPECT_TRUE(device.HasPermission("android.permission.QUERY_ALL_PACKAGES"));
  // Toast, vibration and install give one line each. The permission calls print nothing, and
  // permissions are reported as held whether or not they were requested.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Toast: Saved");
  EXPECT_EQ(lines[1], "Vibrate: 100 ms");
  EXPECT_EQ(lines[2],
            "Install: the new application package is ready at file:///data%20dir/ApkDownload.apk "
            "(application/vnd.android.package-archive); install it with the system's package "
            "tool, then start the shell again");
}

TEST_F(DesktopDeviceTest, PaymentOpensThePaymentLink) {
  DesktopDevice device(Options());
  device.MakePayment("https://pay.example/checkout?id=7");
  EXPECT_EQ(WaitForFile(dir.Path() / "opened"), "1\nhttps://pay.example/checkout?id=7\n");
  // There is no "Open:" line here, since the opener was found and took the link.
  EXPECT_EQ(lines, std::vector<std::string>{"Payment: https://pay.example/checkout?id=7"});
}

TEST(DesktopDeviceDownloads, TheDownloadFolderComesFromTheUserDirectories) {
  struct Case {
    std::string file;  // user-dirs.dirs content; "-" = no file
    std::string expected;
  };
  // Home is /home/p throughout. A missing file or a relative folder falls back to Downloads under
  // it, a commented-out entry is ignored, "$HOME/" loses its trailing slash, and blanks or a
  // carriage return around the entry do no harm.
  const std::vector<Case> cases = {
      {"-", "/home/p/Downloads"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
       "/home/p/Téléchargements"},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/no\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/p"},
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", "/home/p/Downloads"},
      {"  XDG_DOWNLOAD_DIR=\"$HOME/Spaced\"  \r\n", "/home/p/Spaced"},
  };
  for (const auto& c : cases) {
    TempDir config;
    if (c.file != "-") std::ofstream(config.Path() / "user-dirs.dirs") << c.file;
    EXPECT_EQ(DesktopDevice::UserDownloadFolder("/home/p", config.Path()).string(), c.expected)
        << c.file;
  }
}

TEST_F(DesktopDeviceTest, LinksFromTheControlSocketReachTheHandlerOnTheMainThreadInOrder) {
  auto options = Options();
  options.launchUrl = "velmora://start?AddCash=1";
  DesktopDevice device(options);
  // The launch link is available only through LaunchUrl; the handler set below receives the
  // socket's links and not this one.
  EXPECT_EQ(device.LaunchUrl(), "velmora://start?AddCash=1");
  ASSERT_EQ(device.ListenForLinks(dir.Path()), "");

  struct stat info {};
  ASSERT_EQ(stat((dir.Path() / DeepLinkSocket::kFileName).c_str(), &info), 0);
  // The mask drops the file type bits. What remains is read and write for the owner alone, so
  // other ordinary users cannot connect.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string error;
  // Links that arrive before the receiver subscribes wait for it.
  ASSERT_TRUE(DeepLinkSocket::Deliver(dir.Path(), "velmora://pay?AddCash=T1", error)) << error;
  // Runs the posted work while no handler is set, so the device has to keep T1 itself.
  queue.Drain();
  std::vector<std::string> received;
  device.SetDeepLinkHandler([&](const std::string& url) { received.push_back(url); });
  ASSERT_TRUE(DeepLinkSocket::Deliver(dir.Path(), "velmora://pay?AddCash=T2", error)) << error;
  // T1 was handed over by SetDeepLinkHandler itself. T2 has been accepted by the socket but sits
  // in the queue, which shows that the handler does not run on the socket's side.
  EXPECT_EQ(received, std::vector<std::string>{"velmora://pay?AddCash=T1"});
  queue.Drain();
  EXPECT_EQ(received,
            (std::vector<std::string>{"velmora://pay?AddCash=T1", "velmora://pay?AddCash=T2"}));
}

TEST_F(DesktopDeviceTest, AThrowingHandlerIsLoggedAndLaterLinksStillArrive) {
  DesktopDevice device(Options());
  ASSERT_EQ(device.ListenForLinks(dir.Path()), "");
  int calls = 0;
  device.SetDeepLinkHandler([&](const std::string&) {
    if (++calls == 1) throw std::runtime_error("receiver broke");
  });
  std::string error;
  ASSERT_TRUE(DeepLinkSocket::Deliver(dir.Path(), "a:1", error));
  ASSERT_TRUE(DeepLinkSocket::Deliver(dir.Path(), "a:2", error));
  // Both links run in one Drain, so an exception that left the first work item would end the loop
  // and lose the second. Two calls show that the device catches it.
  queue.Drain();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(logs.back(), "deep link handler failed: receiver broke");
}

TEST_F(DesktopDeviceTest, DeliveryFailsClearlyWithoutAShellAndRefusesLinksThatAreNotOneLine) {
  std::string error;
  EXPECT_FALSE(DeepLinkSocket::Deliver(dir.Path(), "a:1", error));
  EXPECT_EQ(error, "no shell is running with the data directory " + dir.String());

  {
    DesktopDevice device(Options());
    ASSERT_EQ(device.ListenForLinks(dir.Path()), "");
    // Empty text, an embedded line feed, a carriage return, and a text one byte above the limit.
    for (std::string bad : {std::string(""), std::string("a:1\nb:2"), std::string("a:\r"),
                            std::string(DeepLinkSocket::kMaxLinkBytes + 1, 'x')}) {
      EXPECT_FALSE(DeepLinkSocket::Deliver(dir.Path(), bad, error));
    }
    // The two bytes of "a:" plus kMaxLinkBytes - 2 more make exactly kMaxLinkBytes, so the limit
    // itself is still accepted.
    EXPECT_TRUE(DeepLinkSocket::Deliver(
        dir.Path(), "a:" + std::string(DeepLinkSocket::kMaxLinkBytes - 2, 'x'), error))
        << error;
  }
  // The device removes its socket when it goes.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / DeepLinkSocket::kFileName));
  EXPECT_FALSE(DeepLinkSocket::Deliver(dir.Path(), "a:1", error));
  EXPECT_EQ(error, "no shell is running with the data directory " + dir.String());
}

TEST_F(DesktopDeviceTest, AStaleSocketFileIsReplacedAndADeepDataDirectoryWorks) {
  // A Unix socket address holds only about a hundred bytes of path (108 on Linux), so a directory
  // of 150 or more cannot be written into it directly.
  auto deep = dir.Path();
  while (deep.string().size() < 150) deep /= "a-rather-long-directory-name";
  std::filesystem::create_directories(deep);
  // An existing file of any kind at that path makes bind fail, so the device has to remove it
  // first.
  std::ofstream(deep / DeepLinkSocket::kFileName) << "left by a crashed run";
  DesktopDevice device(Options());
  ASSERT_EQ(device.ListenForLinks(deep), "");
  std::vector<std::string> received;
  device.SetDeepLinkHandler([&](const std::string& url) { received.push_back(url); });
  std::string error;
  ASSERT_TRUE(DeepLinkSocket::Deliver(deep, "velmora://x?AddCash=9", error)) << error;
  queue.Drain();
  EXPECT_EQ(received, std::vector<std::string>{"velmora://x?AddCash=9"});
}

TEST_F(DesktopDeviceTest, AStalledClientDoesNotKeepOthersOutForever) {
  DesktopDevice device(Options());
  ASSERT_EQ(device.ListenForLinks(dir.Path()), "");
  std::vector<std::string> received;
  device.SetDeepLinkHandler([&](const std::string& url) { received.push_back(url); });
  // A client that connects and sends nothing is dropped after the socket's time-out.
  int stalled = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir.Path() / DeepLinkSocket::kFileName).string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  std::string error;
  EXPECT_TRUE(DeepLinkSocket::Deliver(dir.Path(), "a:after", error)) << error;
  // Closed only after the delivery, so the other link got through while this connection was still
  // open.
  close(stalled);
  queue.Drain();
  EXPECT_EQ(received, std::vector<std::string>{"a:after"});
}

}  // namespace
}  // namespace velmora::device
