#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/DeepLinkSocket.h"
#include "desktop/DesktopAttribution.h"
#include "desktop/ExternalTool.h"
#include "device/DeviceServices.h"

namespace velmora::device {

// The phone's services on a Linux desktop. Links and text go to the desktop's
// own tools, started with an argument vector (never through a shell); what a
// desktop has no equivalent for (toasts, the package installer, the vibrator)
// becomes a line for the person at the terminal, its control characters made
// visible (text::TerminalText). Permissions are granted.
// Deep links come from the launch URL and, while running, from the control
// socket in the data directory (DeepLinkSocket).
//
// Threads: every call on the main thread; links from the socket reach the
// handler through `post`, which must run its work on the main thread.
class DesktopDevice final : public DeviceServices {
 public:
  struct Options {
    std::string launchUrl;  // "" = started without a link
    std::string packageName = "com.velmora.shell";
    std::string opener = "xdg-open";  // program name or path; "" = print links instead
    // Clipboard commands tried in order (argv, the text on standard input);
    // empty = chosen from the desktop session (wl-copy, xclip, xsel).
    std::vector<std::vector<std::string>> clipboardCommands;
    std::function<void(const std::string&)> terminal;  // a line for the person
    std::function<void(const std::string&)> log;       // the diagnostic log
    std::function<void(std::function<void()>)> post;   // work for the main thread
    std::filesystem::path downloadFolder;              // "" = the user's download directory
  };

  explicit DesktopDevice(Options options);
  ~DesktopDevice() override;

  // Accepts links from `open-link` through the control socket in `dataDirectory`.
  // "" on success, otherwise the reason.
  std::string ListenForLinks(const std::filesystem::path& dataDirectory);
  // Stops taking links and removes the socket; run before the main-thread
  // queue goes away. Also done on destruction.
  void StopListening();
  // Collects the tools that have ended; an opener that failed (no handler
  // for the link) is told to the person as a toast line. Run every frame.
  void CollectEndedTools();
  // The tools started and not collected yet.
  std::size_t RunningTools() const { return tools_.Running(); }

  // The user's download directory: XDG_DOWNLOAD_DIR from user-dirs.dirs in
  // `configHome` (default {home}/.config), else {home}/Downloads.
  static std::filesystem::path UserDownloadFolder(const std::filesystem::path& home,
                                                  const std::filesystem::path& configHome);
  // True for text that starts with a URI scheme ("https:", "mailto:"), so
  // that an opener never takes it for an option or a file name.
  static bool HasUriScheme(const std::string& text);
  // The clipboard commands for the session described by the environment.
  static std::vector<std::vector<std::string>> SessionClipboardCommands();

  bool HasPermission(const std::string& permission) override;
  void RequestPermission(const std::string& permission) override;
  void MakeShare(const std::string& title, const std::string& subject,
                 const std::string& message) override;
  void MakePayment(const std::string& uri) override;
  void ShowToast(const std::string& message) override;
  std::string PackageName() override;
  std::string GetUriForFile(const std::string& authority, const std::string& path) override;
  void StartViewIntent(const std::string& uri, const std::string& mimeType, int flags) override;
  void Vibrate(std::int64_t milliseconds) override;
  void OpenUrl(const std::string& url) override;
  void SetClipboardText(const std::string& text) override;
  std::string LaunchUrl() override;
  void SetDeepLinkHandler(std::function<void(const std::string& url)> handler) override;
  AttributionService& Attribution() override { return attribution_; }
  std::filesystem::path DownloadFolder() override;

 private:
  void Terminal(const std::string& line);
  void Log(const std::string& line);
  // On the main thread: hands the link to the handler, or keeps it until one is set.
  void ArrivedLink(const std::string& url);
  bool CopyToClipboard(const std::string& text);

  Options options_;
  DesktopAttribution attribution_;
  ExternalTool tools_;
  std::function<void(const std::string&)> deepLinkHandler_;
  std::deque<std::string> waitingLinks_;
  // Work posted from the socket's thread checks this before touching the device.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<DeepLinkSocket> socket_;
};

}  // namespace velmora::device
