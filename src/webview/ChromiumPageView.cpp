/*
 * Drives one page over the protocol session and turns the browser's events into the page view's
 * own signals. Outgoing work passes through Command, which adds the session id and refuses once
 * the view is disposed. Incoming events enter at HandleEvent: script context events keep the
 * tables that later decide where a message or exception came from, and navigation events feed the
 * load tracker, which reports progress and failures back. Contexts are recorded even before
 * tracking starts, while navigation events count only afterwards.
 */
#include "webview/ChromiumPageView.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "text/Base64Text.h"
#include "webview/OversizedEvent.h"
#include "webview/WebView.h"

namespace velmora::webview {

namespace {

using nlohmann::json;

// Evaluation results are kept by the page in this group until released.
constexpr const char* kScriptObjectGroup = "velmora-run";

std::string Text(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing or non-numeric member gives `otherwise`. Callers pass -1 for context ids so that an
// absent id isn't taken for context 0.
int Integer(const json& object, const char* key, int otherwise = 0) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<int>() : otherwise;
}

// The readable form of one logged value.
std::string Describe(const json& remoteObject) {
  // Strings are returned bare and other values as JSON, so the text abc has no quotes, and null
  // reads as null.
  if (const auto value = remoteObject.find("value"); value != remoteObject.end()) {
    return value->is_string() ? value->get<std::string>() : value->dump();
  }
  // Numbers that JSON can't hold, such as NaN or Infinity, arrive as text in this member.
  if (auto text = Text(remoteObject, "unserializableValue"); !text.empty()) return text;
  if (auto text = Text(remoteObject, "description"); !text.empty()) return text;
  // The last resort, which is what undefined comes to: it has a type but neither value nor
  // description.
  return Text(remoteObject, "type");
}

// Joins the summary and the thrown value: "Uncaught" and "Error: x" become "Uncaught Error: x". If
// either is empty, the other stands without a stray space.
std::string ExceptionText(const json& details) {
  std::string text = Text(details, "text");
  if (const auto exception = details.find("exception"); exception != details.end()) {
    const std::string description = Describe(*exception);
    if (!description.empty()) text += (text.empty() ? "" : " ") + description;
  }
  return text;
}

// Writes `bytes` to a temporary file beside `path`, flushes it and renames it
// over `path`, so a reader sees the old file or the whole new one.
std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary file has to be in the target's folder, because rename can't replace a file
  // across file systems.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
  size_t written = 0;
  // One write may take only part of the bytes, so the loop goes on from `written`; a call
  // interrupted by a signal is repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that the new name isn't given to data that has yet to reach the
  // disk.
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  // Saved at once, since close may overwrite errno.
  const int error = errno;
  ::close(fd);
  // A failed write skips the rename, so the old file stays as it was. The reason then comes from
  // the saved error, otherwise from the rename's own errno.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(ok ? errno : error);
    ::unlink(temp.c_str());
    return "cannot write " + path.string() + ": " + reason;
  }
  // An empty string means success.
  return {};
}

}  // namespace

// The tracker's callbacks capture `this`, so what loads_ finds out leaves through this view's own
// reporting.
ChromiumPageView::ChromiumPageView(DevToolsClient& client, std::string sessionId,
                                   std::string mainFrameId, DebugFlag debug,
                                   ShellSignalHandler onShellSignal, std::size_t maxMessageBytes)
    : client_(client),
      sessionId_(std::move(sessionId)),
      mainFrameId_(std::move(mainFrameId)),
      debug_(std::move(debug)),
      onShellSignal_(std::move(onShellSignal)),
      maxMessageBytes_(maxMessageBytes),
      loads_([this](const LoadProgressEvent& event) { ReportLoadProgress(event); },
             [this](const LoadFailure& failure) { LoadFailed.Emit(failure); }) {}

// After disposal the handler is called at once, before Command returns, instead of later from the
// client. Callers must cope with both, and handlers that go on to act check IsDisposed themselves.
void ChromiumPageView::Command(std::string_view method, nlohmann::json params,
                               DevToolsClient::AnswerHandler onAnswer) {
  engine::CheckMainThread();
  if (IsDisposed()) {
    if (onAnswer) onAnswer(DevToolsAnswer{{}, "the page view is disposed"});
    return;
  }
  client_.Send(method, std::move(params), sessionId_, std::move(onAnswer));
}

void ChromiumPageView::SetViewport(const Viewport& viewport, bool followWindow) {
  engine::CheckMainThread();
  // A square viewport counts as portrait: 800x400 reports landscape at angle 90, while 400x400
  // reports portrait at angle 0.
  const bool landscape = viewport.width > viewport.height;
  // A width and height of 0 leave the page's size to its window.
  Command("Emulation.setDeviceMetricsOverride",
          {{"width", followWindow ? 0 : viewport.width},
           {"height", followWindow ? 0 : viewport.height},
           {"deviceScaleFactor", viewport.deviceScaleFactor},
           {"mobile", viewport.mobile},
           {"screenWidth", viewport.width},
           {"screenHeight", viewport.height},
           {"screenOrientation",
            {{"type", landscape ? "landscapePrimary" : "portraitPrimary"},
             {"angle", landscape ? 90 : 0}}}},
          [](const DevToolsAnswer& answer) {
            if (!answer.Ok()) engine::Log::Warning("web view: viewport refused: " + answer.error);
          });
}

void ChromiumPageView::RunShellWorldScript(const std::string& script) {
  engine::CheckMainThread();
  // The world of that name is the one the shell's listeners and binding live in.
  Command("Page.createIsolatedWorld",
          {{"frameId", mainFrameId_}, {"worldName", PageBridge::kShellWorld}},
          [this, script](const DevToolsAnswer& answer) {
            // The script needs the id of the world just made, so it is sent only from this answer.
            // An answer without an id gives -1 and ends here.
            const int contextId = Integer(answer.result, "executionContextId", -1);
            if (!answer.Ok() || contextId < 0 || IsDisposed()) {
              if (debug_()) engine::Log::Warning("web view: no shell world: " + answer.error);
              return;
            }
            Command("Runtime.evaluate",
                    {{"expression", script}, {"contextId", contextId}, {"returnByValue", true}},
                    [this](const DevToolsAnswer& done) {
                      if (!done.Ok() && debug_())
                        engine::Log::Warning("web view: shell script not run: " + done.error);
                    });
          });
}

void ChromiumPageView::RunScriptImpl(const std::string& script) {
  Command("Runtime.evaluate", {{"expression", script}, {"objectGroup", kScriptObjectGroup}},
          [this](const DevToolsAnswer& answer) {
            // This means the command itself failed; a script that ran and threw comes back as a
            // good answer with exceptionDetails.
            if (!answer.Ok()) {
              if (debug_()) engine::Log::Warning("web view: script not run: " + answer.error);
              return;
            }
            const auto details = answer.result.find("exceptionDetails");
            if (details != answer.result.end() && debug_()) {
              engine::Log::Warning("web view: script failed: " + ExceptionText(*details));
            }
            // What the script returned stays alive in the page until released.
            const auto result = answer.result.find("result");
            // A plain value such as the result of 1 + 1 has no objectId and leaves nothing to
            // release. An object or an exception does, and would pile up in the page with each
            // script run.
            if (details != answer.result.end() ||
                (result != answer.result.end() && result->contains("objectId"))) {
              Command("Runtime.releaseObjectGroup", {{"objectGroup", kScriptObjectGroup}});
            }
          });
}

void ChromiumPageView::LoadUrlImpl(const std::string& url) {
  // Only the address sent to the browser is swapped. The tracker is still given the URL that the
  // caller asked for.
  const bool blank = !blankPageUrl_.empty() && url == WebView::kBlankPage;
  Command("Page.navigate", {{"url", blank ? blankPageUrl_ : url}},
          [this, url](const DevToolsAnswer& answer) {
            if (IsDisposed()) return;
            if (!answer.Ok()) {
              // No loader id exists when the command was refused, so the failure is reported with
              // an empty one.
              loads_.NavigateAnswered("", url, answer.error);
              return;
            }
            loads_.NavigateAnswered(Text(answer.result, "loaderId"), url,
                                    Text(answer.result, "errorText"));
          });
}

void ChromiumPageView::ReloadIgnoringCacheImpl() {
  // A document that never committed (its load failed) has nothing to
  // reload: the URL is loaded anew, which the browser does not cache.
  Command("Page.reload", {{"ignoreCache", true}}, [this](const DevToolsAnswer& answer) {
    // Disposal also answers with an error, and must not be mistaken for a page that needs loading.
    if (!answer.Ok() && !IsDisposed()) LoadUrlImpl(Url());
  });
}

// `done` is called once on each path of the answer. The handler uses nothing of the view, so an
// image that arrives after disposal is still written.
void ChromiumPageView::ScreenshotImpl(const std::filesystem::path& path, ScreenshotDone done) {
  Command("Page.captureScreenshot", {{"format", "png"}},
          [path, done = std::move(done)](const DevToolsAnswer& answer) {
            if (!answer.Ok()) {
              done(engine::Result::Failure("browser", "screenshot refused: " + answer.error));
              return;
            }
            // The protocol sends binary data as base64.
            const std::string png =
                text::Base64Text::Decode(Text(answer.result, "data")).value_or("");
            // Missing data and undecodable base64 both end up empty here, before the file is
            // touched.
            if (png.empty()) {
              done(engine::Result::Failure("browser", "the browser sent no image"));
              return;
            }
            std::string error = WriteFileAtomically(path, png);
            done(error.empty() ? engine::Result::Success()
                               : engine::Result::Failure("disk", std::move(error)));
          });
}

bool ChromiumPageView::IsMainFrame(const nlohmann::json& params, const char* key) const {
  return Text(params, key) == mainFrameId_;
}

void ChromiumPageView::HandleEvent(std::string_view method, const nlohmann::json& params) {
  engine::CheckMainThread();
  if (IsDisposed()) return;
  if (method == "Runtime.bindingCalled") {
    OnBindingCalled(params);
  } else if (method == "Runtime.executionContextCreated") {
    const json& context = params.value("context", json::object());
    const json& aux = context.value("auxData", json::object());
    contexts_.Created(Integer(context, "id", -1), Text(context, "origin"), Text(context, "name"),
                      aux.value("isDefault", false));
    // auxData names the frame, and isDefault sets the page's own world apart from isolated ones.
    // Exceptions are later matched against this set.
    if (IsMainFrame(aux) && aux.value("isDefault", false))
      topFrameContexts_.insert(Integer(context, "id", -1));
  } else if (method == "Runtime.executionContextDestroyed") {
    // Both tables must drop the id together, or a dead context would still count as a source.
    contexts_.Destroyed(Integer(params, "executionContextId", -1));
    topFrameContexts_.erase(Integer(params, "executionContextId", -1));
  } else if (method == "Runtime.executionContextsCleared") {
    contexts_.Cleared();
    topFrameContexts_.clear();
  } else if (method == "Runtime.consoleAPICalled") {
    OnConsoleCalled(params);
  } else if (method == "Runtime.exceptionThrown") {
    OnExceptionThrown(params);
  } else if (method == "Inspector.targetCrashed") {
    engine::Log::Error("web view: the page's renderer crashed");
  } else if (!tracking_) {
    // Everything above is handled regardless of tracking. Contexts created before the first
    // navigation would otherwise be unknown when their messages arrive.
    return;
  } else if (method.starts_with("Network.")) {
    OnNetworkEvent(method, params);
  } else if (method == "Page.frameStartedNavigating") {
    const std::string type = Text(params, "navigationType");
    // The partial word matches both "sameDocument" and "SameDocument" but not "differentDocument".
    // Moves within a document load nothing and are reported by Page.navigatedWithinDocument.
    if (IsMainFrame(params) && type.find("ameDocument") == std::string::npos &&
        !IsIgnored(Text(params, "url"))) {
      loads_.NavigationStarted(Text(params, "loaderId"), Text(params, "url"));
    }
  } else if (method == "Page.frameNavigated") {
    const json& frame = params.value("frame", json::object());
    // A frame with a parent is embedded in the page, and its navigation is not the page's.
    if (!frame.contains("parentId") && Text(frame, "id") == mainFrameId_ &&
        !IsIgnored(Text(frame, "url"))) {
      // unreachableUrl is set when the browser shows an error page in place of the address, which
      // lets the tracker tell such a commit from a real one.
      loads_.Committed(Text(frame, "loaderId"), Text(frame, "url"), Text(frame, "unreachableUrl"));
    }
  } else if (method == "Page.lifecycleEvent") {
    if (IsMainFrame(params) && Text(params, "name") == "load") {
      loads_.LoadEventFired(Text(params, "loaderId"));
    }
  } else if (method == "Page.navigatedWithinDocument") {
    if (IsMainFrame(params)) loads_.NavigatedWithinDocument(Text(params, "url"));
  }
}

void ChromiumPageView::OnNetworkEvent(std::string_view method, const nlohmann::json& params) {
  if (Text(params, "type") != "Document") return;
  const std::string requestId = Text(params, "requestId");
  if (method == "Network.requestWillBeSent") {
    // A navigation's own document request carries the loader id as its request id.
    if (!IsMainFrame(params) || requestId != Text(params, "loaderId")) return;
    const std::string url = Text(params.value("request", json::object()), "url");
    if (IsIgnored(url)) return;
    // A redirect keeps the request id and only changes the URL, so it continues the running
    // navigation instead of starting another.
    if (params.contains("redirectResponse")) {
      loads_.Redirected(requestId, url);
    } else {
      // Page.frameStartedNavigating may already have announced this navigation, so the tracker can
      // be told of one loader id twice.
      loads_.NavigationStarted(requestId, url);
    }
  } else if (method == "Network.responseReceived") {
    if (!IsMainFrame(params) || requestId != Text(params, "loaderId")) return;
    loads_.DocumentResponse(requestId, Integer(params.value("response", json::object()), "status"));
  } else if (method == "Network.loadingFailed") {
    // No frame is checked here, unlike above, so failures of embedded documents get through too;
    // the tracker has only the request id to tell them apart.
    loads_.DocumentFailed(requestId, Text(params, "errorText"));
  }
}

void ChromiumPageView::OnBindingCalled(const nlohmann::json& params) {
  const std::string name = Text(params, "name");
  const int contextId = Integer(params, "executionContextId", -1);
  if (name == PageBridge::kPageBinding) {
    // A summary of an event too long to be read carries only its length.
    if (const auto dropped = params.find(OversizedEvent::kLengthKey); dropped != params.end()) {
      // A length that can't be read is taken as the largest possible one. The text is gone in any
      // case, so the handler ends here whatever the answer.
      DropsTooLong(dropped->is_number_unsigned() ? dropped->get<std::size_t>() : SIZE_MAX,
                   contextId);
      return;
    }
    const auto payload = params.find("payload");
    // Measured by reference, so that an overlong text isn't copied just to be dropped.
    if (payload != params.end() && payload->is_string() &&
        DropsTooLong(payload->get_ref<const std::string&>().size(), contextId)) {
      return;
    }
    // The origin comes from the browser's record of the context, not from the message, so a page
    // can't name another origin as its own.
    const auto origin = contexts_.MainWorldOrigin(contextId);
    if (!origin) {
      engine::Log::Warning("web view: a page message from an unknown script context was dropped");
      return;
    }
    // The payload is handed on unparsed.
    MessagePosted.Emit(PageMessage{Text(params, "payload"), *origin});
  } else if (name == PageBridge::kShellBinding &&
             contexts_.IsWorld(contextId, std::string(PageBridge::kShellWorld))) {
    const std::string payload = Text(params, "payload");
    // A payload is tried as a button press first. A press ends here even when no handler is set
    // and is never read as a signal.
    if (const std::string command = PageBridge::ParsePress(payload); !command.empty()) {
      if (onPress_) onPress_(command);
      return;
    }
    const auto signal = PageBridge::ParseShellSignal(payload);
    if (signal != PageBridge::ShellSignal::None && onShellSignal_) onShellSignal_(signal);
  }
}

bool ChromiumPageView::DropsTooLong(std::size_t bytes, int contextId) const {
  // The limit itself is allowed: with a limit of 100, 100 bytes pass and 101 are dropped. Bytes
  // are counted, not characters, so non-ASCII text reaches it sooner.
  if (bytes <= maxMessageBytes_) return false;
  const auto origin = contexts_.MainWorldOrigin(contextId);
  engine::Log::Warning("web view: a page message of " + std::to_string(bytes) + " bytes from " +
                       (origin ? *origin : std::string("an unknown script context")) +
                       " was dropped: it is longer than " + std::to_string(maxMessageBytes_) +
                       " bytes");
  return true;
}

void ChromiumPageView::OnConsoleCalled(const nlohmann::json& params) {
  ConsoleMessage message;
  message.level = Text(params, "type");
  for (const auto& arg : params.value("args", json::array())) {
    // console.log("a", 1) becomes "a 1".
    if (!message.text.empty()) message.text += ' ';
    message.text += Describe(arg);
  }
  // value() returns a copy, which the reference keeps alive to the end of the function.
  const json& frames =
      params.value("stackTrace", json::object()).value("callFrames", json::array());
  if (!frames.empty()) {
    message.url = Text(frames.front(), "url");
    // The protocol counts lines from 0 and the message from 1, so 0 becomes 1. Without a stack,
    // url and line keep their defaults.
    message.line = Integer(frames.front(), "lineNumber") + 1;
  }
  ConsoleMessageLogged.Emit(message);
}

void ChromiumPageView::OnExceptionThrown(const nlohmann::json& params) {
  const json& details = params.value("exceptionDetails", json::object());
  ConsoleMessage message;
  message.level = "error";
  message.text = ExceptionText(details);
  message.url = Text(details, "url");
  message.line = Integer(details, "lineNumber") + 1;
  ConsoleMessageLogged.Emit(message);
  // Exceptions from embedded frames or isolated worlds end here: they are logged like console
  // errors but not raised as exceptions of the page.
  if (!topFrameContexts_.contains(Integer(details, "executionContextId", -1))) return;
  // The browser's summary of an unhandled rejection names the promise.
  const bool rejection = Text(details, "text").starts_with("Uncaught (in promise)");
  ExceptionThrown.Emit(PageException{message.text, message.url, message.line, rejection});
}

}  // namespace velmora::webview
