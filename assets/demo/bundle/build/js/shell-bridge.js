/*
 * shell-bridge.js: the page side of the Velmora shell's native bridge.
 *
 * Load it before your own scripts:
 *
 *   <script src="js/shell-bridge.js"></script>
 *
 * Its types, for TypeScript and editors, are in shell-bridge.d.ts beside it.
 *
 * Posting to the shell
 *   Every message is one JSON envelope {type, message, title, subject} posted
 *   with window.velmora.postMessage(text). The shell installs window.velmora,
 *   before the page's own scripts run, only into the top frame of a page of
 *   its own origin (never into frames, nor into pages of other origins), and
 *   answers only those pages. VelmoraShell.post(type, message,
 *   {title, subject}) builds and posts the envelope; the named helpers below
 *   cover every message type the shell knows:
 *
 *     login(session)             "UpdateObject"   the session (a LoginResponse object)
 *     logout()                   "Logout"
 *     refresh()                  "Refresh"        reload the lobby's index page
 *     documentReady()            "DocumentReady"
 *     landscape() / portrait()   "Orientation_Horizontal" / "Orientation_Vertical"
 *     openUrl(url)               "UpdateShowUrl"  open with the system's browser
 *     openPaymentUri(uri)        "UpdateShowUri"  a payment link
 *     saveImage(base64)          "UpdateDownloadUri"  bare Base64 PNG to Downloads
 *     share(title, subject, text) "SocialShare"
 *     joinTable(text)            "JoinTable"
 *     close()                    "Close"          quit the app
 *     checkAvailability(game)    "CheckAvailability" -> {installed, playUrl}
 *     returnPlayUrl(game)        "ReturnPlayUrl"  -> {playUrl, error}
 *     downloadGame(game, onProgress) "DownloadGame" -> playUrl (rejects with the error)
 *
 *   A game is {gameType, version, zipUrl}. The shell works on one game request
 *   at a time and ignores others meanwhile, so the three game helpers queue
 *   their requests and return promises that settle with the shell's answer.
 *
 * Calls from the shell
 *   The shell answers by calling global functions of the page. This script
 *   defines all of them and turns each into an event that
 *   VelmoraShell.on(name, handler) subscribes to:
 *
 *     _downloadFlag(notInstalled, playUrl)  'true','' or 'false',url
 *     _playUrl(playUrl, error)
 *     _downloadProgress(step)      10, 20 ... 90
 *     _downloadCompleted(playUrl)
 *     _downloadError(message)
 *     _setDataInStore(key, value)  'authToken' (JSON text) and 'userDetails' (object);
 *                                  kept in localStorage under "velmora." + key
 *     navigateToDashboard(session) after every page load while a session is stored
 *     _clearDataFromStore()        after every page load without a session; logout
 *     refreshPageAfterLogout()     after a logout (the default handler reloads)
 *     _getWalletDetails()
 *     playBGAudio() / pauseAllAudio()  the app gained / lost focus
 */
(function (global) {
  "use strict";

  var handlers = {};
  var STORE_PREFIX = "velmora.";

  function emit(name, args) {
    (handlers[name] || []).forEach(function (handler) {
      try {
        handler.apply(null, args);
      } catch (error) {
        console.error("velmora bridge: handler of " + name + " failed:", error);
      }
    });
  }

  function available() {
    return !!(global.velmora && typeof global.velmora.postMessage === "function");
  }

  function post(type, message, extra) {
    var envelope = { type: type, message: message === undefined ? "" : String(message) };
    if (extra && extra.title !== undefined) envelope.title = String(extra.title);
    if (extra && extra.subject !== undefined) envelope.subject = String(extra.subject);
    var text = JSON.stringify(envelope);
    if (!available()) {
      console.warn("velmora bridge: not inside the shell; dropped " + text);
      return false;
    }
    global.velmora.postMessage(text);
    return true;
  }

  // --- game requests: one at a time, each settled by the shell's answer ---
  var queue = [];
  var current = null;

  function gameText(game) {
    return JSON.stringify({
      gameType: String(game.gameType),
      version: Number(game.version),
      zipUrl: String(game.zipUrl || ""),
    });
  }

  function pump() {
    if (current || queue.length === 0) return;
    current = queue.shift();
    if (!post(current.type, gameText(current.game))) {
      var failed = current;
      current = null;
      failed.reject(new Error("not inside the shell"));
      pump();
    }
  }

  function request(type, game, onProgress) {
    return new Promise(function (resolve, reject) {
      queue.push({ type: type, game: game, resolve: resolve, reject: reject, onProgress: onProgress });
      pump();
    });
  }

  function settle(ok, value) {
    var done = current;
    current = null;
    if (done) (ok ? done.resolve : done.reject)(value);
    pump();
  }

  // --- the functions the shell calls ---
  var calls = {
    _downloadFlag: function (notInstalled, playUrl) {
      if (current && current.type === "CheckAvailability")
        settle(true, { installed: notInstalled === "false", playUrl: playUrl });
    },
    _playUrl: function (playUrl, error) {
      if (current && current.type === "ReturnPlayUrl") settle(true, { playUrl: playUrl, error: error });
    },
    _downloadProgress: function (step) {
      if (current && current.onProgress) current.onProgress(Number(step));
    },
    _downloadCompleted: function (playUrl) {
      if (current && current.type === "DownloadGame") settle(true, playUrl);
    },
    _downloadError: function (message) {
      if (current) settle(false, new Error(message));
    },
    _setDataInStore: function (key, value) {
      var text = typeof value === "string" ? value : JSON.stringify(value);
      try {
        global.localStorage.setItem(STORE_PREFIX + key, text);
      } catch (error) {
        console.warn("velmora bridge: cannot keep " + key, error);
      }
    },
    _clearDataFromStore: function () {
      try {
        ["authToken", "userDetails"].forEach(function (key) {
          global.localStorage.removeItem(STORE_PREFIX + key);
        });
      } catch (error) {
        console.warn("velmora bridge: cannot clear the store", error);
      }
    },
    navigateToDashboard: function () {},
    refreshPageAfterLogout: function () {},
    _getWalletDetails: function () {},
    playBGAudio: function () {},
    pauseAllAudio: function () {},
  };

  Object.keys(calls).forEach(function (name) {
    global[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      calls[name].apply(null, args);
      emit(name, args);
    };
  });

  var Shell = {
    available: available,
    post: post,
    on: function (name, handler) {
      (handlers[name] = handlers[name] || []).push(handler);
    },
    stored: function (key) {
      try {
        return global.localStorage.getItem(STORE_PREFIX + key);
      } catch (error) {
        return null;
      }
    },

    login: function (session) { return post("UpdateObject", JSON.stringify(session)); },
    logout: function () { return post("Logout"); },
    refresh: function () { return post("Refresh"); },
    documentReady: function () { return post("DocumentReady"); },
    landscape: function () { return post("Orientation_Horizontal"); },
    portrait: function () { return post("Orientation_Vertical"); },
    openUrl: function (url) { return post("UpdateShowUrl", url); },
    openPaymentUri: function (uri) { return post("UpdateShowUri", uri); },
    saveImage: function (base64) { return post("UpdateDownloadUri", base64); },
    share: function (title, subject, text) {
      return post("SocialShare", text, { title: title, subject: subject });
    },
    joinTable: function (text) { return post("JoinTable", text); },
    close: function () { return post("Close"); },

    checkAvailability: function (game) { return request("CheckAvailability", game); },
    returnPlayUrl: function (game) { return request("ReturnPlayUrl", game); },
    downloadGame: function (game, onProgress) { return request("DownloadGame", game, onProgress); },
  };

  // After a logout the page starts over, as the shell expects.
  Shell.on("refreshPageAfterLogout", function () {
    global.location.reload();
  });

  global.VelmoraShell = Shell;
})(window);
