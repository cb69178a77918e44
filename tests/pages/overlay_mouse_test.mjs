// Drawing zones on the overlay with real mouse input.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  calls, drag, emit, enterDrawMode, expectState, openOverlay, startSuite, PARALLEL,
} from "./harness.mjs";

let suite;
before(async () => { suite = await startSuite(); });
after(() => suite.close());

const toolbarBox = (page) => page.locator("#drawingTools").boundingBox();

describe("drawing a zone", PARALLEL, () => {
  const drags = [
    { name: "down and right", from: [100, 120], to: [300, 250], zone: { x: 100, y: 120, w: 200, h: 130 } },
    { name: "up and left", from: [300, 250], to: [100, 120], zone: { x: 100, y: 120, w: 200, h: 130 } },
    { name: "up and right", from: [100, 250], to: [300, 120], zone: { x: 100, y: 120, w: 200, h: 130 } },
    { name: "9 by 9", from: [50, 60], to: [59, 69], zone: { x: 50, y: 60, w: 9, h: 9 } },
    { name: "8 wide", from: [50, 60], to: [58, 160], zone: null },
    { name: "8 high", from: [50, 60], to: [150, 68], zone: null },
    { name: "without moving", from: [50, 60], to: [50, 60], zone: null },
    { name: "ending past the window's edge", from: [350, 300], to: [900, 700], zone: { x: 350, y: 300, w: 550, h: 400 } },
    { name: "from inside a zone", from: [120, 140], to: [400, 400], zone: { x: 120, y: 140, w: 280, h: 260 }, over: { x: 100, y: 100, w: 100, h: 100 } },
  ];
  for (const d of drags) {
    test(`drag ${d.name}: ${d.zone ? "one zone" : "no zone"}, draw mode ends`, async (t) => {
      const before = d.over ? [d.over] : [];
      const { page } = await openOverlay(suite, t, { storage: { zones: JSON.stringify(before) } });
      await enterDrawMode(page);
      await drag(page, d.from, d.to);
      const zones = d.zone ? [...before, d.zone] : before;
      await expectState(page, {
        drawing: false, toolsShown: false, draft: 0, zones, stored: JSON.stringify(zones),
      });
      assert.equal((await calls(page)).at(-1), "overlay.setClickThrough(true)");
    });
  }

  test("the drag rectangle follows the pointer and is gone after the release", async (t) => {
    const { page } = await openOverlay(suite, t);
    await enterDrawMode(page);
    await page.mouse.move(300, 200);
    await page.mouse.down();
    await page.mouse.move(250, 260);
    const box = await page.locator(".draft").evaluate((el) => [el.style.left, el.style.top, el.style.width, el.style.height]);
    assert.deepEqual(box, ["250px", "200px", "50px", "60px"]);
    await page.mouse.up();
    await expectState(page, { draft: 0, zones: [{ x: 250, y: 200, w: 50, h: 60 }] });
  });

  test("only the main button starts and ends a drag", async (t) => {
    const { page } = await openOverlay(suite, t);
    await enterDrawMode(page);
    await page.mouse.move(100, 100);
    await page.mouse.down({ button: "right" });
    await page.mouse.move(200, 200);
    await page.mouse.up({ button: "right" });
    await expectState(page, { drawing: true, draft: 0, zones: [] });

    await page.mouse.down();
    await page.mouse.move(300, 300);
    await page.mouse.down({ button: "middle" });
    await page.mouse.up({ button: "middle" });
    await expectState(page, { drawing: true, draft: 1 });
    await page.mouse.up();
    await expectState(page, { drawing: false, zones: [{ x: 200, y: 200, w: 100, h: 100 }] });
  });

  test("outside draw mode a drag does nothing", async (t) => {
    const { page } = await openOverlay(suite, t);
    await drag(page, [100, 100], [300, 300]);
    await emit(page, "undo");
    await expectState(page, { draft: 0, zones: [] });
  });
});

describe("tool bar", PARALLEL, () => {
  test("a press on its frame starts no drag", async (t) => {
    const { page } = await openOverlay(suite, t);
    await enterDrawMode(page);
    const bar = await toolbarBox(page);
    await drag(page, [bar.x + 3, bar.y + 3], [bar.x + 300, bar.y + 300]);
    await expectState(page, { drawing: true, toolsShown: true, draft: 0, zones: [] });
  });

  for (const button of ["Done", "Cancel"]) {
    test(`its ${button} button leaves draw mode`, async (t) => {
      const { page } = await openOverlay(suite, t);
      await enterDrawMode(page);
      await page.getByRole("button", { name: button }).click();
      await expectState(page, { drawing: false, toolsShown: false, draft: 0, zones: [] });
    });
  }
});

describe("losing the focus", PARALLEL, () => {
  test("during a drag discards it and leaves draw mode", async (t) => {
    const { page } = await openOverlay(suite, t);
    await enterDrawMode(page);
    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(300, 300);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("blur")));
    await expectState(page, { drawing: false, draft: 0 });
    await page.mouse.up();
    await expectState(page, { zones: [], stored: "[]" });
  });

  test("without a drag keeps draw mode on", async (t) => {
    const { page } = await openOverlay(suite, t);
    await enterDrawMode(page);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("blur")));
    // Anything the blur queued would run before this undo.
    await emit(page, "undo");
    await expectState(page, { drawing: true, toolsShown: true, stored: "[]" });
    assert.equal((await calls(page)).at(-1), "settings.setTopmost(true)");
  });
});
