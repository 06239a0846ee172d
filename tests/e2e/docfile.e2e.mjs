// The document file in the real window: the dialog lists the open document,
// adds two files through the file dialog, takes a cover title, and the file
// it writes has the cover, the contents, the parts and their bookmarks.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pdfText, sandboxEnv, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

function writeWord(file, word) {
  const text = `BT /F1 36 Tf 72 500 Td (${word}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>",
  ];
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

const click = (selector) =>
  `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false;
   el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })); return true;`;
const failure = "const el = document.querySelector('.error-dialog, .toast:not([data-code=info]):not([data-code=saved]):not([data-code=done])'); return el ? el.textContent : null;";
const entries = "return [...document.querySelectorAll('.dossier-dialog .ds-list input')].map((input) => input.value)";

test("a document file from the open document and two added files", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-docfile-"));
  const first = path.join(dir, "letter.pdf");
  const second = path.join(dir, "cv.pdf");
  const third = path.join(dir, "diploma.pdf");
  writeWord(first, "Alpha");
  writeWord(second, "Bravo");
  writeWord(third, "Charlie");
  const out = path.join(dir, "application.pdf");
  // The open-files dialog picks two files, the save dialog names the result.
  const answers = path.join(dir, "answers.txt");
  fs.writeFileSync(answers, `${second}\t${third}\n${out}\n`);
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [first, `--dialog-answers=${answers}`], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=doc]') !== null", [], 30000);
    assert.ok(await driver.exec(click("[data-ribbon-tab=doc]")));
    await driver.waitFor("return document.querySelector('[data-act=dsBtn]') !== null");
    assert.ok(await driver.exec(click("[data-act=dsBtn]")));
    await driver.waitFor(`return (() => { ${entries} })().length === 1`, [], 20000);
    assert.deepEqual(await driver.exec(entries), ["letter"]);
    assert.ok(await driver.exec(click(".dossier-dialog .ds-add")));
    await driver.waitFor(`return (() => { ${entries} })().length === 3`, [], 20000);
    assert.deepEqual(await driver.exec(entries), ["letter", "cv", "diploma"]);
    await driver.exec(`
      const input = document.querySelector('.dossier-dialog input[name=ds-title]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "Application");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`);
    await driver.waitFor("return document.querySelector('.dossier-dialog input[name=ds-title]').value === 'Application'");
    assert.ok(await driver.exec(click(".dossier-dialog button.primary")));
    const outcome = await driver.waitFor(
      `const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return document.querySelector('.dossier-dialog') === null ? 'closed' : null;`,
      [],
      60000,
    );
    assert.equal(outcome, "closed");
  });
  // Cover, contents, then the three parts, numbered.
  assert.match(execFileSync("pdfinfo", [out], { encoding: "utf8" }), /^Pages:\s+5$/m);
  const pages = execFileSync("pdftotext", ["-layout", out, "-"], { encoding: "utf8" }).split("\f");
  assert.match(pages[0], /Application/);
  assert.match(pages[1], /Contents/);
  assert.match(pages[1], /diploma/);
  assert.match(pages[2], /Alpha/);
  assert.match(pages[4], /Charlie[\s\S]*5 ?\/ ?5/);
  const outlines = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=outlines", out], { encoding: "utf8" })).outlines;
  assert.deepEqual(
    outlines.map((o) => [o.title, o.destpageposfrom1]),
    [
      ["Contents", 2],
      ["letter", 3],
      ["cv", 4],
      ["diploma", 5],
    ],
  );
});
