// In the demo's headless walk-through: report that the game runs, then go
// back to the lobby.
export function walkThrough(game, state) {
  if (sessionStorage.getItem("velmora.demo.stage") !== "playing") return;
  const backend = sessionStorage.getItem("velmora.demo.backend") || "";
  const step = `game ${game} opened: ${state}`;
  console.log("[demo] " + step);
  if (backend) fetch(`${backend}/demo/step?name=${encodeURIComponent(step)}`, { mode: "no-cors" }).catch(() => {});
  setTimeout(() => {
    sessionStorage.setItem("velmora.demo.stage", "returning");
    location.href = "../../build/index.html";
  }, 1500);
}
