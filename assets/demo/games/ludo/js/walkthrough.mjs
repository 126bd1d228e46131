// In the demo's headless walk-through: report that the game runs, then go
// back to the lobby.
export function walkThrough(game, state) {
  if (sessionStorage.getItem("velmora.demo.stage") !== "playing") return;
  const step = `game ${game} opened: ${state}`;
  console.log("[demo] " + step);
  // The shell hands its own pages VELMORA_DEMO.report, which carries the
  // run's secret.
  const ready = window.VELMORA_DEMO?.report
    ? Promise.resolve()
    : new Promise((resolve) => addEventListener("velmora-demo-ready", resolve, { once: true }));
  ready.then(() => window.VELMORA_DEMO.report(step));
  setTimeout(() => {
    sessionStorage.setItem("velmora.demo.stage", "returning");
    location.href = "../../build/index.html";
  }, 1500);
}
