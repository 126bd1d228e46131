/*
 * Supplies the two scripts that connect a document to the shell and decodes the second one's
 * signals. Each script picks up a function from a global and does nothing when it is absent.
 */
#include "webview/PageBridge.h"

namespace velmora::webview {

// Keeps the function in a closure before deleting its global, leaving the page only the frozen
// `velmora` object. String() makes each posted value text.
std::string_view PageBridge::PageScript() {
  static constexpr std::string_view kScript = R"JS((() => {
  const post = globalThis.__velmoraPost;
  if (typeof post !== 'function') return;
  delete globalThis.__velmoraPost;
  const bridge = Object.freeze({ postMessage(text) { post(String(text)); } });
  Object.defineProperty(globalThis, 'velmora', { value: bridge, enumerable: false });
})();)JS";
  return kScript;
}

// Escape is caught in every frame that runs this, but focus only in the top one. Blur is checked
// again after a zero timeout: focus moving into a child frame leaves document.hasFocus() true, so
// nothing is sent.
std::string_view PageBridge::ShellScript() {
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

// The words must match those sent by ShellScript exactly; any other payload gives None.
PageBridge::ShellSignal PageBridge::ParseShellSignal(std::string_view payload) {
  if (payload == "back") return ShellSignal::BackKey;
  if (payload == "focus") return ShellSignal::Focus;
  if (payload == "blur") return ShellSignal::Blur;
  return ShellSignal::None;
}

}  // namespace velmora::webview
