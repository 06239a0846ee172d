// The interface's languages in the real window: the platform's language at
// first start, its error messages, a choice in the settings kept across a
// restart, and a switch with a document open: the ribbon lays itself out in
// the new language, save dialogs propose names in it, the New PDF dialog
// names the US papers in it.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pdfText, sandboxEnv, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage, "bin", "pdf-kavro");

const inWindow = (env, args, body) => withWindow(app, env, args, body, ".rail");

const text = (driver, selector) =>
  driver.exec("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [selector]);

const click = (driver, selector) =>
  driver.exec("const e = document.querySelector(arguments[0]); if (!e) return false; e.click(); return true;", [selector]);

test("a Swiss German system starts in German, errors included; Italian chosen in the settings survives a restart", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-lang-"));
  const broken = path.join(dir, "kaputt.pdf");
  fs.writeFileSync(broken, "%PDF-1.4\nthis is not a PDF\n");
  const env = sandboxEnv("de_CH.UTF-8");
  await inWindow(env, [broken], async (driver) => {
    assert.equal(await driver.exec("return document.documentElement.lang"), "de");
    assert.equal(await text(driver, ".home-title"), "Hallo");
    assert.equal(await text(driver, ".eyebrow"), "Ihre Dokumente bleiben auf diesem Computer");
    await driver.waitFor("return document.querySelector('.toast') !== null");
    assert.equal(await text(driver, ".toast .toast-text"), "kaputt.pdf: Die PDF-Datei ist beschädigt oder unlesbar.");
    await click(driver, ".toast .icon-button");
    // Nothing chosen yet: the platform's language is not stored.
    assert.equal(await driver.exec("return localStorage.getItem('lang')"), null);
    assert.ok(await click(driver, "[data-rail=settings]"));
    await driver.waitFor("return document.querySelector('.settings-menu') !== null");
    assert.equal(await text(driver, ".settings-menu .menu-heading"), "Design");
    assert.ok(await click(driver, "[data-lang=it]"));
    await driver.waitFor("return document.querySelector('.home-title').textContent === 'Buongiorno'");
  });
  await inWindow(env, [], async (driver) => {
    assert.equal(await driver.exec("return document.documentElement.lang"), "it");
    assert.equal(await text(driver, ".home-title"), "Buongiorno");
    assert.equal(await text(driver, ".eyebrow"), "I tuoi documenti restano su questo computer");
    assert.equal(await driver.exec("return document.querySelector('[data-rail=settings]').title"), "Impostazioni");
    assert.equal(await text(driver, ".update-bar button[data-update=no]"), "No, grazie");
    // The help follows the language too.
    await driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F1', bubbles: true })); return true;");
    await driver.waitFor("return document.querySelector('.help-panel') !== null");
    assert.equal(await text(driver, ".help-section h3"), "Per iniziare");
    assert.equal(await driver.exec("return document.querySelector('.help-search').placeholder"), "Cerca nella guida");
  });
});

test("switched to German with a document open: the ribbon fits again, files are proposed under German names, the US papers are named in German", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const dir = fs.mkdtempSync(path.join(env.HOME, "lang-"));
  const file = path.join(dir, "words.pdf");
  const content = "BT /F1 36 Tf 72 500 Td (Alpha) Tj ET";
  fs.writeFileSync(
    file,
    pdfText([
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]),
    "latin1",
  );
  // Both save dialogs take the name they propose, in the document's folder.
  const answers = path.join(dir, "answers.txt");
  fs.writeFileSync(answers, `${dir}/*\n${dir}/*\n`);
  const failure = "const el = document.querySelector('.error-dialog, .toast:not([data-code=info])'); return el ? el.textContent : null;";
  const toast = (text) => `const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return document.querySelector('.toast .toast-text')?.textContent === ${JSON.stringify(text)} ? 'ok' : null;`;
  // The tab row shows every tab and the document actions whole.
  const rowFits = `const row = document.querySelector('.tab-row'); const copy = row.querySelector('[data-act=saveCopy]').getBoundingClientRect();
    return row.scrollWidth <= row.clientWidth + 1 && copy.right <= row.getBoundingClientRect().right + 1 && copy.right <= window.innerWidth;`;
  await withWindow(app, env, [file, `--dialog-answers=${answers}`], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=pages]') !== null", [], 30000);
    assert.equal(await driver.exec("return window.innerWidth"), 1200);
    assert.ok(await driver.exec(rowFits));
    assert.ok(await click(driver, "[data-rail=settings]"));
    await driver.waitFor("return document.querySelector('.settings-menu') !== null");
    assert.ok(await click(driver, "[data-lang=de]"));
    await driver.waitFor("return document.querySelector('[data-act=saveCopy]').textContent === 'Kopie speichern'");
    await driver.waitFor(rowFits);

    assert.ok(await click(driver, "[data-ribbon-tab=pages]"));
    await driver.waitFor("return document.querySelectorAll('.page-grid .grid-cell').length === 1");
    assert.ok(await click(driver, "[data-act=extract]"));
    assert.equal(await driver.waitFor(toast("„words Seite 1.pdf“ erstellt."), [], 30000), "ok");
    assert.ok(await click(driver, "[data-ribbon-tab=doc]"));
    assert.ok(await click(driver, "[data-act=compress]"));
    await driver.waitFor("return document.querySelector('.compress-dialog') !== null");
    assert.ok(await click(driver, ".compress-dialog button.primary"));
    await driver.waitFor(`const t = document.querySelector('.toast .toast-text')?.textContent ?? ''; return t.endsWith('„komprimiert.pdf“ erstellt.')`, [], 30000);

    assert.ok(await click(driver, "[data-rail=new]"));
    await driver.waitFor("return document.querySelector('.new-pdf-dialog select') !== null");
    assert.deepEqual(await driver.exec("return [...document.querySelectorAll('.new-pdf-dialog select option')].map((o) => o.textContent)"), ["A4", "A5", "A3", "US-Letter", "US-Legal"]);
    assert.ok(await click(driver, ".new-pdf-dialog [data-cancel]"));
  });
  assert.deepEqual(fs.readdirSync(dir).filter((name) => name !== "words.pdf" && name !== "answers.txt").sort(), ["komprimiert.pdf", "words Seite 1.pdf"]);
});
