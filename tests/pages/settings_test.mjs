// The settings page alone, and together with the overlay page of the same origin.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  calls, expectState, openOverlay, openSettings, screenshot, startSuite, PARALLEL,
} from "./harness.mjs";
import { hex, near } from "./png.mjs";

let suite;
before(async () => { suite = await startSuite(); });
after(() => suite.close());

const sent = (action) => `event.sendTo(overlay,action,${action})`;

// Counts the page's own writes to local storage.
function countWrites() {
  window.__writes = [];
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    window.__writes.push([key, value]);
    return setItem.call(this, key, value);
  };
}
const writes = (page) => page.evaluate(() => window.__writes);

describe("settings commands", PARALLEL, () => {
  test("each button sends its action once per click", async (t) => {
    const { page } = await openSettings(suite, t);
    const buttons = [
      ["Draw blur zone", "draw"], ["Undo", "undo"], ["Clear all", "clear"],
      ["Hide / show", "hide"], ["Done", "done"], ["Cancel", "cancel"],
    ];
    for (const [name, action] of buttons) {
      const before = (await calls(page)).length;
      await page.getByRole("button", { name, exact: true }).click();
      assert.deepEqual((await calls(page)).slice(before), [sent(action)], name);
    }
    await page.getByRole("button", { name: "Undo" }).click({ clickCount: 5, delay: 0 });
    assert.deepEqual((await calls(page)).slice(buttons.length), Array(5).fill(sent("undo")));
  });

  test("a refused send changes nothing and the next click sends again", async (t) => {
    const { page } = await openSettings(suite, t, { plan: { "event.sendTo": ["fail"] }, allowErrors: true });
    const text = await page.locator("body").innerText();
    await page.getByRole("button", { name: "Draw blur zone" }).click();
    await page.getByRole("button", { name: "Draw blur zone" }).click();
    assert.deepEqual(await calls(page), [sent("draw"), sent("draw")]);
    assert.equal(await page.locator("body").innerText(), text);
  });
});

describe("zone style list", PARALLEL, () => {
  const stored = [
    { name: "nothing stored", storage: {}, shown: "frost", kept: null },
    { name: "an empty text", storage: { style: "" }, shown: "frost", kept: "" },
    { name: "black", storage: { style: "black" }, shown: "black", kept: "black" },
    { name: "an unknown value", storage: { style: "purple" }, shown: "", kept: "purple" },
  ];
  for (const c of stored) {
    test(`at load with ${c.name}`, async (t) => {
      const { page } = await openSettings(suite, t, { storage: c.storage });
      assert.equal(await page.locator("#style").inputValue(), c.shown);
      assert.equal(await page.evaluate(() => localStorage.getItem("style")), c.kept);
    });
  }

  test("writes the style on each change and only then", async (t) => {
    const { page, context } = await openSettings(suite, t);
    await context.addInitScript(countWrites);
    await page.reload();
    const list = page.locator("#style");
    await list.focus();
    const steps = [
      ["ArrowUp", "frost", []],
      ["ArrowDown", "black", [["style", "black"]]],
      ["ArrowDown", "black", [["style", "black"]]],
      ["ArrowUp", "frost", [["style", "black"], ["style", "frost"]]],
    ];
    for (const [key, shown, written] of steps) {
      await page.keyboard.press(key);
      assert.equal(await list.inputValue(), shown, key);
      assert.deepEqual(await writes(page), written, key);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem("style")), "frost");
  });
});

describe("settings and overlay together", PARALLEL, () => {
  test("a style change repaints the overlay at once and the buttons reach it", async (t) => {
    const zone = { x: 100, y: 100, w: 200, h: 100 };
    const { page: overlay, context } = await openOverlay(suite, t, { storage: { zones: JSON.stringify([zone]) } });
    const { page: settings } = await openSettings(suite, t, { context });
    await expectState(overlay, { black: 0, zonesShown: 1 });

    await settings.locator("#style").selectOption("black");
    await expectState(overlay, { black: 1, zonesShown: 1 });
    assert.ok(near((await screenshot(overlay)).at(200, 150), hex("#0f172a")));

    await settings.getByRole("button", { name: "Hide / show" }).click();
    await expectState(overlay, { hidden: true, zonesShown: 0 });
    await settings.locator("#style").selectOption("frost");
    await expectState(overlay, { black: 0, zones: [zone], zonesShown: 0 });

    await settings.getByRole("button", { name: "Draw blur zone" }).click();
    await expectState(overlay, { drawing: true, hidden: false, zonesShown: 1 });
    await settings.getByRole("button", { name: "Cancel" }).click();
    await expectState(overlay, { drawing: false });
    assert.deepEqual((await calls(overlay)).slice(3), [
      "overlay.setClickThrough(true)",
      "overlay.setClickThrough(false)", "overlay.takeFocus()", "window.all()",
      "settings.setTopmost(false)", "settings.setTopmost(true)",
      "overlay.setClickThrough(true)",
    ]);
  });
});
