// The pages are compiled in byte for byte, so their encoding and line ends
// are part of what ships.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { UI_DIR } from "./harness.mjs";

test("every file under ui/ is UTF-8 without BOM, with CR LF ending every line", async () => {
  const files = (await readdir(UI_DIR, { recursive: true, withFileTypes: true })).filter((e) => e.isFile());
  assert.ok(files.length > 0);
  for (const entry of files) {
    const name = path.relative(UI_DIR, path.join(entry.path ?? entry.parentPath, entry.name));
    const bytes = await readFile(path.join(UI_DIR, name));
    assert.ok(!(bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf), `${name} starts with a BOM`);
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    assert.ok(text.endsWith("\r\n"), `${name}: the last line does not end in CR LF`);
    const lines = text.split("\r\n").slice(0, -1);
    lines.forEach((line, i) => {
      assert.ok(!/[\r\n]/.test(line), `${name}:${i + 1}: a bare CR or LF`);
    });
  }
});
