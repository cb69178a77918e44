// Start-up of the overlay page and what it keeps in local storage.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  calls, drag, emit, enterDrawMode, expectState, openOverlay, startSuite, waitIdle, PARALLEL,
} from "./harness.mjs";

const START_CALLS = ["window.current()", "event.subscribe(action)", "overlay.setClickThrough(true)"];
const A = { x: 40, y: 50, w: 120, h: 60 };
const B = { x: 300, y: 200, w: 90, h: 45.5 };
const UNREADABLE_NOTE = "Some saved zones couldn't be read; a copy of them was kept.";

let suite;
before(async () => { suite = await startSuite(); });
after(() => suite.close());

describe("overlay start-up", PARALLEL, () => {
  test("asks for click-through, subscribes to actions and stores the empty list", async (t) => {
    const { page } = await openOverlay(suite, t);
    await expectState(page, { stored: "[]", zones: [], drawing: false, toolsShown: false, toasts: [] });
    assert.deepEqual(await calls(page), START_CALLS);
  });

  test("a refused click-through is reported and actions still work", async (t) => {
    const { page } = await openOverlay(suite, t, { plan: { "overlay.setClickThrough": ["fail"] } });
    await expectState(page, { toasts: ["Reopen Quillfern to restore desktop clicks."] });
    await enterDrawMode(page);
  });

  const stored = [
    { name: "missing", storage: {}, zones: [], backup: null, toasts: [] },
    { name: "empty text", storage: { zones: "" }, zones: [], backup: null, toasts: [] },
    { name: "a valid list", storage: { zones: JSON.stringify([A, B]) }, zones: [A, B], backup: null, toasts: [] },
    { name: "not JSON", storage: { zones: "[{x:1" }, zones: [], backup: "[{x:1", toasts: [UNREADABLE_NOTE] },
    { name: "JSON but not a list", storage: { zones: JSON.stringify(A) }, zones: [], backup: JSON.stringify(A), toasts: [UNREADABLE_NOTE] },
    {
      name: "a list with broken records",
      storage: { zones: JSON.stringify([A, { x: "1", y: 2, w: 30, h: 30 }, null, { x: 1, y: 2, w: 30 }, 7, { ...B, extra: true }]) },
      zones: [A, B],
      backup: JSON.stringify([A, { x: "1", y: 2, w: 30, h: 30 }, null, { x: 1, y: 2, w: 30 }, 7, { ...B, extra: true }]),
      toasts: [UNREADABLE_NOTE],
    },
  ];
  for (const c of stored) {
    test(`stored zones: ${c.name}`, async (t) => {
      const { page } = await openOverlay(suite, t, { storage: c.storage });
      await expectState(page, { zones: c.zones, zonesShown: c.zones.length, stored: JSON.stringify(c.zones), toasts: c.toasts });
      assert.equal(await page.evaluate(() => localStorage.getItem("zones.unreadable")), c.backup);
      assert.deepEqual(await calls(page), START_CALLS);
      await enterDrawMode(page);
    });
  }
});

describe("overlay storage", PARALLEL, () => {
  test("zones come back in creation order, shown and idle, after a reload", async (t) => {
    const { page } = await openOverlay(suite, t);
    for (const [from, to] of [[[300, 300], [100, 200]], [[150, 150], [450, 400]]]) {
      await enterDrawMode(page);
      await drag(page, from, to);
      await waitIdle(page);
    }
    await emit(page, "hide");
    await expectState(page, { hidden: true });
    const drawn = [{ x: 100, y: 200, w: 200, h: 100 }, { x: 150, y: 150, w: 300, h: 250 }];
    await page.reload();
    await expectState(page, {
      zones: drawn, zonesShown: 2, hidden: false, drawing: false, toolsShown: false,
      stored: '[{"x":100,"y":200,"w":200,"h":100},{"x":150,"y":150,"w":300,"h":250}]',
    });
  });

  test("a refused write keeps the zone on screen, warns, and the chain goes on", async (t) => {
    const { page } = await openOverlay(suite, t, { storage: { zones: JSON.stringify([A]) } });
    await expectState(page, { zones: [A] });
    // Chromium allows 5 Mi characters of keys and values per origin; fill it
    // up so that "zones" can shrink but not grow.
    const full = await page.evaluate(() => {
      let used = 0;
      for (let i = 0; i < localStorage.length; i++) {
        const k = localStorage.key(i);
        used += k.length + localStorage.getItem(k).length;
      }
      localStorage.setItem("filler", "x".repeat(5 * 1024 * 1024 - used - "filler".length));
      try {
        localStorage.setItem("probe", "");
        return false;
      } catch {
        return true;
      }
    });
    assert.ok(full, "local storage should be full");

    await enterDrawMode(page);
    await drag(page, [100, 300], [200, 400]);
    const drawn = { x: 100, y: 300, w: 100, h: 100 };
    await expectState(page, {
      drawing: false, zones: [A, drawn], zonesShown: 2, stored: JSON.stringify([A]),
      toasts: ["Couldn't save the zones: storage is full. They stay on screen until Quillfern closes."],
    });

    await emit(page, "undo");
    await expectState(page, { zones: [A], stored: JSON.stringify([A]) });
  });
});
