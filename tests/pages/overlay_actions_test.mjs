// The overlay's action chain: ordering, failures while entering draw mode,
// and the zone commands in and out of draw mode.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  calls, drag, emit, enterDrawMode, expectState, openOverlay, settle, startSuite, until, PARALLEL,
} from "./harness.mjs";

const A = { x: 40, y: 50, w: 120, h: 60 };
const B = { x: 300, y: 200, w: 90, h: 45 };
const TWO_ZONES = { zones: JSON.stringify([A, B]) };
const START_FAILED = "Couldn't start drawing. Reopen Quillfern and try again.";
const ENTER_CALLS = [
  "overlay.setClickThrough(false)", "overlay.takeFocus()", "window.all()",
  "settings.setTopmost(false)", "settings.setTopmost(true)",
];
const LEAVE_CALL = "overlay.setClickThrough(true)";
const START_CALL_COUNT = 3;

let suite;
before(async () => { suite = await startSuite(); });
after(() => suite.close());

const callsSinceStart = async (page) => (await calls(page)).slice(START_CALL_COUNT);

describe("action chain", PARALLEL, () => {
  test("actions queued while draw awaits the bridge run after it, in order", async (t) => {
    const { page } = await openOverlay(suite, t, { storage: TWO_ZONES, plan: { "overlay.takeFocus": ["hold"] } });
    await emit(page, "draw", "undo", "settings", "hide", "draw");
    await until(page, () => window.__host.held().includes("overlay.takeFocus"));

    // Entering is not finished: not drawing yet, so a drag must not start.
    await drag(page, [100, 300], [300, 450]);
    await expectState(page, { drawing: false, toolsShown: false, draft: 0, zones: [A, B] });

    await settle(page, "overlay.takeFocus");
    await expectState(page, { drawing: true, toolsShown: true, hidden: false, zones: [A], zonesShown: 1 });
    assert.deepEqual(await callsSinceStart(page), [...ENTER_CALLS, LEAVE_CALL, ...ENTER_CALLS]);
  });

  test("a second draw leaves draw mode; no settings window is needed", async (t) => {
    const { page } = await openOverlay(suite, t, { windows: ["overlay"] });
    await enterDrawMode(page);
    await emit(page, "draw");
    await expectState(page, { drawing: false, toolsShown: false });
    assert.deepEqual(await callsSinceStart(page), [...ENTER_CALLS.slice(0, 3), LEAVE_CALL]);
  });

  // The page starts with its zones hidden, so each row also shows that a
  // failed entry still shows them; the "undo" behind it must still run.
  const failures = [
    { step: "click-through off", plan: { "overlay.setClickThrough": ["ok", "ok", "fail"] }, reached: 1 },
    { step: "focus", plan: { "overlay.takeFocus": ["fail"] }, reached: 2 },
    { step: "window list", plan: { "window.all": ["fail"] }, reached: 3 },
    { step: "topmost off", plan: { "settings.setTopmost": ["fail"] }, reached: 4 },
    { step: "topmost on", plan: { "settings.setTopmost": ["ok", "fail"] }, reached: 5 },
    {
      step: "focus, with click-through on refused as well",
      plan: { "overlay.takeFocus": ["fail"], "overlay.setClickThrough": ["ok", "ok", "ok", "fail"] },
      reached: 2,
    },
  ];
  for (const f of failures) {
    test(`entering draw mode fails at ${f.step}`, async (t) => {
      const { page } = await openOverlay(suite, t, { storage: TWO_ZONES, plan: f.plan });
      await emit(page, "hide");
      await expectState(page, { hidden: true, zonesShown: 0 });
      await emit(page, "draw", "undo");
      await expectState(page, {
        zones: [A], zonesShown: 1, hidden: false, drawing: false, toolsShown: false, toasts: [START_FAILED],
      });
      assert.deepEqual(await callsSinceStart(page), [LEAVE_CALL, ...ENTER_CALLS.slice(0, f.reached), LEAVE_CALL]);
      // Not left half-entered: a later draw starts from the beginning.
      await enterDrawMode(page);
    });
  }

  for (const action of ["clear", "hide"]) {
    test(`${action} whose leaving fails changes neither zones nor their hidden state`, async (t) => {
      const { page } = await openOverlay(suite, t, { storage: TWO_ZONES, plan: { "overlay.setClickThrough": ["ok", "fail"] } });
      await emit(page, action, "undo");
      await expectState(page, { zones: [A], zonesShown: 1, hidden: false, toasts: [START_FAILED] });
    });
  }
});

describe("zone commands", PARALLEL, () => {
  const cases = [
    { name: "undo", actions: ["undo"], expect: { zones: [A], drawing: false } },
    { name: "undo in draw mode", draw: true, actions: ["undo"], expect: { zones: [A], drawing: true, toolsShown: true } },
    { name: "undo to empty and beyond", actions: ["undo", "undo", "undo"], expect: { zones: [], stored: "[]" } },
    { name: "clear", actions: ["clear"], expect: { zones: [], stored: "[]", toasts: ["All zones removed"] } },
    {
      name: "clear in draw mode", draw: true, actions: ["clear"],
      expect: { zones: [], drawing: false, toolsShown: false, toasts: ["All zones removed"] },
    },
    { name: "clear an empty list", actions: ["clear", "clear"], expect: { zones: [], toasts: ["All zones removed"] } },
    { name: "hide", actions: ["hide"], expect: { hidden: true, zonesShown: 0, zones: [A, B] } },
    { name: "hide twice", actions: ["hide", "hide"], expect: { hidden: false, zonesShown: 2 } },
    { name: "hide in draw mode", draw: true, actions: ["hide"], expect: { hidden: true, zonesShown: 0, drawing: false } },
    { name: "draw shows hidden zones", actions: ["hide", "draw"], expect: { hidden: false, zonesShown: 2, drawing: true } },
    { name: "unknown payloads", actions: ["settings", "Undo", 7, null, "undo"], expect: { zones: [A], drawing: false } },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const { page } = await openOverlay(suite, t, { storage: TWO_ZONES });
      if (c.draw) await enterDrawMode(page);
      await emit(page, ...c.actions);
      await expectState(page, c.expect);
    });
  }

  test("undo rewrites the stored list even when nothing is left to remove", async (t) => {
    const { page } = await openOverlay(suite, t);
    await page.evaluate(() => localStorage.setItem("zones", "stale"));
    await emit(page, "undo");
    await expectState(page, { stored: "[]" });
  });

  test("a new toast replaces the old one and keeps its own 2500 ms", async (t) => {
    const { page } = await openOverlay(suite, t);
    await emit(page, "clear");
    await expectState(page, { toasts: ["All zones removed"] });
    await page.clock.runFor(2000);
    await page.evaluate(() => { document.querySelector(".toast").id = "first"; });
    await emit(page, "clear");
    await until(page, () => document.querySelector(".toast:not(#first)"));
    await expectState(page, { toasts: ["All zones removed"] });
    await page.clock.runFor(2400);
    await expectState(page, { toasts: ["All zones removed"] });
    await page.clock.runFor(100);
    await expectState(page, { toasts: [] });
  });
});

describe("escape", PARALLEL, () => {
  test("leaves draw mode", async (t) => {
    const { page } = await openOverlay(suite, t, { storage: TWO_ZONES });
    await enterDrawMode(page);
    await page.keyboard.press("Escape");
    await expectState(page, { drawing: false, toolsShown: false, zones: [A, B] });
  });

  test("outside draw mode asks for click-through again and removes the toast, nothing else", async (t) => {
    const { page } = await openOverlay(suite, t, { storage: TWO_ZONES });
    await emit(page, "hide", "clear");
    await expectState(page, { toasts: ["All zones removed"] });
    await page.keyboard.press("Escape");
    await expectState(page, { toasts: [], hidden: true, zones: [], drawing: false });
    assert.deepEqual(await callsSinceStart(page), [LEAVE_CALL, LEAVE_CALL, LEAVE_CALL]);
  });
});
