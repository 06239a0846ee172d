// Conversion to PDF in the real window: a text file and then an image turned
// into PDFs from the home screen's quick action, checked with pdftotext and
// pdfinfo, and the converted text opened in the same window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import zlib from "node:zlib";
import { sandboxEnv, waitLimit, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

// A small opaque RGB PNG, written by hand.
function pngFile(file, width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body) >>> 0);
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set([x % 256, y % 256, 128], 1 + x * 3);
    rows.push(row);
  }
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  fs.writeFileSync(file, Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", zlib.deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]));
}

const click = (selector) =>
  `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false;
   el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })); return true;`;
const failure = "const el = document.querySelector('.error-dialog, .toast:not([data-code=info]):not([data-code=saved]):not([data-code=done])'); return el ? el.textContent : null;";

// The file appears only when the conversion is done (put in place at once).
async function waitForFile(file, timeoutMs = 60000) {
  const end = Date.now() + waitLimit(timeoutMs);
  while (!fs.existsSync(file) && Date.now() < end) await sleep(150);
  return fs.existsSync(file);
}

test("a text file and an image converted from the home screen, the result opened", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-convert-"));
  const text = path.join(dir, "notes.txt");
  fs.writeFileSync(text, "Première ligne\nΔεύτερη γραμμή\n");
  const image = path.join(dir, "picture.png");
  pngFile(image, 400, 300);
  const textPdf = path.join(dir, "notes.pdf");
  const imagePdf = path.join(dir, "picture.pdf");
  const answers = path.join(dir, "answers.txt");
  fs.writeFileSync(answers, [text, textPdf, image, imagePdf, textPdf, ""].join("\n"));
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [`--dialog-answers=${answers}`], async (driver) => {
    for (const done of [textPdf, imagePdf]) {
      await driver.waitFor("return document.querySelector('[data-home=convert]:not([disabled])') !== null", [], 30000);
      assert.ok(await driver.exec(click("[data-home=convert]")));
      assert.ok(await waitForFile(done), "no converted file");
      // The toast names the file and offers to open it.
      await driver.waitFor("return document.querySelector('.toast[data-code=info] .toast-text')?.textContent === arguments[0] && document.querySelector('.toast .toast-action')?.textContent === 'Open'", [`“${path.basename(done)}” created.`], 30000);
      assert.equal(await driver.exec(failure), null);
    }
    assert.ok(await driver.exec(click("[data-home=open]")));
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=pages]') !== null", [], 30000);
  });
  const extracted = execFileSync("pdftotext", [textPdf, "-"], { encoding: "utf8" });
  assert.match(extracted, /Première ligne/);
  assert.match(extracted, /Δεύτερη γραμμή/);
  const info = execFileSync("pdfinfo", [imagePdf], { encoding: "utf8" });
  assert.match(info, /Pages:\s+1/);
  assert.match(info, /300 x 225 pts/);
});
