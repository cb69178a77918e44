"use strict";

const MIN_SIDE = 8;
const TOAST_MS = 2500;
const START_FAILED = "Couldn't start drawing. Reopen Quillfern and try again.";
const CLICKS_BLOCKED = "Reopen Quillfern to restore desktop clicks.";
const UNSAVED = "Couldn't save the zones: storage is full. They stay on screen until Quillfern closes.";
// A stored list this page cannot fully use is copied here before the first
// render overwrites "zones", so nothing the user drew is lost for good.
const UNREADABLE_KEY = "zones.unreadable";

const $ = (id) => document.getElementById(id);

const host = window.appHost;
const win = host.window.current();

let unsaved = false;
const loaded = loadZones();
let zones = loaded.zones;

let drawing = false;
let start = null;
let draft = null;
let toastTimer = null;
let actions = Promise.resolve();
const tools = $("drawingTools");

function isZone(record) {
  return record !== null && typeof record === "object" &&
    ["x", "y", "w", "h"].every((k) => typeof record[k] === "number" && Number.isFinite(record[k]));
}

// Never throws: whatever is stored, the start-up steps after this one must
// still run, or the overlay would keep swallowing desktop clicks.
function loadZones() {
  let raw = null;
  try {
    raw = localStorage.getItem("zones");
  } catch {
    return { zones: [], note: null };
  }
  if (raw === null || raw === "") return { zones: [], note: null };

  let parsed;
  try {
    parsed = JSON.parse(raw);
  } catch {
    parsed = undefined;
  }
  const records = Array.isArray(parsed) ? parsed : [];
  const kept = records.filter(isZone).map(({ x, y, w, h }) => ({ x, y, w, h }));
  if (Array.isArray(parsed) && kept.length === records.length) return { zones: kept, note: null };

  let note = "Some saved zones couldn't be read; a copy of them was kept.";
  try {
    localStorage.setItem(UNREADABLE_KEY, raw);
  } catch {
    note = "Some saved zones couldn't be read.";
  }
  return { zones: kept, note };
}

function style() {
  return localStorage.getItem("style") || "frost";
}

function px(value) {
  return value + "px";
}

function place(el, x, y, w, h) {
  el.style.left = px(x);
  el.style.top = px(y);
  el.style.width = px(w);
  el.style.height = px(h);
}

function render() {
  for (const el of document.querySelectorAll(".zone")) el.remove();
  const black = style() === "black";
  for (const z of zones) {
    const el = document.createElement("div");
    el.className = black ? "zone black" : "zone";
    place(el, z.x, z.y, z.w, z.h);
    document.body.append(el);
  }
  // A refused write (storage quota) must not break the caller: the zones stay
  // in memory and on screen, and the caller tells the user.
  try {
    localStorage.setItem("zones", JSON.stringify(zones));
    unsaved = false;
  } catch {
    unsaved = true;
  }
}

function removeToast() {
  document.querySelector(".toast")?.remove();
}

function toast(text) {
  removeToast();
  const el = document.createElement("div");
  el.className = "toast";
  el.textContent = text;
  document.body.append(el);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.remove(), TOAST_MS);
}

function warnIfUnsaved() {
  if (unsaved) toast(UNSAVED);
}

function dropDraft() {
  draft?.remove();
  draft = null;
  start = null;
}

async function setDrawing(on) {
  dropDraft();
  if (!on) {
    // Cleared before the bridge call, so no drag can begin while leaving.
    drawing = false;
    document.body.classList.remove("drawing");
    tools.hidden = true;
    removeToast();
    await win.setClickThrough(true);
    return;
  }
  document.body.classList.remove("hidden");
  await win.setClickThrough(false);
  // Escape only reaches the page while the overlay holds the keyboard focus.
  await win.takeFocus();
  const settings = (await host.window.all()).find((w) => w.label === "settings");
  if (settings) {
    // Off and on again puts the settings window on top of the always-on-top
    // band, so its buttons stay usable above the overlay without taking focus.
    await settings.setTopmost(false);
    await settings.setTopmost(true);
  }
  drawing = true;
  document.body.classList.add("drawing");
  tools.hidden = false;
}

async function handleAction(payload) {
  switch (payload) {
    case "done":
    case "cancel":
      await setDrawing(false);
      break;
    case "draw":
      await setDrawing(!drawing);
      break;
    case "undo":
      zones.pop();
      render();
      warnIfUnsaved();
      break;
    case "clear":
      await setDrawing(false);
      zones = [];
      render();
      toast("All zones removed");
      warnIfUnsaved();
      break;
    case "hide":
      await setDrawing(false);
      document.body.classList.toggle("hidden");
      break;
  }
}

function dispatchAction(payload) {
  actions = actions.then(async () => {
    try {
      await handleAction(payload);
    } catch {
      try {
        await setDrawing(false);
      } catch {
        // The toast below is all the user can be told either way.
      }
      toast(START_FAILED);
    }
  });
  return actions;
}

function insideTools(target) {
  return target instanceof Element && target.closest(".drawing-tools") !== null;
}

window.addEventListener("mousedown", (e) => {
  if (!drawing || e.button !== 0 || insideTools(e.target)) return;
  dropDraft();
  start = { x: e.clientX, y: e.clientY };
  draft = document.createElement("div");
  draft.className = "draft";
  document.body.append(draft);
});

window.addEventListener("mousemove", (e) => {
  if (!draft || !start) return;
  place(draft,
    Math.min(start.x, e.clientX), Math.min(start.y, e.clientY),
    Math.abs(e.clientX - start.x), Math.abs(e.clientY - start.y));
});

window.addEventListener("mouseup", (e) => {
  if (!draft || !start || e.button !== 0) return;
  const x = Math.min(start.x, e.clientX);
  const y = Math.min(start.y, e.clientY);
  const w = Math.abs(e.clientX - start.x);
  const h = Math.abs(e.clientY - start.y);
  const added = w > MIN_SIDE && h > MIN_SIDE;
  if (added) {
    zones.push({ x, y, w, h });
    render();
  }
  const done = dispatchAction("done");
  // Leaving draw mode removes every toast, so the warning waits for it.
  if (added && unsaved) done.then(warnIfUnsaved);
});

window.addEventListener("keydown", (e) => {
  if (e.key === "Escape") dispatchAction("cancel");
});

window.addEventListener("storage", (e) => {
  if (e.key !== "style") return;
  render();
  warnIfUnsaved();
});

host.event.subscribe("action", (e) => dispatchAction(e.payload)).catch(() => {});

$("done").addEventListener("click", () => dispatchAction("done"));
$("cancel").addEventListener("click", () => dispatchAction("cancel"));

window.addEventListener("blur", () => {
  if (drawing && draft) dispatchAction("cancel");
});

win.setClickThrough(true).catch(() => toast(CLICKS_BLOCKED));

render();
if (loaded.note) toast(loaded.note);
warnIfUnsaved();
