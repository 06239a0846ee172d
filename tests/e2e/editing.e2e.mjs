// Pending edits in the real window: form values as edits with their dirty
// marks, one undo step per field, redo, saving in place, keys typed just
// before a click; and the draft of unsaved work that survives a killed window,
// is offered back, restored or ignored, while a damaged one is passed over,
// and says what a crash lost.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { keysForCharacters, pdfText, sandboxEnv, waitLimit, windowPid, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

// A PDF of `count` pages whose first page holds one text field, "name",
// with `fieldExtra` in its dictionary.
function writeForm(file, count, fieldExtra = "") {
  const objects = [];
  const add = (body) => objects.push(body);
  add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>");
  add(""); // pages, below
  add(""); // first page, below
  add(`<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V () /Rect [72 680 320 704] /F 4 /P 3 0 R /DA (/Helv 12 Tf 0 g)${fieldExtra} >>`);
  add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const kids = [3];
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>";
  for (let i = 1; i < count; i++) kids.push(add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"));
  objects[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${count} >>`;
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

function formFile(count = 3, fieldExtra = "") {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "kavro-edit-")), "form.pdf");
  writeForm(file, count, fieldExtra);
  return file;
}


const field = "document.querySelector('.main-view input.ff[aria-label=name]')";
const fieldShown = `return ${field} !== null`;
const fieldValue = `return ${field}.value`;
// The unsaved marks of the tab and of the document's row: both show the same
// state once the window has drawn it (one may follow the other by a frame).
const marksAre = (n) => `return document.querySelectorAll('.tab-bar .unsaved-dot').length === ${n} && document.querySelectorAll('.tab-row .unsaved-dot').length === ${n}`;
const enabled = (act) => `return !document.querySelector('[data-act=${act}]').disabled`;
const click = (selector) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false; el.click(); return true;`;
const draftsNow = "Object.keys(localStorage).filter((key) => key.startsWith('draft:')).map((key) => [key, localStorage.getItem(key)])";
const storedDrafts = `return ${draftsNow}`;
const oneDraft = `const found = ${draftsNow}; return found.length === 1 ? found : null;`;

// Types into the React-controlled field, one change per character, in one
// burst (a slow round trip per character would split the burst's undo step).
// The field is left a turn later, once it shows the text, as a person's click
// comes.
async function typeInto(driver, text) {
  const typed = await driver.exec(
    `const input = ${field};
     input.focus();
     const typed = input.value + arguments[0];
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     for (const character of arguments[0]) {
       set.call(input, input.value + character);
       input.dispatchEvent(new Event("input", { bubbles: true }));
     }
     return typed;`,
    [text],
  );
  await driver.waitFor(`return ${field}.value === arguments[0]`, [typed]);
  await driver.exec(`${field}.blur(); return true;`);
}

// The one stored draft once it holds `value` for the field (named by its name).
const draftHolding = (value) => `const found = ${draftsNow}; return found.length === 1 && JSON.parse(found[0][1]).fields?.[0]?.value === ${JSON.stringify(value)} ? found : null;`;

const press = (driver, init) =>
  driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, arguments[0]))); return true;", [init]);

// The field's value as written in the file, read with qpdf.
function storedFieldValue(file) {
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=acroform", file], { encoding: "utf8" }));
  const value = json.acroform.fields.find((entry) => entry.fullname === "name")?.value ?? null;
  // qpdf writes text strings as "u:" and the text
  return typeof value === "string" ? value.replace(/^u:/, "") : value;
}

// The subtypes of the annotations the pages list, widgets left out.
function storedAnnotationKinds(file) {
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", file], { encoding: "utf8", maxBuffer: 256 << 20 }));
  const objects = json.qpdf[1];
  const valueOf = (item) => (typeof item === "string" && item.endsWith(" R") ? objects[`obj:${item}`]?.value : item);
  const kinds = [];
  for (const object of Object.values(objects)) {
    if (object?.value?.["/Type"] !== "/Page") continue;
    for (const entry of valueOf(object.value["/Annots"]) ?? []) {
      const subtype = valueOf(entry)?.["/Subtype"];
      if (subtype !== "/Widget") kinds.push(subtype);
    }
  }
  return kinds.sort();
}

// Records the replies of save_pdf as the page receives them.
const recordSaves = `
  window.__saves = [];
  const send = window.fetch;
  window.fetch = async (url, init) => {
    const response = await send(url, init);
    if (String(url).endsWith("/save_pdf")) window.__saves.push({ status: response.status, text: await response.clone().text() });
    return response;
  };
  return true;`;
// Whether the engine of this build refused the save because it cannot
// write edits yet: the application's journal (in its diagnostics) says so.
async function saveUnavailable(driver) {
  const text = await driver.run(
    `const done = arguments[arguments.length - 1];
     fetch("/ipc/diagnostics", { method: "POST", body: "{}" }).then((r) => r.text()).then(done, () => done(""));`,
  );
  return text.includes("opération non disponible");
}

// Keys typed just before a click reach the field they were typed in, and the
// click takes effect as soon as the page has seen them: typed with the real
// keyboard, the next field clicked with the real pointer at once. Some rows
// make the page lag behind the typing (each key costing it some time, as on a
// busy machine); the others measure how long the click waits: a capital (Shift)
// or a shortcut (Ctrl+A) is a key like any other, no reason to hold it longer.
async function typedBeforeAClick(driver) {
  assert.ok(await driver.exec(click("[data-ribbon-tab=doc]")));
  assert.ok(await driver.exec(click("[data-act=props]")));
  await driver.waitFor("return document.querySelector('.props-dialog input[name=author]')?.disabled === false", [], 30000);
  const win = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(windowPid(driver, app))], { encoding: "utf8" }).trim().split("\n")[0];
  const names = ["title", "author", "subject"];
  const centres = {};
  for (const name of names) {
    centres[name] = await driver.exec("const r = document.querySelector(`.props-dialog input[name=${arguments[0]}]`).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", [name]);
  }
  // The page notes when each press of the pointer reaches it.
  await driver.exec("window.__presses = []; window.addEventListener('mousedown', () => window.__presses.push(Date.now()), true); return true;");
  const clickOn = (name) => execFileSync("xdotool", ["mousemove", "--window", win, ...centres[name].map(String), "click", "1"]);
  const fields = `const f = (name) => document.querySelector(\`.props-dialog input[name=\${name}]\`).value; return ${JSON.stringify(names)}.map(f);`;
  execFileSync("xdotool", ["windowfocus", "--sync", win]);
  keysForCharacters("Zürich Zoé Müller");
  // name, the page's cost per key (ms), steps typed or clicked, the last
  // field clicked, the values expected, whether the last click's delay is measured
  const rows = [
    ["plain keys while the page lags", 40, [["type", "12", "Facture 2026-118"]], "author", ["Facture 2026-118", "", ""], false],
    ["capitals and Ctrl+A, then typing", 0, [["type", "12", "Rapport Annuel"], ["key", "ctrl+a"], ["type", "12", "Bilan Zürich"]], "author", ["Bilan Zürich", "", ""], true],
    // Longer on one key than the window's wait of 2 s: the page is busy, not deaf.
    ["a page that takes longer on a key than the window's wait", 2500, [["type", "12", "42"]], "author", ["42", "", ""], false],
    ["a name with capitals, a click, an IBAN typed at 60 ms a key while the page lags", 80, [["type", "12", "Zoé Müller"], ["click", "author"], ["type", "60", "ES9121000418450200051332"]], "subject", ["Zoé Müller", "ES9121000418450200051332", ""], false],
  ];
  for (const [name, cost, steps, last, expected, timed] of rows) {
    await driver.exec(
      `const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       for (const input of document.querySelectorAll('.props-dialog input')) { set.call(input, ""); input.dispatchEvent(new Event("input", { bubbles: true })); }
       window.removeEventListener('keydown', window.__slowKeys, true);
       const cost = arguments[0];
       window.__slowKeys = () => { const end = performance.now() + cost; while (performance.now() < end); };
       if (cost > 0) window.addEventListener('keydown', window.__slowKeys, true);
       return true;`,
      [cost],
    );
    clickOn("title");
    await driver.waitFor("return document.activeElement?.name === 'title'");
    for (const [what, ...rest] of steps) {
      if (what === "click") clickOn(rest[0]);
      else if (what === "key") execFileSync("xdotool", ["key", ...rest]);
      else execFileSync("xdotool", ["type", "--delay", rest[0], rest[1]]);
    }
    const sent = Date.now();
    clickOn(last);
    const typed = expected.join("").length;
    await driver.waitFor(`return document.activeElement?.name === ${JSON.stringify(last)} && (() => { ${fields} })().join('').length >= ${typed}`, [], 30000).catch(async (error) => {
      const shown = await driver.exec(`return [document.activeElement?.name ?? document.activeElement?.tagName, ...(() => { ${fields} })()]`);
      throw new Error(`${name}: the focus and the fields stay ${JSON.stringify(shown)} (${error.message})`);
    });
    assert.deepEqual(await driver.exec(fields), expected, name);
    if (timed) {
      // The click waits for the page to see the keys before it, a few
      // milliseconds here (it was once held for its whole limit of 2 s after
      // a capital). How long is a figure, not a verdict: the test holds the
      // order and the fields above; the delay is only reported.
      const delay = (await driver.exec("return window.__presses.at(-1)")) - sent;
      console.log(`${name}: the click reached the page ${delay} ms after it was made`);
    }
  }
  await driver.exec("window.removeEventListener('keydown', window.__slowKeys, true); document.querySelector('.props-dialog [data-cancel]').click(); return true;");
  await driver.waitFor("return document.querySelector('.props-dialog') === null");
}

test("a form value is a pending edit: dirty marks, one undo step for a burst of typing, redo, and saving in place; keys typed just before a click stay in their field", async (t) => {
  const file = formFile();
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file], async (driver) => {
    await driver.waitFor(fieldShown, [], 30000);
    await driver.waitFor(marksAre(0));
    assert.equal(await driver.exec(enabled("saveFile")), false);
    assert.equal(await driver.exec(enabled("undo")), false);
    assert.equal(await driver.exec(enabled("saveCopy")), true);

    // Typed with the keyboard and undone there, the field keeping the focus:
    // its typing is the pending edit that Ctrl+Z takes back.
    const input = ".main-view input.ff[aria-label=name]";
    await driver.click(input);
    await driver.type(input, "abc");
    await driver.waitFor(`return ${field}.value === 'abc'`);
    await driver.waitFor(marksAre(1));
    await driver.keys("Control", "z");
    await driver.waitFor(`return ${field}.value === ''`);
    assert.equal(await driver.exec(`return document.activeElement === ${field}`), true);
    await driver.waitFor(marksAre(0));
    await driver.keys("Control", "Shift", "z");
    await driver.waitFor(`return ${field}.value === 'abc'`);
    await driver.keys("Control", "z");
    await driver.waitFor(`return ${field}.value === ''`);
    await driver.exec(`${field}.blur(); return true;`);

    await typeInto(driver, "Zoé");
    await driver.waitFor(marksAre(1));
    assert.equal(await driver.exec(enabled("saveFile")), true);
    assert.equal(await driver.exec(enabled("undo")), true);

    // The burst of typing undoes at once, and comes back with redo.
    await press(driver, { key: "z", ctrlKey: true });
    await driver.waitFor(`return ${field}.value === ''`);
    await driver.waitFor(marksAre(0));
    assert.equal(await driver.exec(enabled("undo")), false);
    await press(driver, { key: "y", ctrlKey: true });
    await driver.waitFor(`return ${field}.value === 'Zoé'`);
    await driver.waitFor(marksAre(1));
    // A new edit after a pause is a step of its own.
    await sleep(waitLimit(1100));
    await typeInto(driver, "!");
    assert.ok(await driver.exec(click("[data-act=undo]")));
    await driver.waitFor(`return ${field}.value === 'Zoé'`);

    // The settings panel: idle in the annotate tab, hidden and shown again
    // (remembered), and the measuring tool's scale kept in the stored style.
    assert.ok(await driver.exec(click("[data-ribbon-tab=annotate]")));
    await driver.waitFor("return document.querySelector('.inspector.idle') !== null");
    assert.match(await driver.exec("return document.querySelector('.inspector.idle').textContent"), /Click an annotation to change it/);
    assert.ok(await driver.exec(click(".inspector [data-ins=hide]")));
    await driver.waitFor("return document.querySelector('.inspector') === null && document.querySelector('.inspector-show') !== null");
    assert.equal(await driver.exec("return localStorage.getItem('inspectorHidden')"), "1");
    assert.ok(await driver.exec(click(".inspector-show")));
    assert.ok(await driver.exec(click("[data-ribbon-tab=measure]")));
    await driver.waitFor("return document.querySelector('.inspector[data-inspector=ms]') !== null");
    await driver.fill("[data-scale=msReal]", "2,5", { focus: true });
    await driver.exec("document.querySelector('[data-scale=msReal]').blur(); return true;");
    await driver.waitFor("return JSON.parse(localStorage.getItem('style') ?? '{}').scale?.real === 2.5");
    assert.match(await driver.exec("return document.querySelector('.read-bar').textContent"), /1 cm = 2\.5 cm/);
    assert.ok(await driver.exec(click("[data-ribbon-tab=read]")));
    await driver.waitFor("return document.querySelector('.inspector') === null");

    await driver.exec(recordSaves);
    const started = Date.now();
    assert.ok(await driver.exec(click("[data-act=saveFile]")));
    const outcome = await driver.waitFor(
      "const toast = document.querySelector('.toast[data-code=saved]'); if (toast) return 'saved'; const dialog = document.querySelector('.error-dialog'); return dialog ? 'failed:' + dialog.textContent : null;",
      [],
      30000,
    );
    if (outcome === "saved") {
      const took = Date.now() - started;
      await driver.waitFor("return document.querySelectorAll('.tab-bar .unsaved-dot').length === 0");
      assert.equal(await driver.exec(enabled("saveFile")), false);
      assert.equal(await driver.exec(enabled("undo")), false);
      assert.equal(storedFieldValue(file), "Zoé");
      console.log(`saving one form value in place: ${took} ms from the click to the saved state`);
    } else {
      // An engine without the writing of edits refuses the save: the edits stay.
      assert.ok(await saveUnavailable(driver), outcome);
      t.diagnostic("the engine does not write edits yet: the refused save keeps them pending");
      await driver.exec("for (const b of document.querySelectorAll('.overlay [data-cancel], .error-dialog button')) b.click(); return true;");
      assert.equal(await driver.exec(fieldValue), "Zoé");
      await driver.waitFor(marksAre(1));
      assert.equal(storedFieldValue(file), "");
    }

    await typedBeforeAClick(driver);

    // Closing the tab with unsaved edits asks first. Saving there closes the
    // tab, or keeps it when the save fails; not saving closes it and drops the draft.
    await typeInto(driver, "?");
    await driver.waitFor(draftHolding("Zoé?"), [], 5000);
    assert.ok(await driver.exec(click(".tab-bar .tab-close")));
    await driver.waitFor("return document.querySelector('.close-dialog') !== null");
    assert.ok(await driver.exec(click(".close-dialog .primary")));
    if (outcome === "saved") {
      await driver.waitFor("return document.querySelector('.document-view') === null", [], 30000);
      assert.equal(storedFieldValue(file), "Zoé?");
    } else {
      await driver.waitFor("return document.querySelector('.error-dialog') !== null", [], 30000);
      await driver.exec("for (const b of document.querySelectorAll('.error-dialog button')) b.click(); return true;");
      assert.notEqual(await driver.exec("return document.querySelector('.document-view')"), null);
      assert.ok(await driver.exec(click(".tab-bar .tab-close")));
      await driver.waitFor("return document.querySelector('.close-dialog') !== null");
      assert.ok(await driver.exec(click(".close-dialog .danger-text")));
      await driver.waitFor("return document.querySelector('.document-view') === null", [], 10000);
    }
    assert.deepEqual(await driver.exec(storedDrafts), []);
  });
});

test("a text field with a MaxLen takes no more characters as the user types", async () => {
  const file = formFile(1, " /MaxLen 4");
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file], async (driver) => {
    await driver.waitFor(fieldShown, [], 30000);
    const input = ".main-view input.ff[aria-label=name]";
    await driver.click(input);
    await driver.type(input, "ABCDEFG");
    await driver.waitFor(`return ${field}.value.length >= 4`);
    await sleep(waitLimit(300));
    assert.equal(await driver.exec(fieldValue), "ABCD");
  });
});

test("a draft of unsaved edits survives a killed window: offered at the next start, restored or ignored; a damaged one is passed over", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = formFile();

  // First run: an edit, its draft written shortly after, then the window dies.
  let draftKey = null;
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(fieldShown, [], 30000);
    assert.deepEqual(await driver.exec(storedDrafts), []);
    await typeInto(driver, "Brouillon été");
    const drafts = await driver.waitFor(draftHolding("Brouillon été"), [], 5000);
    draftKey = drafts[0][0];
    const { e, fields } = JSON.parse(drafts[0][1]);
    assert.deepEqual({ e, fields }, { e: { anns: [], removed: [], vals: {}, texts: [] }, fields: [{ name: "name", kind: "text", on: "", rank: 0, value: "Brouillon été" }] });
    process.kill(windowPid(driver, app), "SIGKILL");
  });

  // Second run: offered, restored once the listings are in.
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-draft-bar]') !== null", [], 30000);
    assert.equal(await driver.exec("return document.querySelector('[data-draft-bar] [data-draft-line]').textContent"), "Unsaved changes from your last session were found for this document: 1 form value(s).");
    await driver.waitFor(fieldShown, [], 30000);
    assert.equal(await driver.exec(fieldValue), "");
    await driver.waitFor(marksAre(0));
    await driver.waitFor(click("[data-draft=restore]"));
    await driver.waitFor(`return ${field}.value === 'Brouillon été'`);
    assert.equal(await driver.exec("return document.querySelector('[data-draft-bar]')"), null);
    await driver.waitFor(marksAre(1));
    // The restore is one step: undo empties the field again.
    assert.ok(await driver.exec(click("[data-act=undo]")));
    await driver.waitFor(`return ${field}.value === ''`);
    assert.ok(await driver.exec(click("[data-act=redo]")));
    await driver.waitFor(`return ${field}.value === 'Brouillon été'`);
    await driver.waitFor(draftHolding("Brouillon été"), [], 5000);
    process.kill(windowPid(driver, app), "SIGKILL");
  });

  // Third run: ignored, and the stored draft goes.
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-draft-bar]') !== null", [], 30000);
    assert.ok(await driver.exec(click("[data-draft=ignore]")));
    await driver.waitFor("return document.querySelector('[data-draft-bar]') === null");
    assert.deepEqual(await driver.exec(storedDrafts), []);
    await driver.waitFor(fieldShown, [], 30000);
    assert.equal(await driver.exec(fieldValue), "");

    // A damaged draft for the same file: the next opening shows the document
    // without an offer and leaves the stored text alone.
    const damaged = JSON.stringify({ at: 1, e: { anns: [{ k: "zz", page: 0, x: 1, y: 1, text: "x" }], removed: [], vals: {}, texts: [] } });
    await driver.exec("localStorage.setItem(arguments[0], arguments[1]); return true;", [draftKey, damaged]);
    assert.ok(await driver.exec(click(".tab-bar .tab-close")));
    await driver.waitFor("return document.querySelector('.document-view') === null", [], 10000);
    // Closing a tab removes its draft; put the damaged one back before reopening.
    assert.deepEqual(await driver.exec(storedDrafts), []);
    for (const text of [damaged, '{"at":1,"e":{"anns":[', `{"at":1,"e":{"anns":[],"removed":[],"vals":{"4.0":"${"x".repeat(2_000_000)}"},"texts":[]}}`]) {
      const kept = await driver.exec("try { localStorage.setItem(arguments[0], arguments[1]); return true; } catch { return false; }", [draftKey, text]);
      if (!kept) continue; // beyond the storage's own quota: nothing to read back
      const second = spawn(app, [file], { env, stdio: "ignore" });
      assert.equal(await new Promise((resolve) => second.on("exit", resolve)), 0);
      await driver.waitFor(fieldShown, [], 30000);
      await sleep(waitLimit(1000));
      assert.equal(await driver.exec("return document.querySelector('[data-draft-bar]')"), null);
      assert.equal(await driver.exec("return document.querySelector('.error-dialog')"), null);
      assert.equal(await driver.exec("return localStorage.getItem(arguments[0])?.length ?? null", [draftKey]), text.length, text.slice(0, 30));
      assert.ok(await driver.exec(click(".tab-bar .tab-close")));
      await driver.waitFor("return document.querySelector('.document-view') === null", [], 10000);
    }
  });
});

test("two same-named copies of a form in two folders keep drafts of their own through a crash, each restored in its tab", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  // As cp -p leaves them: same name, pages, size and modification time.
  const first = fs.realpathSync(formFile());
  const second = path.join(fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "kavro-edit-"))), "form.pdf");
  fs.copyFileSync(first, second);
  const stamp = fs.statSync(first);
  fs.utimesSync(second, stamp.atime, stamp.mtime);
  assert.equal(fingerprint(second), fingerprint(first));

  const shown = "document.querySelector('.doc-view:not([hidden]) .main-view input.ff[aria-label=name]')";
  const showTab = (driver, index) => driver.exec(`document.querySelectorAll('.tab')[${index}].click(); return true;`);
  // The stored drafts as the file each names in its key and the field's value, the first file's first.
  const draftsByFile = `return ${draftsNow}.map(([key, text]) => [[arguments[0], arguments[1]].find((file) => key.includes(file)) ?? key, JSON.parse(text).fields?.[0]?.value]).sort(([a], [b]) => (a === arguments[0] ? -1 : b === arguments[0] ? 1 : 0));`;
  const values = { [first]: "Client A", [second]: "Client B" };

  // First run: a value typed with the keyboard into each copy, both drafts written, then the window dies.
  await withWindow(app, env, [first, second], async (driver) => {
    await driver.waitFor("return document.querySelectorAll('.tab').length === 2", [], 30000);
    for (const [index, file] of [first, second].entries()) {
      await showTab(driver, index);
      await driver.waitFor(`return ${shown} !== null`, [], 30000);
      await driver.type(".doc-view:not([hidden]) .main-view input.ff[aria-label=name]", values[file]);
      await driver.waitFor(`return ${shown}.value === arguments[0]`, [values[file]]);
    }
    await driver.exec(`${shown}.blur(); return true;`);
    const expected = JSON.stringify([[first, "Client A"], [second, "Client B"]]);
    await driver
      .waitFor(`const found = (() => { ${draftsByFile} })(); return JSON.stringify(found) === arguments[2];`, [first, second, expected], 10000)
      .catch(async (error) => assert.fail(`${error.message}\nstored: ${JSON.stringify(await driver.exec(storedDrafts))}`));
    process.kill(windowPid(driver, app), "SIGKILL");
  });

  // Second run: each tab offers its own draft, and restoring gives each its own value.
  await withWindow(app, env, [first, second], async (driver) => {
    await driver.waitFor("return document.querySelectorAll('.tab').length === 2", [], 30000);
    for (const [index, file] of [first, second].entries()) {
      await showTab(driver, index);
      await driver.waitFor(`return ${shown} !== null && document.querySelector('.doc-view:not([hidden]) [data-draft=restore]') !== null`, [], 30000);
      await driver.waitFor(click(".doc-view:not([hidden]) [data-draft=restore]"));
      await driver.waitFor(`return ${shown}.value === arguments[0]`, [values[file]]);
    }
    await showTab(driver, 0);
    await driver.waitFor(`return ${shown}.value === arguments[0]`, [values[first]]);
    // Ignoring nothing and restoring both left both drafts in place.
    assert.deepEqual((await driver.exec(draftsByFile, [first, second])).map(([file]) => file), [first, second]);
  });
});

// The notes of a file's pages, read by qpdf: for each, its page (from 0), its
// text and the centre of its rectangle in the page's own space.
function savedNotes(file) {
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=pages", "--json-key=qpdf", file], { encoding: "utf8", maxBuffer: 256 << 20 }));
  const objects = json.qpdf[1];
  const valueOf = (item) => (typeof item === "string" && item.endsWith(" R") ? objects[`obj:${item}`]?.value : item);
  const text = (value) => (typeof value === "string" ? value.replace(/^u:/, "") : value);
  return json.pages.flatMap((page, index) =>
    (valueOf(valueOf(objects[`obj:${page.object}`].value)["/Annots"]) ?? [])
      .map(valueOf)
      .filter((annot) => annot["/Subtype"] === "/Text")
      .map((annot) => {
        const [x0, y0, x1, y1] = annot["/Rect"];
        return { page: index, text: text(annot["/Contents"]), centre: [(x0 + x1) / 2, (y0 + y1) / 2] };
      }),
  );
}

// A crash after notes, a turn, a move, page numbers and a blank page: the
// offer restores every note, each where it was put on its page of the file, and
// names the changes that were lost; saved, the file holds them there. On a
// form made here and on a LibreOffice export (A4, as the letter of the user
// who lost a note on a turned page).
test("a crash after notes, a turn, a move, numbers and a blank page: every note comes back where it was put, and the lost changes are named", async () => {
  const fixture = path.join(process.env.KAVRO_SOURCE_DIR ?? path.resolve(import.meta.dirname, "../.."), "tests", "fixtures", "office_form.pdf");
  const copied = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "kavro-edit-")), "office_form.pdf");
  fs.copyFileSync(fixture, copied);
  // file, its page size in points
  const rows = [
    [formFile(2), [612, 792]],
    [copied, [595.304, 841.89]],
  ];
  const infoToast = (text) => `return document.querySelector('.toast[data-code=info] .toast-text')?.textContent === ${JSON.stringify(text)}`;
  const cells = (n) => `return document.querySelectorAll('.page-grid .grid-cell').length === ${n}`;
  const pageShown = (page) => `const img = document.querySelector('#d1p${page} img.page-img'); return !!img && img.complete && img.naturalWidth > 0`;
  // A note placed with the real pointer at the point (x, y) of page `page`
  // (page points as shown, `width` the page's shown width) and typed with the real keys.
  const placeNote = async (driver, page, [x, y], width, text) => {
    await driver.exec(`document.querySelector('#d1p${page}').scrollIntoView({ block: 'center' }); return true;`);
    await driver.waitFor(pageShown(page), [], 30000);
    const [[px, py]] = await driver.exec(`const r = document.querySelector('#d1p${page}').getBoundingClientRect(); const k = r.width / arguments[2]; return [[r.left + arguments[0] * k, r.top + arguments[1] * k]];`, [x, y, width]);
    await driver.mouse([["move", px, py], ["down"], ["up"]]);
    await driver.waitFor("return document.activeElement?.classList.contains('note-text') === true");
    await driver.type(".note-text", text);
    await driver.keys("Control", "Enter");
    await driver.waitFor(`return document.querySelectorAll('#d1p${page} .ann-nt').length === 1`);
  };

  for (const [file, [w, h]] of rows) {
    const env = sandboxEnv("en_GB.UTF-8");
    const original = fs.readFileSync(file);
    // On the upright second page, and on the turned first page beyond the
    // width of the upright one.
    const before = [300, 200];
    const turned = [w + 60, 60];

    // First run: a note on the second page; the first page turned, then
    // moved after the second; numbers on every page; a blank page at the
    // end; a note on the turned page and one on the blank page; then the
    // window dies.
    await withWindow(app, env, [file], async (driver) => {
      await driver.waitFor(pageShown(0), [], 30000);
      await driver.click("[data-ribbon-tab=annotate]");
      await driver.click("[data-act=nt]");
      await placeNote(driver, 1, before, w, "Avant");
      await driver.click("[data-ribbon-tab=pages]");
      await driver.waitFor(cells(2), [], 30000);
      await driver.click(".page-grid .grid-cell[data-page='0']");
      assert.ok(await driver.exec(click("[data-act=rotate]")));
      await driver.waitFor(infoToast("Page rotated."), [], 30000);
      await driver.click(".page-grid .grid-cell[data-page='0']");
      await driver.keys("Control", "ArrowRight");
      await driver.waitFor(infoToast("Pages moved."), [], 30000);
      assert.ok(await driver.exec(click(".page-grid")));
      assert.ok(await driver.exec(click("[data-act=numbers]")));
      await driver.waitFor("return document.querySelector('.decorate-dialog') !== null");
      assert.ok(await driver.exec(click(".decorate-dialog button.primary")));
      await driver.waitFor(infoToast("Done."), [], 30000);
      await driver.click(".page-grid .grid-cell[data-page='1']");
      assert.ok(await driver.exec(click("[data-act=blank]")));
      await driver.waitFor(cells(3), [], 30000);
      await driver.click("[data-ribbon-tab=annotate]");
      await driver.click("[data-act=nt]");
      await placeNote(driver, 1, turned, h, "Relire");
      await placeNote(driver, 2, [300, 200], w, "Annexe");
      const stored = await driver.waitFor(`const found = ${draftsNow}; return found.length === 1 && JSON.parse(found[0][1]).gone === 1 ? JSON.parse(found[0][1]) : null;`, [], 5000);
      assert.deepEqual(stored.applied, ["rotate", "move", "numbers", "blank"]);
      process.kill(windowPid(driver, app), "SIGKILL");
    });
    // Nothing reached the file.
    assert.deepEqual(fs.readFileSync(file), original);

    // Second run: the offer says what it restores and what it cannot; both
    // notes come back on their pages of the file, and are saved there.
    await withWindow(app, env, [file], async (driver) => {
      await driver.waitFor("return document.querySelector('[data-draft-bar]') !== null", [], 30000);
      assert.deepEqual(await driver.exec("return [...document.querySelectorAll('[data-draft-line]')].map((line) => line.textContent)"), [
        "Unsaved changes from your last session were found for this document: 2 annotation(s).",
        "Not brought back: pages rotated, pages moved, page numbers, blank pages added. These changes were made to the document since it was last saved and ended with the session.",
        "1 change(s) made on pages this document no longer has cannot be brought back.",
        "Pages had been turned, cropped, moved, added or removed since the last save: what was made on them comes back where it lay on each page, on the pages as last saved.",
      ]);
      await driver.waitFor(click("[data-draft=restore]"), [], 30000);
      const noteOn = (page, text) => `return document.querySelector('#d1p${page} .ann-nt title')?.textContent === ${JSON.stringify(text)}`;
      await driver.waitFor(`${noteOn(0, "Relire")} && (() => { ${noteOn(1, "Avant")} })()`);
      await saveInPlace(driver);
    });
    const notes = savedNotes(file);
    assert.deepEqual(notes.map(({ page, text }) => [page, text]).sort(), [[0, "Relire"], [1, "Avant"]], file);
    // A point (x, y) shown on a page turned a quarter clockwise lies at (y, x)
    // in the page's own space; on the upright page at (x, height - y). The
    // note's box lies within a note's size of the point clicked, on its page.
    for (const { text, centre } of notes) {
      const [x, y] = text === "Relire" ? [turned[1], turned[0]] : [before[0], h - before[1]];
      assert.ok(Math.hypot(centre[0] - x, centre[1] - y) < 25 && centre[0] > 0 && centre[0] < w && centre[1] > 0 && centre[1] < h, `${text} at ${centre} in ${file}, put at ${[x, y]}`);
    }
  }
});

// The squares of a file's pages as [left, bottom] of their rectangles, read by qpdf.
function savedSquares(file) {
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", file], { encoding: "utf8" }));
  const objects = json.qpdf[1];
  return Object.values(objects)
    .map((object) => object?.value)
    .filter((dict) => dict?.["/Subtype"] === "/Square")
    .map((dict) => dict["/Rect"].slice(0, 2).map(Math.round))
    .sort((a, b) => a[0] - b[0]);
}

// The file holds squares drawn at these left edges (page points; the
// rectangle takes in half the line and the pointer's rounding).
function squaresAt(file, lefts) {
  const found = savedSquares(file).map(([x]) => x);
  assert.ok(found.length === lefts.length && found.every((x, i) => Math.abs(x - lefts[i]) <= 3), JSON.stringify(found));
}

// The file's fingerprint as the application gives it: size and whole seconds of its modification time.
const fingerprint = (file) => {
  const info = fs.statSync(file);
  return `${info.size}-${Math.floor(info.mtimeMs / 1000)}`;
};

// Real pointer input at page points of the first page.
async function pointsAt(driver, points) {
  return driver.exec("const r = document.querySelector('#d1p0').getBoundingClientRect(); const k = r.width / 612; return arguments[0].map(([x, y]) => [r.left + x * k, r.top + y * k]);", [points]);
}
async function dragOnPage(driver, from, to) {
  const [[x0, y0], [x1, y1]] = await pointsAt(driver, [from, to]);
  await driver.mouse([["move", x0, y0], ["down"], ["move", (x0 + x1) / 2, (y0 + y1) / 2, 150], ["move", x1, y1, 150], ["up"]]);
}
const pendingSquares = "return [...document.querySelectorAll('#d1p0 .ann-sh rect')].map((r) => Math.round(r.x.baseVal.value))";
const savedNow = `const f = document.querySelector('.error-dialog'); if (f) return 'failed: ' + f.textContent; return document.querySelector('.toast[data-code=saved]') && document.querySelector('[data-act=saveFile]').disabled ? 'saved' : null;`;
async function saveInPlace(driver) {
  await driver.exec("document.querySelector('.toast [aria-label=Close]')?.click(); return true;");
  await driver.click("[data-act=saveFile]");
  assert.equal(await driver.waitFor(savedNow, [], 30000), "saved");
}

test("drafts follow the document across its saves, replace what they took up, and go when the user discards", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = formFile(1);
  const pageShown = "const img = document.querySelector('#d1p0 img.page-img'); return !!img && img.complete && img.naturalWidth > 0";

  // First run: a square drawn and saved; a second one drawn after the save,
  // its draft under the key of the saved file only; then the window dies.
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(pageShown, [], 30000);
    await driver.click("[data-ribbon-tab=annotate]");
    await driver.click("[data-act=sh]");
    await dragOnPage(driver, [100, 300], [200, 360]);
    await driver.waitFor(`${pendingSquares}.length === 1`);
    await saveInPlace(driver);
    squaresAt(file, [100]);
    await dragOnPage(driver, [300, 300], [400, 360]);
    const fp = fingerprint(file);
    const drafts = await driver.waitFor(`const found = ${draftsNow}; return found.length === 1 && found[0][0].endsWith(':' + arguments[0]) ? found : null;`, [fp], 5000);
    assert.deepEqual(JSON.parse(drafts[0][1]).e.anns.map((ann) => [ann.k, Math.round(ann.x / 5) * 5]), [["sh", 300]]);
    process.kill(windowPid(driver, app), "SIGKILL");
  });

  // Second run: offered and restored, then saved (two squares). The first
  // one is taken up and moved 40 points right by one drag; then the window dies.
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(pageShown, [], 30000);
    await driver.waitFor(click("[data-draft=restore]"), [], 30000);
    await driver.waitFor(`${pendingSquares}.length === 1`);
    await saveInPlace(driver);
    squaresAt(file, [100, 300]);
    await driver.click("[data-ribbon-tab=annotate]");
    await driver.waitFor("return document.querySelectorAll('#d1p0 g.take-up').length === 2", [], 30000);
    await dragOnPage(driver, [150, 330], [190, 330]);
    // The first drag moved it, as it moves a pending one.
    await driver.waitFor(`const xs = ${pendingSquares.slice(7)}; return xs.length === 1 && Math.abs(xs[0] - 140) <= 1;`, [], 30000);
    const fp = fingerprint(file);
    const drafts = await driver.waitFor(`const found = ${draftsNow}; return found.length === 1 && found[0][0].endsWith(':' + arguments[0]) ? found : null;`, [fp], 5000);
    const stored = JSON.parse(drafts[0][1]);
    assert.deepEqual(stored.e.anns.map((ann) => [ann.k, Math.round(ann.x / 5) * 5]), [["sh", 140]]);
    assert.deepEqual(stored.replaces.map((entry) => [entry.page, entry.sub]), [[0, "Square"]]);
    process.kill(windowPid(driver, app), "SIGKILL");
  });

  // Third run: restored, the saved square it stands in for is marked for
  // removal, and the save writes two squares, not three. Then a page turned
  // in the application, a square drawn, and the user quits without saving.
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(pageShown, [], 30000);
    await driver.waitFor(click("[data-draft=restore]"), [], 30000);
    await driver.waitFor(`return ${pendingSquares.slice(7)}.length === 1 && document.querySelectorAll('#d1p0 .saved-removed').length === 1`);
    await saveInPlace(driver);
    squaresAt(file, [140, 300]);

    await driver.click("[data-ribbon-tab=pages]");
    await driver.click("[data-act=rotate]");
    await driver.waitFor("return document.querySelector('.toast[data-code=info] .toast-text')?.textContent === 'Page rotated.'", [], 30000);
    await driver.click("[data-ribbon-tab=annotate]");
    await driver.click("[data-act=sh]");
    await driver.waitFor(pageShown, [], 30000);
    await dragOnPage(driver, [100, 100], [200, 160]);
    await driver.waitFor(`const found = ${draftsNow}; return found.length === 1;`, [], 5000);
    await driver.exec("window.__kavroEvent('close-requested', 'null'); return true;");
    await driver.waitFor("return document.querySelector('.quit-dialog') !== null");
    // The click ends the window, which may take the driver's answer to the
    // click with it: whether the window went is what tells.
    await driver.click(".quit-dialog .danger-text").catch(() => {});
    let gone = false;
    for (const end = Date.now() + waitLimit(10000); Date.now() < end && !gone; ) {
      try {
        await driver.exec("return 1");
        await sleep(100);
      } catch {
        gone = true;
      }
    }
    assert.ok(gone, "the window stays after Quit without saving");
  });
  squaresAt(file, [140, 300]);

  // Fourth run: nothing is offered, and no draft is stored.
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(pageShown, [], 30000);
    await driver.waitFor(fieldShown, [], 30000);
    await sleep(waitLimit(1000));
    assert.equal(await driver.exec("return document.querySelector('[data-draft-bar]')"), null);
    assert.deepEqual(await driver.exec(storedDrafts), []);
  });
});

test("ten annotations on a 500-page document, brought back from a draft, saved in place (timed)", async (t) => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = formFile(500);
  const anns = [];
  // text markups spread over the document, and a link on the last page
  const kinds = ["hl", "ul", "so", "hl", "ul", "so", "hl", "ul", "so"];
  kinds.forEach((kind, i) => anns.push({ k: "mk", page: i * 55, kind, rects: [[72, 100 + i * 20, 200, 14]], color: "#1a59d9" }));
  anns.push({ k: "lk", page: 499, x: 72, y: 300, w: 120, h: 20, target: "1" });

  // A first run leaves a draft under the document's key; it is replaced by the ten annotations.
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(fieldShown, [], 60000);
    await typeInto(driver, "x");
    const drafts = await driver.waitFor(oneDraft, [], 5000);
    await driver.exec("localStorage.setItem(arguments[0], arguments[1]); return true;", [drafts[0][0], JSON.stringify({ at: Date.now(), e: { anns, removed: [], vals: {}, texts: [] } })]);
    process.kill(windowPid(driver, app), "SIGKILL");
  });

  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(fieldShown, [], 60000);
    await driver.waitFor(click("[data-draft=restore]"), [], 30000);
    await driver.waitFor("return document.querySelectorAll('.tab-bar .unsaved-dot').length === 1");
    await driver.exec(recordSaves);
    const started = Date.now();
    assert.ok(await driver.exec(click("[data-act=saveFile]")));
    const outcome = await driver.waitFor("return document.querySelector('.toast[data-code=saved]') ? 'saved' : document.querySelector('.error-dialog') ? 'failed' : null", [], 120000);
    const took = Date.now() - started;
    if (outcome !== "saved" && (await saveUnavailable(driver))) {
      t.skip("the engine does not write annotations yet");
      return;
    }
    assert.equal(outcome, "saved", JSON.stringify(await driver.exec("return window.__saves")));
    console.log(`500 pages, 10 annotations: saved in place ${took} ms after the click`);
    assert.deepEqual(storedAnnotationKinds(file), ["/Highlight", "/Highlight", "/Highlight", "/Link", "/StrikeOut", "/StrikeOut", "/StrikeOut", "/Underline", "/Underline", "/Underline"]);
    // Nothing is pending any more: the draft goes with the next write.
    await driver.waitFor(`return ${draftsNow}.length === 0`, [], 5000);
  });
});
