// Ludo's entry module: imports its rules as a second module, so the page only
// works when the server sends JavaScript modules with a module-capable type.
import { roll } from "./dice.mjs";
import { walkThrough } from "./walkthrough.mjs";

const face = document.getElementById("dice-face");
const status = document.getElementById("status");

document.getElementById("roll").addEventListener("click", () => {
  const value = roll();
  face.setAttribute("href", `img/sprites.svg#face-${value}`);
  status.textContent = `You rolled ${value}`;
});
status.textContent = "Ready: roll the dice";
walkThrough("ludo", status.textContent);
