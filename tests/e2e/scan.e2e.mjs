// Scanned pages in the real window: an image-only page (text rendered by
// pdftoppm at 300 dpi) made searchable from the scan tab, then a word of it
// found with the search box.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pdfText, sandboxEnv, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

// One 420 x 240 pt page showing only a JPEG of three printed lines.
function scannedFile() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-scan-"));
  const lines = ["The quick brown fox jumps over the lazy dog", "Invoice number 4721 due 15 March", "Scanned pages become searchable"];
  const text = lines.map((line, i) => `BT /F1 16 Tf 40 ${190 - 40 * i} Td (${line}) Tj ET`).join("\n");
  const source = path.join(dir, "text.pdf");
  fs.writeFileSync(
    source,
    pdfText([
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 240] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]),
    "latin1",
  );
  execFileSync("pdftoppm", ["-r", "300", "-jpeg", "-singlefile", source, path.join(dir, "scan")]);
  const jpeg = fs.readFileSync(path.join(dir, "scan.jpg")).toString("latin1");
  const draw = "q 420 0 0 240 0 0 cm /Im0 Do Q";
  const file = path.join(dir, "scan.pdf");
  fs.writeFileSync(
    file,
    pdfText([
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 240] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
      `<< /Length ${draw.length} >>\nstream\n${draw}\nendstream`,
      `<< /Type /XObject /Subtype /Image /Width 1750 /Height 1000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n${jpeg}\nendstream`,
    ]),
    "latin1",
  );
  return file;
}

const click = (selector) =>
  `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false;
   el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })); return true;`;
// Types into a field and presses Enter a turn later, as a person does.
async function typeEnter(driver, selector, text) {
  await driver.fill(selector, text);
  await driver.exec("document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;", [selector]);
}
const failure = "const el = document.querySelector('.error-dialog, .toast:not([data-code=info]):not([data-code=saved]):not([data-code=done])'); return el ? el.textContent : null;";

test("a scanned page made searchable from the scan tab, then a word found with the search box", async () => {
  const file = scannedFile();
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=scan]') !== null && !document.querySelector('[data-ribbon-tab=scan]').disabled", [], 30000);
    // Nothing to find before recognition: the page is an image.
    await typeEnter(driver, ".search-box input[type=search]", "searchable");
    await driver.waitFor("return document.querySelector('.search-count')?.textContent === 'No results'", [], 30000);

    assert.ok(await driver.exec(click("[data-ribbon-tab=scan]")));
    await driver.waitFor("return document.querySelector('[data-act=ocr]') !== null && !document.querySelector('[data-act=ocr]').disabled");
    assert.ok(await driver.exec(click("[data-act=ocr]")));
    const done = await driver.waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return document.querySelector('.toast[data-code=info]')?.textContent ?? null;`, [], 120000);
    assert.match(done, /Done/);
    await driver.waitFor("return !document.querySelector('[data-act=ocr]').disabled");

    assert.ok(await driver.exec(click("[data-ribbon-tab=read]")));
    await driver.waitFor("return document.querySelector('.search-box input[type=search]') !== null");
    await typeEnter(driver, ".search-box input[type=search]", "searchable");
    await driver.waitFor("return /1/.test(document.querySelector('.search-count')?.textContent ?? '') && document.querySelectorAll('#d1p0 svg.found rect').length === 1", [], 30000);
  });
});
