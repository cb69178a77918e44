// Shared set-up of the page tests: one chromium per test file, the ui/ files
// served from a loopback origin, and a scripted appHost in every page.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { availableParallelism } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { decodePng } from "./png.mjs";

// QUILLFERN_UI_DIR points the tests at another copy of the pages.
export const UI_DIR = process.env.QUILLFERN_UI_DIR ??
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");

// Every test has its own browser context, so the tests of one group may run
// side by side; node already runs the files in parallel.
export const PARALLEL = { concurrency: Math.max(1, Math.floor(availableParallelism() / 2)) };

const LAUNCH_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8" };
const PAGES = new Set(["/index.html", "/overlay.js", "/settings.html"]);

function serveUi(req, res) {
  const url = new URL(req.url, "http://localhost");
  if (url.pathname === "/blank") {
    res.writeHead(200, { "content-type": TYPES[".html"] }).end("<!doctype html><title>blank</title>");
    return;
  }
  if (!PAGES.has(url.pathname)) {
    res.writeHead(404).end();
    return;
  }
  readFile(path.join(UI_DIR, url.pathname)).then(
    (body) => res.writeHead(200, { "content-type": TYPES[path.extname(url.pathname)] }).end(body),
    () => res.writeHead(500).end(),
  );
}

export async function startSuite() {
  const server = createServer(serveUi);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: LAUNCH_ARGS,
  });
  return {
    browser,
    origin,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The page API of the real bridge, scripted: every call is logged as text such
// as "overlay.setClickThrough(true)", and answers "ok" unless the plan for its
// name ("overlay.setClickThrough") says "fail" or "hold" for that call. Held
// calls wait for __host.settle(name, ok). Events sent with sendTo reach the
// other pages of the same context through a BroadcastChannel, as the shell
// would deliver them.
function installFakeHost({ plan, windows }) {
  const label = location.pathname.endsWith("/settings.html") ? "settings" : "overlay";
  const outcomes = structuredClone(plan);
  const calls = [];
  const held = [];
  const subscriptions = new Map();
  let nextId = 1;
  const channel = new BroadcastChannel("fake-app-host");

  function answer(name, args, value, onResolve = () => {}) {
    calls.push(`${name}(${args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(",")})`);
    const outcome = outcomes[name]?.length ? outcomes[name].shift() : "ok";
    return new Promise((resolve, reject) => {
      const settle = (ok) => {
        if (ok) {
          onResolve();
          resolve(value);
        } else {
          reject(new Error(`${name} refused`));
        }
      };
      if (outcome === "hold") held.push({ name, settle });
      else settle(outcome === "ok");
    });
  }

  function handle(windowLabel) {
    return {
      label: windowLabel,
      setClickThrough: (on) => answer(`${windowLabel}.setClickThrough`, [on]),
      takeFocus: () => answer(`${windowLabel}.takeFocus`, []),
      setTopmost: (on) => answer(`${windowLabel}.setTopmost`, [on]),
    };
  }

  function deliver(event, payload) {
    for (const [id, sub] of subscriptions) {
      if (sub.event === event) sub.handler({ event, id, payload });
    }
  }

  channel.onmessage = ({ data }) => {
    if (data.label === label) deliver(data.event, JSON.parse(data.payload));
  };

  window.appHost = {
    window: {
      current() {
        calls.push("window.current()");
        return handle(label);
      },
      all: () => answer("window.all", [], windows.map(handle)),
    },
    event: {
      subscribe(event, handler) {
        const id = nextId++;
        return answer("event.subscribe", [event], id, () => subscriptions.set(id, { event, handler }));
      },
      unsubscribe: (id) => answer("event.unsubscribe", [id], undefined, () => subscriptions.delete(id)),
      sendTo: (to, event, payload) =>
        answer("event.sendTo", [to, event, payload], undefined,
          () => channel.postMessage({ label: to, event, payload: JSON.stringify(payload) })),
    },
  };

  window.__host = {
    calls,
    held: () => held.map((h) => h.name),
    settle(name, ok = true) {
      const i = held.findIndex((h) => h.name === name);
      if (i < 0) throw new Error(`no held call ${name}`);
      held.splice(i, 1)[0].settle(ok);
    },
    // As the shell does: asynchronously, to subscribed handlers only.
    emit(event, payload) {
      queueMicrotask(() => deliver(event, payload));
    },
  };
}

// Opens one page in a fresh context (its own local storage).
// storage: keys written to the origin's local storage before the page loads.
// The page's clock stands still, so a toast stays until the test moves time
// on with page.clock.runFor(), however slow the machine.
export async function openPage(suite, t, file, {
  plan = {}, windows = ["overlay", "settings"], storage = {}, context,
  viewport = { width: 800, height: 600 }, allowErrors = false,
} = {}) {
  const ctx = context ?? await suite.browser.newContext({ viewport, deviceScaleFactor: 1 });
  if (!context) t.after(() => ctx.close());
  const page = await ctx.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (!allowErrors) t.after(() => assert.deepEqual(errors, [], "uncaught errors in the page"));
  if (Object.keys(storage).length) {
    await page.goto(`${suite.origin}/blank`);
    await page.evaluate((items) => {
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, storage);
  }
  await page.addInitScript(installFakeHost, { plan, windows });
  await page.addInitScript(installStateReader);
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1_000_000);
  await page.goto(`${suite.origin}/${file}`);
  return { page, context: ctx, errors };
}

export function openOverlay(suite, t, options) {
  return openPage(suite, t, "index.html", options);
}

export function openSettings(suite, t, options) {
  return openPage(suite, t, "settings.html", options);
}

export const calls = (page) => page.evaluate(() => window.__host.calls.slice());
export const emit = (page, ...payloads) =>
  page.evaluate((list) => list.forEach((p) => window.__host.emit("action", p)), payloads);
export const settle = (page, name, ok = true) =>
  page.evaluate(([n, o]) => window.__host.settle(n, o), [name, ok]);
export const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 30_000, polling: 10 });

// What a user could see of the overlay, plus what it stored; installed in
// the page so that waits can poll it there.
function installStateReader() {
  window.__state = () => ({
    drawing: document.body.classList.contains("drawing"),
    hidden: document.body.classList.contains("hidden"),
    toolsShown: getComputedStyle(document.getElementById("drawingTools")).display !== "none",
    zones: [...document.querySelectorAll(".zone")].map((el) => ({
      x: parseFloat(el.style.left), y: parseFloat(el.style.top),
      w: parseFloat(el.style.width), h: parseFloat(el.style.height),
    })),
    zonesShown: [...document.querySelectorAll(".zone")].filter((el) => getComputedStyle(el).display !== "none").length,
    black: document.querySelectorAll(".zone.black").length,
    draft: document.querySelectorAll(".draft").length,
    toasts: [...document.querySelectorAll(".toast")].map((el) => el.textContent),
    stored: localStorage.getItem("zones"),
  });
  // Compares only the members that `expected` names.
  window.__matches = (expected) => {
    const state = window.__state();
    return Object.keys(expected).every((k) => JSON.stringify(state[k]) === JSON.stringify(expected[k]));
  };
}

export const overlayState = (page) => page.evaluate(() => window.__state());

// Waits until the overlay shows `expected` (a subset of overlayState), and
// fails with a readable difference when it does not within the deadline.
export async function expectState(page, expected) {
  try {
    await page.waitForFunction((e) => window.__matches(e), expected, { timeout: 30_000, polling: 10 });
  } catch {
    const state = await overlayState(page);
    const seen = Object.fromEntries(Object.keys(expected).map((k) => [k, state[k]]));
    assert.deepEqual(seen, expected);
  }
}

export async function enterDrawMode(page) {
  await emit(page, "draw");
  await until(page, () => document.body.classList.contains("drawing"));
}

export async function waitIdle(page) {
  await until(page, () => !document.body.classList.contains("drawing"));
}

export async function drag(page, from, to) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 4 });
  await page.mouse.up();
}

export async function screenshot(page) {
  return decodePng(await page.screenshot({ omitBackground: true }));
}
