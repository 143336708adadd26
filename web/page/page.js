// The party's page: the game's screen (the party's one window) in xterm.js, fitted to the window,
// the keys typed on it to the game (from a play link only), the connection's
// state in words and the line kept up, and the page's join code.
(function () {
  "use strict";
  const kind = location.pathname.split("/")[1] === "watch" ? "watch" : "play";
  const F = window.vorkanzFacts;   // what the party shares (facts.js, made from party.facts)
  const FONTS = "'DejaVu Sans Mono', Menlo, Consolas, 'Liberation Mono', monospace";
  // xterm's own colours, as the pictures of the screens show them.
  const theme = {
    background: "#000000", foreground: "#e5e5e5", cursor: "#e5e5e5", cursorAccent: "#000000",
    black: "#000000", red: "#cd0000", green: "#00cd00", yellow: "#cdcd00",
    blue: "#0000ee", magenta: "#cd00cd", cyan: "#00cdcd", white: "#e5e5e5",
    brightBlack: "#7f7f7f", brightRed: "#ff0000", brightGreen: "#00ff00", brightYellow: "#ffff00",
    brightBlue: "#5c5cff", brightMagenta: "#ff00ff", brightCyan: "#00ffff", brightWhite: "#ffffff",
  };
  const term = new Terminal({
    cols: F.cols, rows: F.rows, scrollback: 0, theme, fontFamily: FONTS, fontSize: 16,
    cursorBlink: false, screenReaderMode: true, disableStdin: kind === "watch",
    drawBoldTextInBrightColors: true, macOptionIsMeta: true,
  });
  const screen = document.getElementById("screen");
  term.open(screen);
  window.vorkanzTerm = term; // what the page's tests read the screen from

  const state = document.getElementById("state");
  function say(words, how) {
    state.textContent = words;
    state.className = how;
    document.title = "Vorkanz party: " + kind + " - " + words;
  }
  document.getElementById("link").textContent =
    kind === "play" ? "The play link." : "The watch link.";
  document.getElementById("hint").textContent = kind === "play"
    ? "Your keys go to the game, as if on the party's one keyboard."
    : "This page only watches: its keys do nothing.";
  say("Connecting...", "connecting");

  // The join code: this page's own link as a QR code, from the server,
  // under the same secret as the page.
  const join = document.getElementById("join"), joinShow = document.getElementById("join-show");
  function showJoin(on) {
    if (on && !document.getElementById("join-code").src) {
      document.getElementById("join-code").src = location.pathname + "/qr.svg";
    }
    join.hidden = !on;
    joinShow.setAttribute("aria-expanded", String(on));
  }
  document.getElementById("join-words").textContent = kind === "play"
    ? "Scan this with a phone's camera to play: it opens this play link."
    : "Scan this with a phone's camera to watch: it opens this watch link.";
  joinShow.addEventListener("click", () => showJoin(join.hidden));
  document.getElementById("join-hide").addEventListener("click", () => showJoin(false));

  // The whole screen in its place, the font as large as fits (4 to 32
  // pixels): with the touch pad, the stage that the pad leaves; without,
  // the window less the line of the link and its state over it.
  function room() {
    if (document.body.classList.contains("with-pad")) {
      const stage = document.getElementById("stage");
      return [stage.clientWidth, stage.clientHeight];
    }
    return [document.documentElement.clientWidth - 16, window.innerHeight - 8 - document.getElementById("stage").offsetTop];
  }
  function fit() {
    const [w, h] = room();
    const fits = () => screen.offsetWidth <= w && screen.offsetHeight <= h;
    let size = Math.max(4, Math.min(32, Math.floor(Math.min(w / (F.cols * 0.6), h / (F.rows * 1.17))) + 1));
    term.options.fontSize = size;
    while (size > 4 && !fits()) {
      size -= 1;
      term.options.fontSize = size;
    }
  }
  fit();
  window.addEventListener("resize", fit);
  window.addEventListener("orientationchange", fit);
  if (window.visualViewport) window.visualViewport.addEventListener("resize", fit);
  if (window.ResizeObserver) {
    const watcher = new ResizeObserver(() => fit());
    for (const id of ["top", "notice"]) watcher.observe(document.getElementById(id));
  }
  term.focus();
  document.addEventListener("mouseup", (e) => {
    if (!e.target.closest || !e.target.closest("#pad, #top")) term.focus();
  });

  // The line: a WebSocket to the page's own address. The server sends
  // something at least every 2 s or so (the sign of life when the game has nothing
  // to show): a line quiet for SILENT_MS is dead or stuck, and the page says
  // so and connects again, and again with a growing pause, for some
  // minutes. A play page comes back with the resume token the server gave
  // it (kept for the tab, sent as the WebSocket's subprotocol, never in an
  // address), and so to its own client if the server still holds it.
  const SILENT_MS = 6000;
  const RETRY_MS = [500, 1000, 2000, 4000, 8000, 15000];
  const RETRY_FOR_MS = 5 * 60 * 1000;
  const TOKEN_KEY = "vorkanz-resume";
    const LIVE_WORDS = kind === "play" ? "Playing." : F.watching;
  const notice = document.getElementById("notice");
  const address = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + location.pathname + "/ws";
  // What the page keeps for its tab (session storage), where the browser
  // lets it: nothing, in a private mode that refuses.
  const tab = (() => {
    let s = null;
    try { s = window.sessionStorage; } catch (e) { /* refused */ }
    return {
      get(key) { try { return s && s.getItem(key); } catch (e) { return null; } },
      set(key, value) { try { if (s) s.setItem(key, value); } catch (e) { /* private mode */ } },
    };
  })();
  let ws = null;
  let live = false;
  let everLive = false;
  let heard = performance.now();
  let away = null;           // since when the line is down, while it is
  let tries = 0;
  let retry = null;
  let keysAway = 0;
  const listening = setInterval(() => {
    if (live && performance.now() - heard > SILENT_MS) {
      say("The line to the server is silent: the picture may be old. Reconnecting...", "silent");
      lost();
    }
  }, 1000);
  function lost() {
    live = false;
    if (away === null) away = performance.now();
    if (ws) {
      const old = ws;
      ws = null;
      old.onmessage = old.onclose = old.onerror = null;
      try { old.close(); } catch (e) { /* already gone */ }
    }
    if (performance.now() - away > RETRY_FOR_MS) {
      clearInterval(listening);
      say("Could not reconnect to the server: reload the page to try again.", "closed");
      return;
    }
    if (state.className !== "silent") say("Reconnecting...", "connecting");
    clearTimeout(retry);
    retry = setTimeout(connect, RETRY_MS[Math.min(tries, RETRY_MS.length - 1)]);
    tries += 1;
  }
  function connect() {
    const t = kind === "play" ? tab.get(TOKEN_KEY) : null;
    let s;
    try {
      s = t ? new WebSocket(address, [F.resume_protocol + t]) : new WebSocket(address);
    } catch (e) {
      lost();
      return;
    }
    ws = s;
    s.onmessage = (e) => {
      heard = performance.now();
      if (state.className === "silent") say(LIVE_WORDS, "live");
      const m = JSON.parse(e.data);
      if (m[0] === F.message_output) {
        term.write(m[1]);
      } else if (m[0] === F.message_setup) {
        if (m[1].token) tab.set(TOKEN_KEY, m[1].token);
        if (away !== null || everLive) {
          const what = kind !== "play" ? "Back: watching again." : m[1].resumed
            ? "Back in the game, at the same place."
            : "Back, as a new client: the server no longer held this page's (a player who had joined joins again).";
          notice.textContent = what + (keysAway ? ` ${keysAway} key${keysAway > 1 ? "s" : ""} pressed while away ${keysAway > 1 ? "were" : "was"} dropped.` : "");
        }
        live = everLive = true;
        away = null;
        tries = 0;
        keysAway = 0;
        say(LIVE_WORDS, "live");
      } else if (m[0] === F.message_state && typeof m[1] === "string") {
        say(m[1].slice(0, 200), m[2] === "live" ? "live" : "connecting"); // a relay's link to the stream
      }
    };
    s.onclose = (e) => {
      if (ws !== s) return;
      live = false;
      if (e.reason) {
        clearInterval(listening);
        say(e.reason, "closed");
      } else if (!everLive && away === null) {
        clearInterval(listening);
        say("Refused: the server did not take this page (a wrong or old link, or the server has stopped).", "closed");
      } else {
        lost();
      }
    };
  }
  connect();
  function send(keys) {
    if (kind !== "play") return;
    if (ws && live && ws.readyState === WebSocket.OPEN) {
      ws.send(JSON.stringify([F.message_keys, keys.slice(0, 1024)]));
    } else if (everLive) {
      keysAway += 1;
      notice.textContent = `Not connected: ${keysAway} key${keysAway > 1 ? "s" : ""} dropped.`;
    }
  }
  // A page that is closed or left closes its line as leaving for good, so
  // that its place is free at once (a line that is lost instead keeps its
  // client waiting for the page's return); kept by the browser for going
  // back, it connects again when it is shown.
  window.addEventListener("pagehide", () => {
    clearTimeout(retry);
    if (!ws) return;
    const old = ws;
    ws = null;
    live = false;
    old.onmessage = old.onclose = old.onerror = null;
    try { old.close(1000, "leaving"); } catch (e) { /* already gone */ }
  });
  window.addEventListener("pageshow", (e) => {
    if (e.persisted && !ws) lost();
  });
  // What the touch pad (pad.js) works with.
  window.vorkanzPage = { term, kind, send, fit, tab, isLive: () => live };
  if (kind === "play") {
    // A paste goes as it is; the server types what a person could.
    term.onData(send);
    // Closing or reloading the page by accident asks first.
    window.addEventListener("beforeunload", (e) => {
      if (live) {
        e.preventDefault();
        e.returnValue = "";
      }
    });
  }
  // Browser keys a player can hit by accident that xterm.js leaves alone.
  window.addEventListener("keydown", (e) => {
    if (e.key === "F5" || e.key === "F6" || e.key === "F7" || e.key === "F1" || e.key === "F3" ||
        (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight" || e.key === "Home")) ||
        ((e.ctrlKey || e.metaKey) && "rlkdefghjopsu".includes(e.key.toLowerCase()))) {
      e.preventDefault();
    }
  }, true);
})();
