/*
 * Builds a self-contained script that redraws the overlay from a state object. The C++ side writes
 * a prologue defining the binding name, the element id and the parsed state, then appends a fixed
 * body that uses those three names. Nothing is remembered between calls, so each state must list
 * everything to be shown.
 */
#include "webview/NativeOverlay.h"

#include "text/JsStringLiteral.h"
#include "webview/PageBridge.h"

namespace velmora::webview {

std::string NativeOverlay::Script(const nlohmann::json& state) {
  // The body removes the existing element by id before anything else, so running it again replaces
  // the overlay instead of stacking a second one. It evaluates to 'removed' when both lists are
  // empty and to 'shown' otherwise. A percent of 0 draws an empty bar, while -1 or a value that is
  // not a number draws none.
  static constexpr std::string_view kBody = R"JS(
  const send = globalThis[binding];
  let root = document.getElementById(id);
  if (root) root.remove();
  const screens = Array.isArray(state.screens) ? state.screens : [];
  const lines = Array.isArray(state.lines) ? state.lines : [];
  if (screens.length === 0 && lines.length === 0) return 'removed';
  const make = (tag, text, css) => {
    const element = document.createElement(tag);
    if (text !== undefined) element.textContent = String(text);
    if (css) element.style.cssText = css;
    return element;
  };
  root = make('div', undefined, 'position:fixed;inset:0;z-index:2147483647;display:flex;' +
    'flex-direction:column;align-items:center;justify-content:center;gap:12px;' +
    'background:rgba(0,0,0,0.6);font:16px sans-serif;color:#111;');
  root.id = id;
  // Lines alone (toasts) leave the page beneath usable.
  if (screens.length === 0) {
    root.style.background = 'transparent';
    root.style.pointerEvents = 'none';
    root.style.justifyContent = 'flex-end';
    root.style.paddingBottom = '24px';
  }
  for (const screen of screens) {
    const box = make('div', undefined, 'background:#fff;border-radius:8px;padding:16px;' +
      'max-width:80%;text-align:center;white-space:pre-wrap;');
    box.className = 'velmora-screen';
    box.appendChild(make('h2', screen.title, 'margin:0 0 8px 0;font-size:18px;'));
    if (screen.message) box.appendChild(make('p', screen.message, 'margin:0 0 8px 0;'));
    if (typeof screen.percent === 'number' && screen.percent >= 0) {
      const bar = make('progress', undefined, 'width:100%;');
      bar.max = 100;
      bar.value = screen.percent;
      box.appendChild(bar);
      box.appendChild(make('div', screen.percent + '%', undefined)).className = 'velmora-percent';
    }
    for (const button of Array.isArray(screen.buttons) ? screen.buttons : []) {
      const element = make('button', button.caption, 'margin:4px;padding:8px 16px;font:inherit;');
      element.dataset.command = String(button.command);
      element.addEventListener('click', (event) => {
        if (event.isTrusted && typeof send === 'function') send('press ' + element.dataset.command);
      });
      box.appendChild(element);
    }
    root.appendChild(box);
  }
  for (const line of lines) {
    root.appendChild(make('div', line, 'background:#222;color:#fff;border-radius:16px;' +
      'padding:8px 16px;white-space:pre-wrap;')).className = 'velmora-line';
  }
  (document.body || document.documentElement).appendChild(root);
  return 'shown';
})())JS";
  // Opens the arrow function that the last line of the body closes and calls; the constant names
  // must match those the body reads.
  std::string script = "(() => {\n  const binding = ";
  script += text::JsStringLiteral::Quote(PageBridge::kShellBinding);
  script += ";\n  const id = ";
  script += text::JsStringLiteral::Quote(kElementId);
  script += ";\n  const state = JSON.parse(";
  // The state is encoded twice, as JSON and then as a string literal for JSON.parse, so its texts
  // reach the script as data and not as code. The replace handler swaps invalid UTF-8 for a
  // replacement character, where the default would throw.
  script += text::JsStringLiteral::Quote(
      state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  script += ");";
  script += kBody;
  return script;
}

}  // namespace velmora::webview
