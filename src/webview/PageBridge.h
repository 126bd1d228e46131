#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::webview {

// The page-side glue of the Chromium web view, defined once beside the parser
// of what it sends.
//
// Two bindings are installed into every document before its own scripts run:
// - in the document's main world, `window.velmora.postMessage(text)`, which
//   hands String(text) to the shell as a page message. Only the top frame of
//   one of the shell's own origins gets it; frames, and documents of any other
//   origin (opaque ones too), get nothing. The raw binding is removed from
//   every document's global object before the page's scripts run;
// - in an isolated world of the shell's own, which shares the DOM but none of
//   the page's script objects, listeners that report the Escape key (as the
//   back key) and the window's focus and blur. They only count events the
//   browser itself produced (isTrusted), so no page script can fake them, and
//   a blur is reported only when the document really lost focus (not when
//   focus moved into one of its frames).
class PageBridge {
 public:
  enum class ShellSignal { None, BackKey, Focus, Blur };

  static constexpr std::string_view kPageBinding = "__velmoraPost";
  static constexpr std::string_view kShellBinding = "__velmoraShell";
  static constexpr std::string_view kShellWorld = "velmora-shell";

  // The script for the document's main world; `ownPages` are URLs (or
  // origins) whose origin is the shell's own.
  static std::string PageScript(const std::vector<std::string>& ownPages = {});
  // The script for the shell's isolated world.
  static std::string_view ShellScript();
  // What a payload of the shell binding means; None for anything else.
  static ShellSignal ParseShellSignal(std::string_view payload);
  // The command of a native button's "press <command>" payload (lower-case
  // letters only); "" for anything else.
  static std::string ParsePress(std::string_view payload);
};

}  // namespace velmora::webview
