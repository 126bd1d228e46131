// The sample lobby: login, dashboard, games and the other native services,
// all through shell-bridge.js. With VELMORA_DEMO.autoplay set (the demo's
// headless run) it walks through the whole flow by itself and reports each
// step to the demo backend.
(function () {
  "use strict";

  var Shell = window.VelmoraShell;
  var demo = window.VELMORA_DEMO || { backend: "", autoplay: false, games: [] };
  var STAGE = "velmora.demo.stage";

  function $(id) { return document.getElementById(id); }
  function show(id) {
    ["connecting", "login", "dashboard"].forEach(function (view) { $(view).hidden = view !== id; });
  }
  function stage() { return sessionStorage.getItem(STAGE) || ""; }
  function setStage(value) { sessionStorage.setItem(STAGE, value); }

  // The shell hands its own pages VELMORA_DEMO.report, which carries the
  // run's secret; until then a step waits.
  function demoReady() {
    var shell = window.VELMORA_DEMO;
    if (shell && typeof shell.report === "function") return Promise.resolve(shell);
    return new Promise(function (resolve) {
      addEventListener("velmora-demo-ready", function () { resolve(window.VELMORA_DEMO); }, { once: true });
    });
  }
  // After the next two animation frames the change before it has been drawn
  // (a hidden page draws nothing, so a timer stands in there).
  function afterRedraw() {
    return new Promise(function (resolve) {
      var timer = setTimeout(resolve, 1000);
      requestAnimationFrame(function () {
        requestAnimationFrame(function () { clearTimeout(timer); resolve(); });
      });
    });
  }

  // Each step of the walk-through, for the demo's log and screenshots: sent
  // once the page shows it (`shows`, read then, says what it shows), and in
  // turn. Resolves once the backend has it.
  var reported = Promise.resolve();
  function report(step, shows) {
    console.log("[demo] " + step);
    if (!demo.backend) return Promise.resolve();
    reported = reported.then(afterRedraw).then(demoReady).then(function (shell) {
      return shell.report(step, shows ? shows() : "");
    });
    return reported;
  }

  // --- login ---
  function showLogin() {
    show("login");
    if (demo.autoplay && stage() === "") {
      setStage("loggingIn");
      report("login form shown");
      setTimeout(function () {
        $("login-name").value = "Asha";
        $("login-mobile").value = "9876543210";
        $("login-form").requestSubmit();
      }, 1000);
    } else if (demo.autoplay && stage() === "loggingOut") {
      setStage("loggedOut");  // the shell reloads the page next
    } else if (demo.autoplay && stage() === "loggedOut") {
      setStage("done");
      report("logged out").then(function () { report("done"); });
    }
  }

  $("login-form").addEventListener("submit", function (event) {
    event.preventDefault();
    var name = $("login-name").value.trim();
    var mobile = $("login-mobile").value.trim();
    var id = "P" + mobile.slice(-6);
    Shell.login({
      playerId: id,
      userName: name.toLowerCase(),
      nickName: name,
      mobileNumber: mobile,
      countryCode: "+91",
      mobileVerified: true,
      kycVerificationStatus: "PENDING",
      profileImgUrl: "",
      referralCode: "VEL" + id.slice(-4),
      tokenColor: "#6c4cf5",
      sound: true,
      music: true,
      vibration: true,
      authToken: { accessToken: "demo-" + id + "-" + Date.now().toString(36) },
      jwtAccessToken: "",
      secretKey: "",
    });
    // The shell hands the session back after the next page load.
    Shell.refresh();
  });

  // --- dashboard ---
  function showDashboard(session) {
    show("dashboard");
    $("greeting").textContent = "Welcome, " + (session.nickName || session.userName || "player") + "!";
    if (session.addCashTxnId) $("wallet").textContent = "Wallet: payment " + session.addCashTxnId + " received";
    listGames().then(function () {
      if (!demo.autoplay) return;
      if (stage() === "loggingIn") {
        report("dashboard greets " + session.nickName);
        setStage("installing");
        installAndOpen(demo.games[0]);
      } else if (stage() === "returning") {
        setStage("loggingOut");
        report("back in the lobby");
        setTimeout(function () { Shell.logout(); }, 1000);
      }
    });
  }

  var listed = false;
  var buttons = {};  // by game type
  function listGames() {
    var list = $("games");
    if (listed) return Promise.resolve();
    listed = true;
    list.textContent = "";
    if (!demo.games.length) {
      list.innerHTML = "<li class=muted>No games configured.</li>";
      return Promise.resolve();
    }
    return demo.games.reduce(function (chain, game) {
      var item = document.createElement("li");
      var label = document.createElement("span");
      label.textContent = (game.title || game.gameType) + " v" + game.version;
      var button = document.createElement("button");
      button.textContent = "…";
      button.disabled = true;
      buttons[game.gameType] = button;
      item.append(label, button);
      list.append(item);
      return chain.then(function () {
        return Shell.checkAvailability(game).then(function (answer) {
          button.disabled = false;
          button.textContent = answer.installed ? "Play" : "Install";
          button.onclick = function () {
            if (answer.installed) location.href = answer.playUrl;
            else installAndOpen(game);
          };
        }, function (error) {
          button.textContent = "Unavailable";
          label.title = error.message;
        });
      });
    }, Promise.resolve());
  }

  function installAndOpen(game) {
    $("game-error").hidden = true;
    $("progress").hidden = false;
    setProgress(0);
    var button = buttons[game.gameType];
    var buttonText = function () { return button ? button.textContent : ""; };
    if (button) {
      button.disabled = true;
      button.textContent = "Installing…";
    }
    if (demo.autoplay) report("installing " + game.gameType, buttonText);
    Shell.downloadGame(game, function (step) {
      setProgress(step);
      if (demo.autoplay && step === 50) {
        report("download at 50%", function () { return $("progress-text").textContent; });
      }
    }).then(function (playUrl) {
      setProgress(100);
      if (button) {
        button.disabled = false;
        button.textContent = "Play";
        button.onclick = function () { location.href = playUrl; };
      }
      // A moment to see the full bar (and for the walk-through's screenshot).
      var open = function () { setTimeout(function () { location.href = playUrl; }, 1000); };
      if (!demo.autoplay) return open();
      setStage("playing");
      report("installed " + game.gameType, buttonText).then(open);
    }, function (error) {
      if (button) {
        button.disabled = false;
        button.textContent = "Install";
      }
      $("progress").hidden = true;
      $("game-error").hidden = false;
      $("game-error").textContent = "Could not install " + game.gameType + ": " + error.message;
      if (demo.autoplay) report("install failed: " + error.message);
    });
  }

  function setProgress(percent) {
    $("progress-fill").style.width = percent + "%";
    $("progress-text").textContent = percent + "%";
  }

  // --- other services ---
  $("share").onclick = function () {
    Shell.share("Velmora", "Play with me", "Join me on Velmora: " + location.origin);
  };
  $("add-cash").onclick = function () {
    Shell.openPaymentUri("upi://pay?pa=demo@velmora&pn=Velmora&am=100.00&cu=INR");
  };
  $("landscape").onclick = function () { Shell.landscape(); };
  $("portrait").onclick = function () { Shell.portrait(); };
  $("logout").onclick = function () { Shell.logout(); };

  var audio = $("bg-audio");
  Shell.on("playBGAudio", function () { audio.play().catch(function () {}); });
  Shell.on("pauseAllAudio", function () { audio.pause(); });
  Shell.on("_getWalletDetails", function () { $("wallet").textContent = "Wallet: ₹100.00"; });

  // --- the shell's handoff decides which view shows ---
  Shell.on("navigateToDashboard", showDashboard);
  Shell.on("_clearDataFromStore", showLogin);

  show("connecting");
  $("shell-state").textContent = Shell.available() ? "" : "not inside the shell";
  Shell.documentReady();
  // Outside the shell nobody hands a session over.
  if (!Shell.available()) showLogin();
})();
