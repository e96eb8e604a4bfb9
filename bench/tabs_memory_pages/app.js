// A login page's usual script: field checks, a clock, remembered user name. The last lines tell
// the benchmark that the page, its style sheet and this script all arrived.
(function () {
  "use strict";
  const form = document.getElementById("login");
  const hint = document.getElementById("hint");
  const user = document.getElementById("username");
  const remembered = window.localStorage.getItem("last-user");
  if (remembered) user.value = remembered;

  function tick() {
    const now = new Date();
    const pad = (n) => String(n).padStart(2, "0");
    document.getElementById("clock").textContent = pad(now.getHours()) + ":" + pad(now.getMinutes());
  }
  tick();
  setInterval(tick, 30000);

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    const name = user.value.trim();
    const password = document.getElementById("password").value;
    if (name.length < 2) {
      hint.textContent = "Enter your user name.";
      return;
    }
    if (password.length < 8) {
      hint.textContent = "Passwords here have at least 8 characters.";
      return;
    }
    window.localStorage.setItem("last-user", name);
    form.querySelector("button").disabled = true;
    hint.textContent = "";
  });

  window.addEventListener("load", function () {
    const styled = getComputedStyle(document.body).backgroundColor !== "rgba(0, 0, 0, 0)";
    fetch("/loaded?styled=" + (styled ? 1 : 0), { cache: "no-store" }).catch(function () {});
  });
})();
