// The touch pad of a play page: the player it is (kept for the tab), that
// player's four keys from the page's key chart, Start on the title, the name
// of the hall of fame from the phone's own keyboard, the screen kept awake,
// and in words what to do next, read from the game's screen.
(function () {
  "use strict";
  const page = window.vorkanzPage, F = window.vorkanzFacts;
  if (!page) return;
  const body = document.body;
  const pad = document.getElementById("pad");
  const padSwitch = document.getElementById("pad-switch");
  const next = document.getElementById("next");
  const awake = document.getElementById("awake");
  const nameField = document.getElementById("name");
  const players = document.getElementById("players");
  const thumbs = document.getElementById("thumbs");
  const startButton = document.getElementById("start");
  const ACTIONS = ["left", "right", "rotate", "down"];
  const DELETE = "\x1b[3~";   // what the name entry takes back a letter with
  const ENTER = "\r";
  const FIRST_REPEAT_MS = 250, REPEAT_MS = 50;

  // The players' keys, from the chart the build made from the game's table:
  // row k is action k, cell p + 1 is player p + 1's key, "space" the space bar.
  function keysOf(player) {
    const rows = document.querySelectorAll("#keys tbody tr");
    return ACTIONS.map((_, k) => {
      const cell = rows[k] && rows[k].cells[player];
      const name = cell ? cell.textContent : "";
      return name === "space" ? " " : name;
    });
  }
  const stored = (key) => page.tab.get(key);
  const keep = (key, value) => page.tab.set(key, value);

  let player = Number(stored("vorkanz-player")) || 0;   // 0: not picked yet
  let keys = player ? keysOf(player) : [];

  // On or off: as the guest last set it for this tab, else on for a touch screen.
  function setPad(on, chosen) {
    body.classList.toggle("with-pad", on);
    pad.hidden = !on;
    padSwitch.setAttribute("aria-pressed", String(on));
    padSwitch.textContent = on ? "Touch pad: on" : "Touch pad: off";
    if (chosen) keep("vorkanz-pad", on ? "on" : "off");
    page.fit();
    wake();
    tell();
  }
  padSwitch.addEventListener("click", () => setPad(pad.hidden, true));
  if (page.kind !== "play") {
    padSwitch.hidden = true;
    return;
  }
  const choice = stored("vorkanz-pad");
  const coarse = window.matchMedia && window.matchMedia("(pointer: coarse)").matches;
  window.addEventListener("touchstart", () => {
    if (pad.hidden && stored("vorkanz-pad") === null) setPad(true, false);
  }, { once: true, passive: true });

  function pick(p) {
    player = p;
    keys = keysOf(p);
    keep("vorkanz-player", String(p));
    for (const b of players.querySelectorAll("button")) {
      b.setAttribute("aria-pressed", String(Number(b.dataset.player) === p));
    }
    label();
    tell();
  }
  function label() {
    players.hidden = player !== 0;
    thumbs.hidden = player === 0;
    for (const b of thumbs.querySelectorAll("button.key[data-action]")) {
      const a = Number(b.dataset.action), key = keys[a] === " " ? "space" : keys[a];
      b.setAttribute("aria-label", `${ACTIONS[a][0].toUpperCase() + ACTIONS[a].slice(1)} (player ${player}'s ${ACTIONS[a]} key, ${key})`);
    }
  }
  for (let p = 1; p <= F.places; p++) {
    const b = players.querySelector(`button[data-player="${p}"]`);
    const k = keysOf(p).map((c) => (c === " " ? "space" : c)).join(" ");
    b.setAttribute("aria-label", `Play as player ${p} (strip ${p}, keys ${k})`);
    b.addEventListener("click", () => pick(p));
  }
  document.getElementById("change").addEventListener("click", () => {
    player = 0;
    label();
    tell();
  });

  // A press acts when the finger comes down; a held left, right or down
  // repeats as a keyboard does until it comes up.
  const held = new Map();   // pointer id -> its timer
  function release(id) {
    const timer = held.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      clearInterval(timer);
      held.delete(id);
    }
  }
  function press(e) {
    const b = e.target.closest("button.key");
    if (!b || b.hidden) return;
    e.preventDefault();
    let key;
    if (b.dataset.start) {
      key = " ";
    } else {
      key = keys[Number(b.dataset.action)];
      if (!key) return;
    }
    page.send(key);
    if (navigator.vibrate) navigator.vibrate(15);
    release(e.pointerId);
    if (b.dataset.action !== undefined && b.dataset.action !== "2") {
      held.set(e.pointerId, setTimeout(() => {
        held.set(e.pointerId, setInterval(() => page.send(key), REPEAT_MS));
      }, FIRST_REPEAT_MS));
    }
  }
  thumbs.addEventListener("pointerdown", press);
  for (const type of ["pointerup", "pointercancel"]) {
    window.addEventListener(type, (e) => release(e.pointerId));
  }
  // No scrolling, zoom, selection or late click from the pad's touches.
  pad.addEventListener("touchstart", (e) => {
    if (e.target.closest("button.key")) e.preventDefault();
  }, { passive: false });
  thumbs.addEventListener("contextmenu", (e) => e.preventDefault());

  // The name: what the phone's keyboard makes of the field goes to the game
  // as the letters that changed, a letter taken back as Delete.
  let sentName = "";
  nameField.addEventListener("input", () => {
    const now = nameField.value;
    let same = 0;
    while (same < now.length && same < sentName.length && now[same] === sentName[same]) same++;
    let out = DELETE.repeat(sentName.length - same);
    for (const c of now.slice(same)) {
      if (c >= " " && c <= "~") out += c;
    }
    sentName = now;
    if (out) page.send(out);
  });
  nameField.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      page.send(ENTER);
      nameField.value = sentName = "";
      nameField.blur();
    } else if (e.key === "Backspace" && nameField.value === "") {
      page.send(DELETE);
    }
  });

  // The screen kept awake while this pad plays.
  let lock = null;
  async function wake() {
    if (pad.hidden || !page.isLive() || document.visibilityState !== "visible") return;
    if (!("wakeLock" in navigator)) {
      awake.textContent = "This browser cannot keep the screen awake: touch the pad now and then, or turn off the screen's sleep.";
      return;
    }
    if (lock && !lock.released) return;
    try {
      lock = await navigator.wakeLock.request("screen");
      awake.textContent = "";
    } catch (e) {
      awake.textContent = "The browser would not keep the screen awake: it may sleep while you wait.";
    }
  }
  document.addEventListener("visibilitychange", wake);

  // What the game's screen shows, from the terminal's buffer.
  function row(y) {
    const line = page.term.buffer.active.getLine(page.term.buffer.active.viewportY + y);
    return line ? line.translateToString(false).padEnd(F.cols) : "".padEnd(F.cols);
  }
  let lastWords = "";
  function tell() {
    if (pad.hidden) return;
    const title = row(23).slice(62, 75) === "plr 8:v b n m";
    const inGame = row(24).slice(0, 9) === "next25/25";
    const fame = row(2).includes("Hall of Fame");
    const naming = /Player (\d) - enter name/.exec(row(18));
    let words;
    if (!page.isLive()) {
      words = "Not connected: see the line at the top.";
    } else if (naming) {
      words = `Game over. Player ${naming[1]} types a name in the field: the phone's Enter ends it.`;
    } else if (player === 0) {
      words = "Pick your player: the number of your strip on the screen.";
    } else if (fame) {
      words = `You are player ${player}. The game is over: this is the hall of fame.`;
    } else if (inGame) {
      const s = (player - 1) * 10;
      words = row(2).slice(s + 2, s + 6) === "game" && row(7).slice(s + 2, s + 7) === "press"
        ? `You are player ${player}: press rotate to join.`
        : `You are player ${player}: you are playing.`;
    } else if (title) {
      words = `You are player ${player}. Press Start to begin a game, then rotate to join.`;
    } else {
      words = `You are player ${player}.`;
    }
    startButton.hidden = !title;
    nameField.hidden = !naming;
    if (words !== lastWords) {
      lastWords = words;
      next.textContent = words;
    }
  }
  page.term.onRender(tell);
  setInterval(() => { tell(); wake(); }, 1000);

  if (player) pick(player);
  label();
  setPad(choice === "on" || (choice === null && coarse), false);
})();
