#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/Result.h"
#include "webview/Signal.h"

namespace velmora::webview {

enum class LoadProgressKind { Started, Finished, Failed, Updated };

struct LoadProgressEvent {
  LoadProgressKind kind = LoadProgressKind::Updated;
  std::string url;
};

struct LoadFailure {
  std::string url;
  std::string error;   // the browser's error text, or "HTTP <status>"
  int httpStatus = 0;  // 0 when the load failed below HTTP
};

// An exception that a script of the top frame did not catch.
struct PageException {
  std::string text;  // the browser's summary and the exception's description
  std::string url;   // the script that threw, when known
  int line = 0;
  // An unhandled promise rejection rather than a thrown exception.
  bool promiseRejection = false;
};

// A text that the page posted with window.velmora.postMessage(text), and the
// origin (scheme://host[:port]) of the document that posted it, as the browser
// reported it when that document's script context was created.
struct PageMessage {
  std::string text;
  std::string origin;
};

struct ConsoleMessage {
  std::string level;  // "log", "warning", "error", ...
  std::string text;
  std::string url;  // the script that logged it, when known
  int line = 0;
};

// The page side of a web view: what the shell runs in the page and hears from
// it. Every event is emitted on the main thread, in the order the browser
// produced it. The public calls check their arguments and state, then hand over
// to the implementation's *_impl; after disposal they do nothing.
class PageView {
 public:
  PageView() = default;
  virtual ~PageView() = default;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  bool IsDisposed() const { return disposed_; }
  virtual bool IsInitialized() const = 0;

  // Fire and forget: evaluates `script` in the page's main world. Failures in
  // the page are the page's; they never reach the caller.
  void RunScript(const std::string& script);
  // An empty URL loads about:blank.
  void LoadUrl(const std::string& url);
  // Loads the document shown again, asking the server for every file of it
  // instead of the browser's cache: after the files behind it were replaced.
  // A document that failed to load is loaded anew from its URL.
  void ReloadIgnoringCache();
  // The URL of the document currently shown ("" before the first load).
  virtual std::string Url() const = 0;
  // How many loads of another document (LoadProgressKind::Started) the page
  // has begun: a document is told apart from the ones before and after it by
  // this number. Counted before the handlers hear of the load.
  std::uint64_t Navigations() const { return navigations_; }

  virtual bool SupportsNativeZoom() const { return false; }
  virtual void SetNativeZoom(bool /*enabled*/) {}

  // Writes a PNG of the page's viewport to `path`, replacing it atomically;
  // `done` runs once on the main thread with Ok when the file was written, or
  // why not. Where screenshots are not supported, and after disposal, it runs
  // at once with a failure.
  using ScreenshotDone = std::function<void(const engine::Result& written)>;
  void Screenshot(const std::filesystem::path& path, ScreenshotDone done);

  Signal<const ConsoleMessage&> ConsoleMessageLogged{"console message"};
  Signal<const PageMessage&> MessagePosted{"page message"};
  Signal<const LoadProgressEvent&> LoadProgressChanged{"load progress"};
  Signal<const LoadFailure&> LoadFailed{"load failure"};
  // Also logged as a console message of level "error", before this.
  Signal<const PageException&> ExceptionThrown{"page exception"};

 protected:
  virtual void RunScriptImpl(const std::string& script) = 0;
  virtual void LoadUrlImpl(const std::string& url) = 0;
  // Where the browser has no such reload: a load of the current URL.
  virtual void ReloadIgnoringCacheImpl() { LoadUrlImpl(Url()); }
  virtual void ScreenshotImpl(const std::filesystem::path& path, ScreenshotDone done);
  // For implementations: emits LoadProgressChanged, counting a Started one
  // as a navigation first.
  void ReportLoadProgress(const LoadProgressEvent& event);
  // For implementations: after this, calls are ignored and IsDisposed() is true.
  void MarkDisposed() { disposed_ = true; }

 private:
  bool disposed_ = false;
  std::uint64_t navigations_ = 0;
};

}  // namespace velmora::webview
