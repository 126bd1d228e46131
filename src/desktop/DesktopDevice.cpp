/*
 * Carries out phone-service calls on a desktop: text and links go to helper programs through
 * tools_, and the rest is printed as terminal lines. Incoming links travel the other way: the
 * socket's thread posts each one to the main-thread queue, where ArrivedLink calls the handler or
 * stores the link until SetDeepLinkHandler supplies one. Helpers are not waited for, so a link
 * opener that fails is reported only later, when tools_ reaps it.
 */
#include "desktop/DesktopDevice.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "text/Ascii.h"
#include "text/PercentCoding.h"
#include "text/TerminalText.h"

namespace velmora::device {

DesktopDevice::DesktopDevice(Options options)
    : options_(std::move(options)), attribution_([this](const std::string& line) { Log(line); }) {
  if (options_.clipboardCommands.empty()) options_.clipboardCommands = SessionClipboardCommands();
}

DesktopDevice::~DesktopDevice() {
  StopListening();  // joins the socket's thread before the rest goes
  *alive_ = false;
  // One last pass that does not block: end handlers called here still print through options_,
  // which lives until the members are destroyed. Tools that are still running are left alone.
  tools_.Reap();
}

void DesktopDevice::Terminal(const std::string& line) {
  // Every line carries page or link text: it stays one line and sends no
  // control sequences to the person's terminal.
  const std::string printable = text::TerminalText::Printable(line);
  if (options_.terminal) {
    options_.terminal(printable);
  } else {
    std::cout << printable << std::endl;
  }
}

void DesktopDevice::Log(const std::string& line) {
  if (options_.log) options_.log(line);
}

std::string DesktopDevice::ListenForLinks(const std::filesystem::path& dataDirectory) {
  // Posted work can still sit in the queue after the device is gone, so it holds a weak reference:
  // lock() then gives null and `this` is not touched.
  std::weak_ptr<bool> alive = alive_;
  auto post = options_.post;
  // The assignment destroys an earlier socket before the new one binds, so the old one's removal
  // of its file cannot take away the new file.
  socket_ = std::make_unique<DeepLinkSocket>([this, alive, post](const std::string& url) {
    if (!post) throw std::logic_error("no main-thread queue for deep links");
    post([this, alive, url] {
      auto token = alive.lock();
      if (token && *token) ArrivedLink(url);
    });
  });
  std::string error = socket_->Listen(dataDirectory);
  if (!error.empty()) socket_.reset();
  return error;
}

void DesktopDevice::StopListening() { socket_.reset(); }

void DesktopDevice::ArrivedLink(const std::string& url) {
  if (!deepLinkHandler_) {
    waitingLinks_.push_back(url);
    return;
  }
  try {
    // An exception from the handler is logged and ends here, so it neither reaches the main-thread
    // queue nor stops SetDeepLinkHandler from passing on the links that follow.
    deepLinkHandler_(url);
  } catch (const std::exception& e) {
    Log(std::string("deep link handler failed: ") + e.what());
  }
}

std::filesystem::path DesktopDevice::UserDownloadFolder(const std::filesystem::path& home,
                                                        const std::filesystem::path& configHome) {
  std::filesystem::path config = configHome.empty() ? home / ".config" : configHome;
  // A missing or unreadable file makes the first getline fail, which leads straight to the default
  // folder.
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    // Trailing blanks and a carriage return have to go first, or the closing quote would not be
    // the last character and the quotes would stay in the path.
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.pop_back();
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // The file allows only "$HOME/..." or an absolute path.
    if (value.starts_with("$HOME")) {
      // What follows "$HOME" must be empty or start with a slash; "$HOMEX/a" matches neither case,
      // so the search goes on with the next line.
      std::string rest = value.substr(5);
      if (rest.empty() || rest == "/") return home;
      // With home /home/u, "$HOME/Down" leaves "/Down" and gives /home/u/Down. The slash is cut
      // off because joining an absolute path would replace `home` altogether.
      if (rest.front() == '/') return home / rest.substr(1);
    } else if (!value.empty() && value.front() == '/') {
      return value;
    }
  }
  return home / "Downloads";
}

bool DesktopDevice::HasUriScheme(const std::string& text) {
  if (text.empty() || !text::Ascii::IsAlpha(text[0])) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    // Something must follow the colon: "mailto:a" has it at 6 of 8 characters and passes, while
    // "mailto:" alone fails since 7 < 7 is false.
    if (text[i] == ':') return i + 1 < text.size();
    if (!text::Ascii::IsSchemeChar(text[i])) return false;
  }
  return false;
}

std::vector<std::vector<std::string>> DesktopDevice::SessionClipboardCommands() {
  std::vector<std::vector<std::string>> commands;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  // An empty variable counts as unset. When both displays are set, wl-copy comes first and the X11
  // tools serve as fallbacks.
  if (wayland != nullptr && *wayland != '\0') commands.push_back({"wl-copy"});
  if (x11 != nullptr && *x11 != '\0') {
    commands.push_back({"xclip", "-selection", "clipboard", "-in"});
    commands.push_back({"xsel", "--clipboard", "--input"});
  }
  return commands;
}

bool DesktopDevice::HasPermission(const std::string&) { return true; }

void DesktopDevice::RequestPermission(const std::string& permission) {
  Log("permission " + permission + " is granted on the desktop");
}

bool DesktopDevice::CopyToClipboard(const std::string& text) {
  // Programs that are not found are passed over silently, and one that fails to start is logged
  // before the next is tried. True means that a tool was started, not that it accepted the text.
  for (const auto& command : options_.clipboardCommands) {
    if (command.empty()) continue;
    auto program = ExternalTool::Find(command[0]);
    if (!program) continue;
    std::string error;
    std::vector<std::string> args(command.begin() + 1, command.end());
    if (tools_.Spawn(*program, args, text, error)) return true;
    Log("clipboard: " + error);
  }
  return false;
}

void DesktopDevice::MakeShare(const std::string& title, const std::string& subject,
                              const std::string& message) {
  bool copied = CopyToClipboard(message);
  Terminal("Share: " + title + " | " + subject + " | " + message +
           (copied ? " (copied to the clipboard)" : ""));
}

void DesktopDevice::MakePayment(const std::string& uri) {
  Terminal("Payment: " + uri);
  // OpenUrl throws on a URI without a scheme, so the line is printed first and the person sees the
  // URI either way.
  OpenUrl(uri);
}

void DesktopDevice::ShowToast(const std::string& message) { Terminal("Toast: " + message); }

std::string DesktopDevice::PackageName() { return options_.packageName; }

// The path is made absolute and normalised before it is encoded: from /srv, "x/../a" becomes
// /srv/a. This is done on the text alone, so symbolic links are not resolved.
std::string DesktopDevice::GetUriForFile(const std::string&, const std::string& path) {
  // No file provider on a desktop: the file itself, as a file URI.
  return "file://" + text::PercentCoding::EncodePath(
                         std::filesystem::absolute(path).lexically_normal().string());
}

void DesktopDevice::StartViewIntent(const std::string& uri, const std::string& mimeType, int) {
  Terminal("Install: the new application package is ready at " + uri + " (" + mimeType +
           "); install it with the system's package tool, then start the shell again");
}

void DesktopDevice::Vibrate(std::int64_t milliseconds) {
  Terminal("Vibrate: " + std::to_string(milliseconds) + " ms");
}

void DesktopDevice::OpenUrl(const std::string& url) {
  if (!HasUriScheme(url)) throw std::invalid_argument("not an absolute URL: " + url);
  // An empty opener name also finds nothing, which is how the option to print links takes effect.
  auto program = ExternalTool::Find(options_.opener);
  if (!program) {
    Terminal("Open: " + url);
    return;
  }
  std::string error;
  const std::string opener = program->filename().string();
  // Runs in a later Reap, long after this call has returned, so the link and the opener's name are
  // captured by value. On Linux a wait status of 768 means exit code 3 and reads "ended with
  // status 3".
  auto told = [this, url, opener](int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    const std::string how = WIFEXITED(status)
                                ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                : "was ended by signal " + std::to_string(WTERMSIG(status));
    Terminal("Toast: The link could not be opened (" + opener + " " + how +
             "); open it in a browser yourself: " + url);
  };
  if (!tools_.Spawn(*program, {url}, std::nullopt, error, told)) {
    throw std::runtime_error("could not open the link: " + error);
  }
}

void DesktopDevice::CollectEndedTools() { tools_.Reap(); }

void DesktopDevice::SetClipboardText(const std::string& text) {
  if (!CopyToClipboard(text)) Log("no clipboard tool on this desktop; the text was not copied");
}

std::string DesktopDevice::LaunchUrl() { return options_.launchUrl; }

void DesktopDevice::SetDeepLinkHandler(std::function<void(const std::string& url)> handler) {
  deepLinkHandler_ = std::move(handler);
  // Stored links are delivered oldest first, each taken off the queue before its call. An empty
  // handler leaves them waiting for the next one.
  while (deepLinkHandler_ && !waitingLinks_.empty()) {
    std::string url = std::move(waitingLinks_.front());
    waitingLinks_.pop_front();
    ArrivedLink(url);
  }
}

std::filesystem::path DesktopDevice::DownloadFolder() {
  if (!options_.downloadFolder.empty()) return options_.downloadFolder;
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated as unset: it becomes "", which UserDownloadFolder
  // replaces with .config under the home directory.
  return UserDownloadFolder(home != nullptr ? home : "/",
                            config != nullptr && *config == '/' ? config : "");
}

}  // namespace velmora::device
