// The interface's languages in the real window: the platform's language at
// first start, its error messages, and a choice in the settings kept across a
// restart.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { sandboxEnv, withWindow } from "./webdriver.mjs";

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
