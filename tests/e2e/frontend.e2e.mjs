// The front end in the real pdf-kavro window under Xvfb: home screen,
// languages, themes, settings kept across restarts, messages, launch files.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pdfText, sandboxEnv, windowPid, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage, "bin", "pdf-kavro");


// A one-page PDF with correct cross-reference offsets.
function pdfBytes() {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
  ];
  return Buffer.from(pdfText(objects), "latin1");
}

// Keys pressed on the X server's keyboard, as a user presses them: Shift+Tab
// reaches the window as ISO_Left_Tab there, which synthesised events never show.
function realKeys(driver, chord) {
  const window = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(windowPid(driver, app))], { encoding: "utf8" }).trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", window]);
  execFileSync("xdotool", ["key", "--clearmodifiers", chord]);
}

// Its rail is the last part of the window to come up.
const inWindow = (env, args, body) => withWindow(app, env, args, body, ".rail");

const text = (driver, selector) =>
  driver.exec("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", [selector]);

const click = (driver, selector) =>
  driver.exec("const e = document.querySelector(arguments[0]); if (!e) return false; e.click(); return true;", [selector]);

const key = (driver, init) =>
  driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, arguments[0]))); return true;", [init]);

// Closes the error dialog a command this build lacks may have opened at start.
async function dismissDialogs(driver) {
  await driver.exec(`
    for (const button of document.querySelectorAll(".overlay [data-cancel]")) button.click();
    return true;`);
  await driver.waitFor("return document.querySelector('.overlay') === null");
}

// Whether the application answers a command yet (later builds add them).
async function commandAvailable(driver, name) {
  const result = await driver.run(
    `const done = arguments[arguments.length - 1];
     fetch("/ipc/" + arguments[0], { method: "POST", body: "{}" })
       .then(async (r) => done({ status: r.status, text: await r.text() }))
       .catch((e) => done({ status: 0, text: String(e) }));`,
    [name],
  );
  return !(result.status === 400 && result.text.includes("commande non disponible"));
}

test("the home screen in the platform's language, with the theme's colours", async () => {
  await inWindow(sandboxEnv("fr_CH.UTF-8"), [], async (driver) => {
    assert.equal(await driver.exec("return document.documentElement.lang"), "fr");
    assert.equal(await text(driver, ".home-title"), "Bonjour");
    assert.equal(await text(driver, ".eyebrow"), "Vos documents restent sur cet ordinateur");
    assert.equal(await driver.title(), "PDF Kavro");
    const look = await driver.exec(`
      const rail = getComputedStyle(document.querySelector(".rail"));
      return { width: rail.width, background: rail.backgroundColor, theme: document.documentElement.dataset.theme };`);
    assert.deepEqual(look, { width: "58px", background: "rgb(23, 48, 61)", theme: "jour" });
    // No document yet: no tab bar, the open-documents button is disabled.
    assert.equal(await driver.exec("return document.querySelector('.tab-bar') === null"), true);
    assert.equal(await driver.exec("return document.querySelector('[data-rail=docs]').disabled"), true);
    assert.equal(await driver.exec("return document.querySelector('[data-rail=open]').title"), "Ouvrir un PDF… (Ctrl/⌘ O)");
  });
});

test("a platform language the interface lacks shows English", async () => {
  await inWindow(sandboxEnv("ja_JP.UTF-8"), [], async (driver) => {
    assert.equal(await driver.exec("return document.documentElement.lang"), "en");
    assert.equal(await text(driver, ".home-title"), "Hello");
  });
});

test("language and theme chosen in the settings survive a restart", async () => {
  const env = sandboxEnv("en_US.UTF-8");
  await inWindow(env, [], async (driver) => {
    await dismissDialogs(driver);
    assert.equal(await text(driver, ".home-title"), "Hello");
    // Nothing is checked before the user answers; "No thanks" is kept.
    assert.equal(
      await text(driver, ".update-bar span"),
      "Check for new versions of PDF Kavro at startup? PDF Kavro only reads a version number on kavro.ch and sends nothing about you or your documents.",
    );
    assert.ok(await click(driver, "[data-update=no]"));
    await driver.waitFor("return document.querySelector('.update-bar') === null");
    assert.equal(await driver.exec("return localStorage.getItem('updateCheck')"), "off");
    assert.ok(await click(driver, "[data-rail=settings]"));
    await driver.waitFor("return document.querySelector('.settings-menu') !== null");
    assert.ok(await click(driver, "[data-lang=fr]"));
    await driver.waitFor("return document.querySelector('.home-title').textContent === 'Bonjour'");
    assert.ok(await click(driver, "[data-theme-choice=nuit]"));
    const state = await driver.exec(`return {
      lang: document.documentElement.lang,
      theme: document.documentElement.dataset.theme,
      rail: getComputedStyle(document.querySelector(".rail")).backgroundColor,
      stored: [localStorage.getItem("lang"), localStorage.getItem("theme")],
    };`);
    assert.deepEqual(state, { lang: "fr", theme: "nuit", rail: "rgb(10, 21, 28)", stored: ["fr", "nuit"] });
    // A click outside closes the menu.
    await driver.exec("document.querySelector('.home-screen').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return true;");
    await driver.waitFor("return document.querySelector('.settings-menu') === null");
  });
  await inWindow(env, [], async (driver) => {
    assert.equal(await driver.exec("return document.documentElement.lang"), "fr");
    assert.equal(await driver.exec("return document.documentElement.dataset.theme"), "nuit");
    assert.equal(await text(driver, ".home-title"), "Bonjour");
    assert.equal(await driver.exec("return document.querySelector('.update-bar')"), null);
    await dismissDialogs(driver);
    await click(driver, "[data-rail=settings]");
    await driver.waitFor("return document.querySelector('.settings-menu') !== null");
    assert.equal(await driver.exec("return document.querySelector('[data-theme-choice=nuit]').getAttribute('aria-pressed')"), "true");
    assert.equal(await driver.exec("return document.querySelector('[data-lang=fr]').getAttribute('aria-checked')"), "true");
    assert.equal(await driver.exec("return document.querySelector('.settings-menu .check-row input').checked"), false);
    assert.match(await text(driver, ".about"), /^PDF Kavro 0\.1\.1/);
    // Sepia and back to following the platform.
    await click(driver, "[data-theme-choice=sepia]");
    assert.equal(await driver.exec("return document.documentElement.dataset.theme"), "sepia");
    await click(driver, "[data-theme-choice=auto]");
    assert.equal(await driver.exec("return [document.documentElement.dataset.theme, localStorage.getItem('theme')].join()"), "jour,auto");
  });
});

test("damaged stored settings are ignored", async () => {
  const env = sandboxEnv("it_IT.UTF-8");
  await inWindow(env, [], async (driver) => {
    await driver.exec(`
      localStorage.setItem("lang", "{not a language");
      localStorage.setItem("theme", "[1,2]");
      localStorage.setItem("updateCheck", "maybe");
      localStorage.setItem("stamps", "{");
      localStorage.setItem("sig", '{"strokes":[[[3,0]]],"ratio":1}');
      localStorage.setItem("lastPages", "null");
      return true;`);
  });
  await inWindow(env, [], async (driver) => {
    assert.equal(await driver.exec("return document.documentElement.lang"), "it");
    assert.equal(await driver.exec("return document.documentElement.dataset.theme"), "jour");
    assert.equal(await driver.exec("return document.querySelector('.home-screen') !== null"), true);
  });
});

test("a failure the page did not expect opens the error dialog, which Escape closes", async () => {
  await inWindow(sandboxEnv("en_US.UTF-8"), [], async (driver) => {
    await dismissDialogs(driver);
    await driver.exec("Promise.reject(new Error('boom')); return true;");
    await driver.waitFor("return document.querySelector('.error-dialog') !== null");
    assert.equal(await text(driver, ".error-dialog .dialog-title"), "Something went wrong");
    assert.equal(await text(driver, ".error-dialog p"), "An internal error occurred.");
    assert.equal(await text(driver, ".error-details"), "Error: boom");
    await key(driver, { key: "Escape" });
    await driver.waitFor("return document.querySelector('.error-dialog') === null");
  });
});

test("F1 opens the help, which searches as you type and Escape closes; Ctrl+N shows the new-PDF dialog and Escape cancels it", async () => {
  await inWindow(sandboxEnv("en_US.UTF-8"), [], async (driver) => {
    await dismissDialogs(driver);
    assert.equal(await driver.exec("return document.querySelector('[data-home=convert]').disabled"), false);
    await key(driver, { key: "F1" });
    await driver.waitFor("return document.querySelector('.help-panel') !== null");
    const opened = await driver.exec(`return {
      focused: document.activeElement === document.querySelector('.help-search'),
      sections: document.querySelectorAll('.help-section').length,
      chips: document.querySelectorAll('.help-chips .chip').length,
      rows: document.querySelectorAll('.help-keys tr').length,
      pressed: document.querySelector('[data-rail=help]').getAttribute('aria-pressed'),
    };`);
    assert.deepEqual(opened, { focused: true, sections: 15, chips: 15, rows: 23, pressed: "true" });
    assert.equal(await text(driver, ".help-keys tr"), "Ctrl+OOpen");
    const type = (value) => driver.exec(`
      const input = document.querySelector('.help-search');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`, [value]);
    await type("zzqx");
    await driver.waitFor("return document.querySelector('.help-none') !== null");
    assert.equal(await text(driver, ".help-none"), "No matching topic.");
    assert.equal(await driver.exec("return document.querySelectorAll('.help-section, .help-intro').length"), 0);
    await type("full screen");
    await driver.waitFor("return document.querySelector('.help-keys') !== null");
    assert.equal(await driver.exec("return [...document.querySelectorAll('.help-keys tr')].map((row) => row.textContent).join('|')"), "F11Full screen");
    await key(driver, { key: "Escape" });
    await driver.waitFor("return document.querySelector('.help-panel') === null");
    // The home screen's help action opens it too, with an empty search.
    await click(driver, "[data-home=help]");
    await driver.waitFor("return document.querySelector('.help-panel') !== null");
    assert.equal(await driver.exec("return document.querySelector('.help-search').value"), "");
    await click(driver, "[data-rail=help]");
    await driver.waitFor("return document.querySelector('.help-panel') === null");
    await key(driver, { key: "n", ctrlKey: true });
    await driver.waitFor("return document.querySelector('.new-pdf-dialog') !== null");
    assert.equal(await text(driver, ".new-pdf-dialog .dialog-title"), "New PDF");
    assert.equal(await driver.exec("return document.querySelector('.new-pdf-dialog select').value"), "letter");
    // Shift+Tab from the dialog's first control goes round to its last, inside the dialog.
    const controls = "[...document.querySelector('.overlay').querySelectorAll(\"button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])\")].filter((e) => !e.disabled && e.getClientRects().length > 0)";
    assert.ok(await driver.exec(`const all = ${controls}; all[0].focus(); return document.activeElement === all[0] && all.length > 1;`));
    realKeys(driver, "shift+Tab");
    await driver.waitFor(`const all = ${controls}; return document.activeElement === all[all.length - 1];`);
    // Ctrl+W does nothing while a dialog is open; Escape presses Cancel.
    await key(driver, { key: "w", ctrlKey: true });
    await key(driver, { key: "Escape" });
    await driver.waitFor("return document.querySelector('.overlay') === null");
  });
});

test("PDFs given on the command line open in tabs; broken ones are each reported by name, protected ones each ask for their password in turn", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-fe-files-"));
  const good = path.join(dir, "Rapport annuel.pdf");
  const other = path.join(dir, "other.pdf");
  const broken = path.join(dir, "cassé.pdf");
  const empty = path.join(dir, "vide.pdf");
  const plain = path.join(dir, "plain.pdf");
  const locked = path.join(dir, "locked.pdf");
  const locked2 = path.join(dir, "locked2.pdf");
  fs.writeFileSync(good, pdfBytes());
  fs.writeFileSync(other, pdfBytes());
  fs.writeFileSync(broken, "%PDF-1.4\nthis is not a PDF\n");
  fs.writeFileSync(empty, "");
  fs.writeFileSync(plain, pdfBytes());
  execFileSync("qpdf", ["--encrypt", "sesame", "owner-pw", "256", "--", plain, locked]);
  execFileSync("qpdf", ["--encrypt", "second", "owner-pw", "256", "--", plain, locked2]);
  const env = sandboxEnv("en_US.UTF-8");
  // The same file twice: the second is already open and only activates its tab.
  await inWindow(env, [good, other, broken, good, empty, locked, locked2], async (driver) => {
    if (!(await commandAvailable(driver, "take_launch_files"))) {
      t.skip("take_launch_files is not available in this build yet");
      return;
    }
    await driver.waitFor("return document.querySelectorAll('.tab').length === 2");
    const tabs = await driver.exec(
      "return [...document.querySelectorAll('.tab')].map((tab) => tab.textContent + ':' + tab.getAttribute('aria-selected'))",
    );
    assert.deepEqual(tabs, ["Rapport annuel.pdf:true", "other.pdf:false"]);
    assert.equal(await driver.title(), "Rapport annuel.pdf — PDF Kavro");
    assert.equal(await driver.exec("return document.querySelector('.home-screen') === null"), true);
    // The protected file asks for its password, as opening through the dialog does.
    await driver.waitFor("return document.querySelector('.password-dialog') !== null");
    assert.equal(await text(driver, ".password-dialog .dialog-title"), "This PDF is password-protected.");
    assert.equal(await text(driver, ".password-dialog .password-file"), "locked.pdf");
    // Each failure names its file; the second shows once the first is closed.
    await driver.waitFor("return document.querySelector('.toast') !== null");
    assert.equal(await text(driver, ".toast .toast-text"), "cassé.pdf: The PDF file is corrupted or unreadable.");
    await click(driver, ".toast .icon-button");
    await driver.waitFor("return document.querySelector('.toast-text')?.textContent.startsWith('vide.pdf: ')");
    await click(driver, ".toast .icon-button");
    // A wrong password says so and asks again; the right one opens the file in a tab.
    const unlock = async (password) => {
      await driver.fill(".password-dialog input[type=password]", password);
      await driver.exec("document.querySelector('.password-dialog button[type=submit]').click(); return true;");
    };
    await unlock("wrong");
    await driver.waitFor("return document.querySelector('.password-dialog .dialog-title')?.textContent === 'Incorrect password.'");
    await unlock("sesame");
    // The second protected file's turn comes next, with its own password.
    await driver.waitFor("return document.querySelectorAll('.tab').length === 3 && document.querySelector('.password-dialog .password-file')?.textContent === 'locked2.pdf'");
    assert.equal(await text(driver, ".password-dialog .dialog-title"), "This PDF is password-protected.");
    await unlock("second");
    // The title follows the active tab once the view has rendered it.
    await driver.waitFor("return document.querySelector('.password-dialog') === null && document.querySelectorAll('.tab').length === 4");
    await driver.waitFor("return document.title === 'locked2.pdf — PDF Kavro'");
    // Ctrl+Shift+Tab and Ctrl+Tab from the keyboard go to the previous tab and back.
    realKeys(driver, "ctrl+shift+Tab");
    await driver.waitFor("return document.title === 'locked.pdf — PDF Kavro'");
    realKeys(driver, "ctrl+Tab");
    await driver.waitFor("return document.title === 'locked2.pdf — PDF Kavro'");
    await click(driver, ".tab[aria-selected=true] .tab-close");
    await driver.waitFor("return document.querySelectorAll('.tab').length === 3 && document.title === 'locked.pdf — PDF Kavro'");
    await click(driver, ".tab[aria-selected=true] .tab-close");
    await driver.waitFor("return document.querySelectorAll('.tab').length === 2");
    await click(driver, ".tab .tab-close");
    await driver.waitFor("return document.querySelectorAll('.tab').length === 1 && document.title === 'other.pdf — PDF Kavro'");
    // Closing the last tab brings the home screen back.
    await click(driver, ".tab-close");
    await driver.waitFor("return document.querySelector('.home-screen') !== null && document.querySelector('.tab') === null");
    assert.equal(await driver.title(), "PDF Kavro");
  });
});
