/*
 * Holds the scripts put into documents and the parsers for what the shell script and the overlay
 * buttons send back. PageScript is assembled for each list of own pages, while ShellScript is
 * constant. The payload words in the scripts and in the parsers must change together.
 */
#include "webview/PageBridge.h"

#include "text/JsStringLiteral.h"

namespace velmora::webview {

std::string PageBridge::PageScript(const std::vector<std::string>& ownPages) {
  // The origins are worked out by the browser itself, as it does for the
  // document, so both are in the same form.
  static constexpr std::string_view kHead = R"JS((() => {
  const post = globalThis.__velmoraPost;
  if (typeof post !== 'function') return;
  delete globalThis.__velmoraPost;
  if (window !== window.top) return;
  const own = [)JS";
  // The test for 'null' is needed because an own page such as about:blank also has the origin
  // 'null' and would match every opaque document. An entry that is no valid URL counts as no
  // match.
  static constexpr std::string_view kTail = R"JS(];
  const origin = location.origin;
  const isOwn = (page) => {
    try { return new URL(page).origin === origin; } catch (error) { return false; }
  };
  if (origin === 'null' || !own.some(isOwn)) return;
  const bridge = Object.freeze({ postMessage(text) { post(String(text)); } });
  Object.defineProperty(globalThis, 'velmora', { value: bridge, enumerable: false });
})();)JS";
  std::string script(kHead);
  // With no own pages the array stays empty, so no document gets the bridge.
  for (size_t i = 0; i < ownPages.size(); ++i) {
    if (i > 0) script += ", ";
    script += text::JsStringLiteral::Quote(ownPages[i]);
  }
  script += kTail;
  return script;
}

std::string_view PageBridge::ShellScript() {
  // The Escape listener is added before the top-frame test, so frames report it too; focus and
  // blur come from the top frame only. The blur check waits for a zero timeout so that focus
  // moving into a frame has settled before hasFocus is asked.
  static constexpr std::string_view kScript = R"JS((() => {
  const send = globalThis.__velmoraShell;
  if (typeof send !== 'function') return;
  addEventListener('keydown', (event) => {
    if (event.isTrusted && event.key === 'Escape' && !event.repeat) send('back');
  }, true);
  if (window !== window.top) return;
  let focused = document.hasFocus();
  addEventListener('focus', (event) => {
    if (!event.isTrusted || event.target !== window || focused) return;
    focused = true;
    send('focus');
  });
  addEventListener('blur', (event) => {
    if (!event.isTrusted || event.target !== window) return;
    setTimeout(() => {
      if (!focused || document.hasFocus()) return;
      focused = false;
      send('blur');
    }, 0);
  });
})();)JS";
  return kScript;
}

PageBridge::ShellSignal PageBridge::ParseShellSignal(std::string_view payload) {
  if (payload == "back") return ShellSignal::BackKey;
  if (payload == "focus") return ShellSignal::Focus;
  if (payload == "blur") return ShellSignal::Blur;
  return ShellSignal::None;
}

std::string PageBridge::ParsePress(std::string_view payload) {
  static constexpr std::string_view kPrefix = "press ";
  static constexpr size_t kLongest = 32;
  // substr shortens to what is there, so a payload shorter than the prefix simply fails the
  // comparison.
  if (payload.substr(0, kPrefix.size()) != kPrefix) return "";
  const std::string_view command = payload.substr(kPrefix.size());
  if (command.empty() || command.size() > kLongest) return "";
  // "press retry" gives "retry"; "press go-1" gives "" because of the dash and the digit.
  for (const char c : command) {
    if (c < 'a' || c > 'z') return "";
  }
  return std::string(command);
}

}  // namespace velmora::webview
