// What the overlay paints, read back from screenshots and computed styles.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { enterDrawMode, expectState, openOverlay, PARALLEL, screenshot, startSuite } from "./harness.mjs";
import { hex, near } from "./png.mjs";

const RING = hex("#94a3b8");
const STRIPES = [hex("#cbd5e1"), hex("#e2e8f0")];
const BLACK = hex("#0f172a");
const YELLOW = hex("#facc15");
const TOOLBAR = hex("#111827");
const ZONE = { x: 100, y: 100, w: 240, h: 120 };

let suite;
before(async () => { suite = await startSuite(); });
after(() => suite.close());

const transparent = (pixel) => pixel[3] === 0;

describe("overlay look", PARALLEL, () => {
  test("a frosted zone: hard 45° stripes repeating every 12 px, a ring outside, round corners", async (t) => {
    const { page } = await openOverlay(suite, t, { storage: { zones: JSON.stringify([ZONE]) } });
    const img = await screenshot(page);

    // Along a row the 12 px period of 45° stripes stretches to 12·√2.
    const y = 160;
    const stripe = [];
    for (let x = ZONE.x + 4; x < ZONE.x + ZONE.w - 4; x++) {
      const i = STRIPES.findIndex((c) => near(img.at(x, y), c, 2));
      assert.notEqual(i, -1, `pixel ${x},${y} is ${img.at(x, y)}, not a stripe colour`);
      stripe.push([x, i]);
    }
    const rises = stripe.filter(([, i], k) => k > 0 && i === 0 && stripe[k - 1][1] === 1).map(([x]) => x);
    const period = (rises.at(-1) - rises[0]) / (rises.length - 1);
    assert.ok(Math.abs(period - 12 * Math.SQRT2) < 0.3, `period along a row ${period}`);

    // The stripes run from top left to bottom right.
    let same = 0, total = 0;
    for (let x = ZONE.x + 10; x < ZONE.x + 120; x += 3) {
      for (const dy of [0, 20, 40]) {
        total++;
        if (near(img.at(x, 120 + dy), img.at(x + 50, 170 + dy), 2)) same++;
      }
    }
    assert.ok(same / total > 0.95, `${same} of ${total} pixels keep their colour along the stripe`);

    for (const [x, py] of [[220, 99], [99, 160], [340, 160], [220, 220]]) {
      assert.ok(near(img.at(x, py), RING), `ring at ${x},${py}: ${img.at(x, py)}`);
    }
    for (const [x, py, what] of [[220, 98, "beyond the ring"], [100, 100, "the rounded corner"], [20, 400, "the empty page"], [400, 40, "the hidden tool bar"]]) {
      assert.ok(transparent(img.at(x, py)), `${what} is painted: ${img.at(x, py)}`);
    }
    await expectState(page, { toolsShown: false });
  });

  test("a blackout zone: solid #0f172a, round corners, no ring", async (t) => {
    const { page } = await openOverlay(suite, t, { storage: { zones: JSON.stringify([ZONE]), style: "black" } });
    const img = await screenshot(page);
    for (let x = ZONE.x + 3; x < ZONE.x + ZONE.w - 3; x += 7) {
      for (let y = ZONE.y + 3; y < ZONE.y + ZONE.h - 3; y += 7) {
        assert.ok(near(img.at(x, y), BLACK), `pixel ${x},${y} is ${img.at(x, y)}`);
      }
    }
    for (const [x, y] of [[220, 99], [99, 160], [100, 100]]) {
      assert.ok(transparent(img.at(x, y)), `${x},${y} is painted: ${img.at(x, y)}`);
    }
  });

  test("draw mode: a light tint, the tool bar centred above the zones, crosshair but a hand on its buttons", async (t) => {
    const cover = { x: 0, y: 0, w: 800, h: 120 };
    const { page } = await openOverlay(suite, t, { storage: { zones: JSON.stringify([cover]) } });
    await enterDrawMode(page);
    const img = await screenshot(page);
    const tint = img.at(20, 400);
    assert.ok(near(tint, BLACK, 4) && Math.abs(tint[3] - 0.15 * 255) <= 2, `tint ${tint}`);

    const bar = await page.locator("#drawingTools").boundingBox();
    assert.equal(bar.y, 16);
    assert.ok(Math.abs(bar.x + bar.width / 2 - 400) <= 1, `tool bar centred: ${JSON.stringify(bar)}`);
    assert.ok(near(img.at(Math.round(bar.x) + 3, Math.round(bar.y) + 3), TOOLBAR), "tool bar frame over the zone");
    const done = await page.locator("#done").boundingBox();
    assert.ok(near(img.at(Math.round(done.x) + 3, Math.round(done.y + done.height / 2)), TOOLBAR), "button over the zone");

    const cursors = await page.evaluate(() =>
      ["body", "#drawingTools", "#done", "#cancel"].map((s) => getComputedStyle(document.querySelector(s)).cursor));
    assert.deepEqual(cursors, ["crosshair", "crosshair", "pointer", "pointer"]);
  });

  test("the drag rectangle's dashed border lies outside the dragged box", async (t) => {
    const { page } = await openOverlay(suite, t);
    await enterDrawMode(page);
    await page.mouse.move(400, 300);
    await page.mouse.down();
    await page.mouse.move(500, 350);
    const box = await page.locator(".draft").boundingBox();
    assert.deepEqual(box, { x: 400, y: 300, width: 104, height: 54 });

    const img = await screenshot(page);
    assert.ok(near(img.at(400, 300), YELLOW) && near(img.at(503, 353), YELLOW), "outline corners");
    assert.ok(!near(img.at(504, 354), YELLOW) && !near(img.at(450, 325), YELLOW), "nothing yellow past the outline or inside");
    const edge = Array.from({ length: 104 }, (_, i) => near(img.at(400 + i, 300), YELLOW));
    assert.ok(edge.includes(false) && edge.filter(Boolean).length > 40, "the top edge is dashed");

    await page.mouse.up();
    await expectState(page, { zones: [{ x: 400, y: 300, w: 100, h: 50 }] });
  });

  test("a zone past the window's edge brings no scroll bars and no scrolling", async (t) => {
    const { page } = await openOverlay(suite, t, { storage: { zones: JSON.stringify([{ x: 700, y: 500, w: 400, h: 300 }]) } });
    await page.mouse.move(400, 300);
    await page.mouse.wheel(300, 300);
    const view = await page.evaluate(() => {
      const root = document.documentElement;
      return [root.scrollWidth, root.clientWidth, root.scrollHeight, root.clientHeight, scrollX, scrollY];
    });
    assert.deepEqual(view, [800, 800, 600, 600, 0, 0]);
    const img = await screenshot(page);
    assert.ok(STRIPES.some((c) => near(img.at(798, 598), c)), `bottom-right corner ${img.at(798, 598)}`);
  });
});
