// Photos of paper sheets in the real window: three photos added through the
// file dialogs (answered from a file), previewed before and after, one turned; the PDF built through
// the save dialog has one A4 page per photo and opens in the window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { pdfText, sandboxEnv, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A white sheet with a dark band, tilted a little, on a dark table.
function writeSheetPhoto(file, tilt) {
  const width = 480, height = 640;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const sx = x - 60 - (tilt * y) / height, sy = y - 70;
      const onSheet = sx >= 0 && sx < 340 && sy >= 0 && sy < 480;
      const band = onSheet && sy > 60 && sy < 110 && sx > 40 && sx < 300;
      row.fill(onSheet ? (band ? 30 : 235) : 50, 1 + x * 3, 4 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const png = Buffer.concat([Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), chunk("IHDR", header), chunk("IDAT", zlib.deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
  fs.writeFileSync(file, png);
}

function writeOnePage(file) {
  const text = "BT /F1 24 Tf 72 700 Td (Letter) Tj ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

const click = (selector) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false; el.click(); return true;`;
const shown = (selector) => `return document.querySelector(${JSON.stringify(selector)}) !== null`;
const toastHas = (text) => `return [...document.querySelectorAll('.toast, [role=status], [role=alert]')].some((el) => el.textContent.includes(${JSON.stringify(text)}))`;
const failure = "const el = document.querySelector('.error-dialog, .toast:not([data-code=info]):not([data-code=saved]):not([data-code=done])'); return el ? el.textContent : null;";
// Entries whose result preview has arrived.
const previewed = "return document.querySelectorAll('.photos-dialog .ph-entry img[alt=Result]').length";

async function waitPreviewed(driver, count) {
  const outcome = await driver
    .waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return (() => { ${previewed} })() === ${count} ? 'ok' : null;`, [], 60000)
    .catch(async () => `timed out; dialog: ${await driver.exec("return document.querySelector('.photos-dialog')?.textContent ?? 'none'")}`);
  assert.equal(outcome, "ok");
}

test("three photos previewed, built into an A4 PDF and opened", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const dir = fs.mkdtempSync(path.join(env.HOME, "ph-"));
  const letter = path.join(dir, "letter.pdf");
  const built = path.join(dir, "scanned.pdf");
  writeOnePage(letter);
  const photos = [0, 30, -30].map((tilt, i) => {
    const file = path.join(dir, `sheet-${i + 1}.png`);
    writeSheetPhoto(file, tilt);
    return file;
  });
  // Two photos from the dialog that opens with the window, one more through
  // "Add photos…", then the save dialog.
  const answers = path.join(dir, "answers.txt");
  fs.writeFileSync(answers, `${photos[0]}\t${photos[1]}\n${photos[2]}\n${built}\n`);
  await withWindow(app, env, [letter, `--dialog-answers=${answers}`], async (driver) => {
    await driver.waitFor(click("[data-ribbon-tab=convert]"), [], 30000);
    await driver.waitFor(click("[data-act=phBtn]"));
    await waitPreviewed(driver, 2);
    assert.ok(await driver.exec(click(".photos-dialog [name=ph-add]")));
    await waitPreviewed(driver, 3);
    const names = await driver.exec("return [...document.querySelectorAll('.photos-dialog .ph-name')].map((el) => el.textContent)");
    assert.deepEqual(names, ["sheet-1.png", "sheet-2.png", "sheet-3.png"]);
    // Both previews are pictures, and every sheet was found.
    assert.equal(await driver.exec("return document.querySelectorAll('.photos-dialog .ph-entry img').length"), 6);
    assert.equal(await driver.exec(shown(".photos-dialog .ph-entry .muted")), false);

    // Turning the third photo previews it again.
    assert.ok(await driver.exec(click(".photos-dialog .ph-entry:nth-child(3) [name=ph-rotate]")));
    await waitPreviewed(driver, 3);

    assert.ok(await driver.exec(click(".photos-dialog [name=ph-ocr]")));
    assert.equal(await driver.exec("return document.querySelector('.photos-dialog [name=ph-build]').textContent"), "Create the PDF (3)…");
    assert.ok(await driver.exec(click(".photos-dialog [name=ph-build]")));
    await driver.waitFor(toastHas("PDF created (3 page(s))."), [], 120000);
    await driver.waitFor("return document.querySelector('.photos-dialog') === null");

    // Opened again in the window as a second document.
    const second = spawn(app, [built], { env, stdio: "ignore" });
    await new Promise((resolve) => second.on("exit", resolve));
    await driver.waitFor(shown("[data-doc='2']"), [], 30000);
  });
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "3", built], { encoding: "utf8" });
  assert.match(info, /Pages:\s+3/);
  assert.match(info, /Page\s+1 size:\s+595\.28 x 841\.89/);
  // The turned photo lies on its side.
  assert.match(info, /Page\s+3 size:\s+841\.89 x 595\.28/);
  assert.match(execFileSync("pdfimages", ["-list", built], { encoding: "utf8" }), /gray/);
});
