// The page organiser and printing in the real window: pages dragged to a new
// place, two deleted, the deletion undone and the order saved, checked with
// pdftotext; pages 2 to 3 printed to a file through the toolkit's file
// printer and the printed file checked with pdfinfo.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pdfText, sandboxEnv, waitLimit, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

// A PDF whose pages say the given words, one word a page; `wide` pages are
// landscape. `nested` hangs them under two inner Pages nodes (the first holds
// two pages) that give them their font, as long documents' trees do.
function writeWords(file, words, wide = [], nested = false) {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"];
  if (nested) objects.push("", "");
  const font = "/Resources << /Font << /F1 3 0 R >> >>";
  const kids = [];
  words.forEach((word, i) => {
    const text = `BT /F1 36 Tf 72 500 Td (${word}) Tj ET`;
    objects.push(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
    const box = wide.includes(i) ? "[0 0 792 612]" : "[0 0 612 792]";
    const parent = nested ? (i < 2 ? 4 : 5) : 2;
    objects.push(`<< /Type /Page /Parent ${parent} 0 R /MediaBox ${box} ${nested ? "" : font} /Contents ${objects.length} 0 R >>`);
    kids.push(objects.length);
  });
  const node = (list, extra) => `<< /Type /Pages ${extra} /Kids [${list.map((k) => `${k} 0 R`).join(" ")}] /Count ${list.length} >>`;
  if (nested) {
    objects[3] = node(kids.slice(0, 2), `/Parent 2 0 R ${font}`);
    objects[4] = node(kids.slice(2), `/Parent 2 0 R ${font}`);
    objects[1] = `<< /Type /Pages /Kids [4 0 R 5 0 R] /Count ${kids.length} >>`;
  } else {
    objects[1] = node(kids, "");
  }
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

function wordsFile(words, wide, nested) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "kavro-org-")), "words.pdf");
  writeWords(file, words, wide, nested);
  return file;
}

// The word of each page of a PDF, in page order.
function pageWords(file) {
  const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  return text
    .split("\f")
    .map((page) => page.trim())
    .filter((page) => page !== "");
}

const click = (selector, init = {}) =>
  `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false;
   el.dispatchEvent(new MouseEvent("click", Object.assign({ bubbles: true, cancelable: true }, ${JSON.stringify(init)}))); return true;`;
const cellCount = "return document.querySelectorAll('.page-grid .grid-cell').length";
const selectedCells = "return [...document.querySelectorAll('.page-grid .grid-cell[aria-selected=true]')].map((cell) => Number(cell.dataset.page))";
const toast = (code) => `const el = document.querySelector('.toast'); return el && (${JSON.stringify(code)} === '' || el.dataset.code === ${JSON.stringify(code)}) ? el.querySelector('.toast-text').textContent : null;`;
const failure = "const el = document.querySelector('.error-dialog, .toast:not([data-code=info]):not([data-code=saved]):not([data-code=done]):not([data-code=copy_saved])'); return el ? el.textContent : null;";

// Drags cell `from` onto cell `to` (or the end cell) with the page's own drag events.
const dragCell = (from, to) => `
  const cell = (n) => document.querySelector('.page-grid .grid-cell[data-page="' + n + '"]');
  const source = cell(${from});
  const target = ${to === "end" ? "document.querySelector('.page-grid .grid-end')" : `cell(${to})`};
  const data = new DataTransfer();
  const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  fire(source, "dragstart");
  fire(target, "dragover");
  fire(target, "drop");
  fire(source, "dragend");
  return true;`;

// Whether this build's application has the command yet: a built command
// refuses an unknown document as such, a missing one fails as internal.
async function commandBuilt(driver, name, args) {
  const text = await driver.run(
    `const done = arguments[arguments.length - 1];
     fetch("/ipc/" + arguments[0], { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(arguments[1]) })
       .then((r) => r.text()).then(done, () => done(""));`,
    [name, args],
  );
  return !text.includes('"code":"internal"');
}

// Waits for the grid to show `count` cells after a command, or fails with
// the message the page shows.
async function settled(driver, count) {
  const outcome = await driver.waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return document.querySelectorAll('.page-grid .grid-cell').length === ${count} && !document.querySelector('.overlay') ? 'ok' : null;`, [], 30000);
  assert.equal(outcome, "ok");
}

test("pages dragged to a new place, two deleted, the deletion undone, moved and deleted by keys and the page menu, and the order saved", async (t) => {
  // The pages hang under two nodes that give them their font: moves cross
  // from one node to the other.
  const file = wordsFile(["Alpha", "Bravo", "Charlie", "Delta", "Echo"], [], true);
  const ran = await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=pages]') !== null", [], 30000);
    if (!(await commandBuilt(driver, "page_op", { docId: 999, op: "rotate", indices: [], to: 0, margins: [] }))) return false;
    assert.ok(await driver.exec(click("[data-ribbon-tab=pages]")));
    await driver.waitFor(`${cellCount.replace("return ", "return ")} === 5`);
    // The status bar counts pages in place of the go-to box, and the hint asks for a selection.
    assert.equal(await driver.exec("return document.querySelector('.status-bar .page-count')?.textContent"), "5 pages");

    // The info message `text`, or the failure shown instead.
    const expectToast = async (text) =>
      assert.equal(await driver.waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; const el = document.querySelector('.toast[data-code=info] .toast-text'); return el && el.textContent === arguments[0] ? 'ok' : null;`, [text], 30000), "ok");

    // Alpha (page 1, first node) dropped on Delta (second node): it lands
    // before Delta, selected.
    assert.ok(await driver.exec(dragCell(0, 3)));
    await driver.waitFor(toast("info"), [], 30000);
    await settled(driver, 5);
    assert.deepEqual(await driver.exec(selectedCells), [2]);

    // Bravo and Echo (now cells 0 and 4) deleted together.
    assert.ok(await driver.exec(click(".page-grid .grid-cell[data-page='0']")));
    assert.ok(await driver.exec(click(".page-grid .grid-cell[data-page='4']", { ctrlKey: true })));
    assert.deepEqual(await driver.exec(selectedCells), [0, 4]);
    assert.equal(await driver.exec("return document.querySelector('.read-bar .ribbon-hint').textContent"), "2 selected");
    assert.ok(await driver.exec(click("[data-act=del]")));
    await settled(driver, 3);
    assert.deepEqual(await driver.exec(selectedCells), []);

    // Undo brings the two pages back.
    assert.ok(await driver.exec(click("[data-act=undo]")));
    await settled(driver, 5);

    // Without dragging, with the real keys and pointer: Echo one place to the
    // left, the arrow chooses Alpha, Bravo sent to the end from its menu, then
    // deleted with the Delete key.
    const moved = async (count, selected) => {
      const state = await driver.waitFor(
        `const f = (() => { ${failure} })(); if (f) return 'failed: ' + f;
         const cells = [...document.querySelectorAll('.page-grid .grid-cell')];
         const chosen = cells.filter((c) => c.getAttribute('aria-selected') === 'true').map((c) => Number(c.dataset.page));
         return cells.length === arguments[0] && JSON.stringify(chosen) === arguments[1] ? 'ok' : null;`,
        [count, JSON.stringify(selected)],
        30000,
      );
      assert.equal(state, "ok");
    };
    await driver.click(".page-grid .grid-cell[data-page='4']");
    assert.deepEqual(await driver.exec(selectedCells), [4]);
    await driver.keys("Control", "ArrowLeft");
    await expectToast("Pages moved.");
    await moved(5, [3]);
    await driver.keys("ArrowLeft");
    assert.deepEqual(await driver.exec(selectedCells), [2]);
    await driver.contextClick(".page-grid .grid-cell[data-page='0']");
    await driver.waitFor("return document.querySelector('.context-menu [data-menu=\"move:last\"]') !== null");
    assert.deepEqual(await driver.exec(selectedCells), [0]);
    assert.equal(await driver.exec("return document.querySelector('.context-menu [data-menu=\"move:first\"]').disabled"), true);
    assert.deepEqual(
      await driver.exec("return [...document.querySelectorAll('.context-menu [data-menu]')].map((b) => b.textContent)"),
      ["Move to the beginning", "Move earlier", "Move later", "Move to the end", "Rotate", "Delete", "Extract pages…", "Crop", "Blank page", "Insert a PDF"],
    );
    await driver.click(".context-menu [data-menu='move:last']");
    await moved(5, [4]);
    await driver.keys("Delete");
    await expectToast("Page deleted.");
    await moved(4, []);
    await driver.waitFor("return !document.querySelector('[data-act=saveFile]').disabled");
    assert.ok(await driver.exec(click("[data-act=saveFile]")));
    const saved = await driver.waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return document.querySelector('.toast[data-code=saved]') ? 'saved' : null;`, [], 30000);
    assert.equal(saved, "saved");
    return true;
  });
  if (!ran) return t.skip("this build has no page operations yet");
  assert.deepEqual(pageWords(file), ["Charlie", "Alpha", "Echo", "Delta"]);
  execFileSync("qpdf", ["--check", file]);
});

test("pages 2 to 3 printed to a file, a landscape one turned to fill its sheet; then a new title set in the properties and saved", async () => {
  const file = wordsFile(["Alpha", "Bravo", "Charlie", "Delta"], [2]);
  const printed = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "kavro-print-")), "printed.pdf");
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file, `--print-to=${printed}`], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-act=print]') !== null && !document.querySelector('[data-act=print]').disabled", [], 30000);
    assert.ok(await driver.exec(click("[data-act=print]")));
    await driver.waitFor("return document.querySelector('.print-dialog') !== null");
    // A reversed range keeps Print disabled with its warning.
    const setRange = (text) => `
      const input = document.querySelector('.print-dialog .print-range');
      input.focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(text)});
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`;
    await driver.exec(setRange("3-2"));
    await driver.waitFor("return document.querySelector('.print-dialog button.primary').disabled && document.querySelector('.print-dialog .warn')?.textContent === 'Invalid page range.'");
    await driver.exec(setRange("2-3"));
    await driver.waitFor("return !document.querySelector('.print-dialog button.primary').disabled");
    // The web view's print is not reachable under WebDriver: the page's print
    // call is recorded and held there, with the sheets laid out, and the
    // application then prints the view to the file.
    await driver.exec("window.__printed = 0; window.print = () => { window.__printed++; throw new Error('held by the test'); }; return true;");
    assert.ok(await driver.exec(click(".print-dialog button.primary")));
    await driver.waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return window.__printed === 1 ? 'printing' : null;`, [], 60000);
    assert.equal(await driver.exec("return document.querySelector('.print-job p').textContent"), "The print dialog is open.");
    const sheets = await driver.exec("return [...document.querySelectorAll('body > .printjob > .psheet')].map((s) => [Number(s.dataset.page), s.className, s.querySelector('img').naturalWidth])");
    assert.deepEqual(sheets, [
      [1, "psheet", 1275],
      [2, "psheet wide", 1650],
    ]);
    const reply = await driver.run(
      `const done = arguments[arguments.length - 1];
       fetch("/ipc/print_view", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }).then((r) => r.text()).then(done, (e) => done(String(e)));`,
    );
    assert.equal(reply, "null");
    for (const end = Date.now() + waitLimit(60000); Date.now() < end && !(fs.existsSync(printed) && fs.statSync(printed).size > 0); ) await new Promise((resolve) => setTimeout(resolve, 100));
    // Closing ends the job and takes the sheets away.
    assert.ok(await driver.exec(click(".print-job [data-cancel]")));
    await driver.waitFor("return document.querySelector('.print-job') === null && document.querySelector('.printjob') === null && !document.querySelector('[data-act=print]').disabled");

    // Properties: the title typed, applied with its message, then saved.
    assert.ok(await driver.exec(click("[data-ribbon-tab=doc]")));
    assert.ok(await driver.exec(click("[data-act=props]")));
    await driver.waitFor("return document.querySelector('.props-dialog input[name=title]') !== null", [], 30000);
    assert.equal(await driver.exec("return document.querySelector('.props-dialog [data-cancel]').textContent"), "Close");
    await driver.exec(`
      const input = document.querySelector('.props-dialog input[name=title]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "Quarterly words");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`);
    assert.equal(await driver.exec("return document.querySelector('.props-dialog [data-cancel]').textContent"), "Cancel");
    assert.ok(await driver.exec(click(".props-dialog button.primary")));
    assert.equal(await driver.waitFor(toast("info"), [], 30000), "Properties changed.");
    await driver.waitFor("return !document.querySelector('[data-act=saveFile]').disabled");
    assert.ok(await driver.exec(click("[data-act=saveFile]")));
    assert.equal(await driver.waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return document.querySelector('.toast[data-code=saved]') ? 'saved' : null;`, [], 30000), "saved");
  });
  assert.match(execFileSync("pdfinfo", [file], { encoding: "utf8" }), /^Title:\s+Quarterly words$/m);
  const info = execFileSync("pdfinfo", [printed], { encoding: "utf8" });
  assert.match(info, /^Pages:\s+2$/m);
  execFileSync("qpdf", ["--check", printed]);
  // One image a sheet: page 2 upright, then page 3, the landscape one.
  const images = execFileSync("pdfimages", ["-list", printed], { encoding: "utf8" })
    .split("\n")
    .slice(2)
    .filter((line) => line.trim() !== "")
    .map((line) => line.trim().split(/\s+/))
    .map((cols) => [Number(cols[0]), `${cols[3]}x${cols[4]}`]);
  assert.deepEqual(images, [
    [1, "1275x1650"],
    [2, "1650x1275"],
  ]);
});

test("two files merged after the open document, in the order they were picked", async (t) => {
  const file = wordsFile(["Alpha", "Bravo"]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-merge-"));
  const second = path.join(dir, "second.pdf");
  const third = path.join(dir, "third.pdf");
  writeWords(second, ["Charlie"]);
  writeWords(third, ["Delta", "Echo"]);
  const merged = path.join(dir, "merged.pdf");
  // The probe's open dialog is cancelled; then the open dialog picks two
  // files and the save dialog names the result.
  const answers = path.join(dir, "answers.txt");
  fs.writeFileSync(answers, `\n${third}\t${second}\n${merged}\n`);
  const ran = await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file, `--dialog-answers=${answers}`], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=pages]') !== null", [], 30000);
    if (!(await commandBuilt(driver, "merge_pdfs", { docId: 999 }))) return false;
    assert.ok(await driver.exec(click("[data-ribbon-tab=pages]")));
    await driver.waitFor(`${cellCount} === 2`);
    assert.ok(await driver.exec(click("[data-act=merge]")));
    const outcome = await driver.waitFor(`const f = (() => { ${failure} })(); if (f) return 'failed: ' + f; return document.querySelector('.toast[data-code=info] .toast-text')?.textContent ?? null;`, [], 30000);
    assert.equal(outcome, "“merged.pdf” created.");
    return true;
  });
  if (!ran) return t.skip("this build has no merge yet");
  assert.deepEqual(pageWords(merged), ["Alpha", "Bravo", "Delta", "Echo", "Charlie"]);
  // The open document's file is left as it was.
  assert.deepEqual(pageWords(file), ["Alpha", "Bravo"]);
});

test("the other page and document tools in one window: rotate, blank page, insert, numbers, crop, extract, split, booklet, compress, a copy", async () => {
  const file = wordsFile(["Alpha", "Bravo", "Charlie"]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-tools-"));
  const other = path.join(dir, "other.pdf");
  writeWords(other, ["Zulu"]);
  const out = (name) => path.join(dir, name);
  fs.mkdirSync(out("parts"));
  // insert picks a file; extract, booklet and compress name their files; split picks a folder; the
  // extraction from the doc tab and a copy take the names proposed ("*").
  const answers = path.join(dir, "answers.txt");
  fs.writeFileSync(answers, [other, out("extract.pdf"), out("parts"), out("booklet.pdf"), out("*"), out("*"), out("small.pdf"), ""].join("\n"));
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file, `--dialog-answers=${answers}`], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=pages]') !== null", [], 30000);
    assert.ok(await driver.exec(click("[data-ribbon-tab=pages]")));
    await driver.waitFor(`${cellCount} === 3`);
    // Waits for the message of `code` whose text matches, or fails with the
    // one shown; then the label of its button, if any.
    const expectMessage = async (code, text, button = undefined) => {
      const pattern = text instanceof RegExp ? text.source : `^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
      const seen = await driver.waitFor(
        `const f = (() => { ${failure} })(); if (f) return 'failed: ' + f;
         const el = document.querySelector('.toast[data-code=${code}] .toast-text');
         return el && new RegExp(arguments[0]).test(el.textContent) ? 'ok' : null;`,
        [pattern],
        30000,
      );
      assert.equal(seen, "ok");
      if (button !== undefined) assert.equal(await driver.exec("return document.querySelector('.toast .toast-action')?.textContent ?? null"), button);
    };
    const size = (page) => driver.exec(`const img = document.querySelector('.grid-cell[data-page="${page}"] .grid-img'); return [img.style.width, img.style.height];`);

    // Rotate the second page: its cell turns landscape.
    assert.ok(await driver.exec(click(".grid-cell[data-page='1']")));
    assert.ok(await driver.exec(click("[data-act=rotate]")));
    await expectMessage("info", "Page rotated.");
    await driver.waitFor(`const img = document.querySelector('.grid-cell[data-page="1"] .grid-img'); return img && img.style.height === '116px';`);
    assert.deepEqual(await size(0), ["150px", "194px"]);
    // A blank page after it, selected; another file's page after that.
    const blankAfterSecond = async () => {
      assert.ok(await driver.exec(click("[data-act=blank]")));
      await expectMessage("info", "Blank page added.");
      await settled(driver, 4);
      assert.deepEqual(await driver.exec(selectedCells), [2]);
    };
    await blankAfterSecond();
    // Undone, no page stays chosen that the user did not pick; chosen again, the blank page comes back.
    assert.ok(await driver.exec(click("[data-act=undo]")));
    await expectMessage("info", "Undone.");
    await settled(driver, 3);
    assert.deepEqual(await driver.exec(selectedCells), []);
    assert.equal(await driver.exec("return document.querySelector('.read-bar .ribbon-hint').textContent"), "Click to select pages (Ctrl or Shift for several), drag to reorder.");
    assert.ok(await driver.exec(click(".grid-cell[data-page='1']")));
    await blankAfterSecond();
    assert.ok(await driver.exec(click("[data-act=insertPdf]")));
    await expectMessage("info", "1 page(s) inserted.");
    await settled(driver, 5);
    assert.deepEqual(await driver.exec(selectedCells), [3]);

    // Page numbers on every page: like the other page changes, undoable until
    // saved, as the dialog says (the file stays as it was, checked below).
    assert.ok(await driver.exec(click(".page-grid")));
    assert.ok(await driver.exec(click("[data-act=numbers]")));
    await driver.waitFor("return document.querySelector('.decorate-dialog') !== null");
    assert.equal(
      await driver.exec("return document.querySelector('.decorate-dialog p.muted').textContent"),
      "Applies to the selected pages, or to all pages if none is selected. Like other page changes, it can be undone until you save; Save writes it into the file.",
    );
    assert.ok(await driver.exec(click(".decorate-dialog button.primary")));
    await expectMessage("info", "Done.", "Undo");
    // Crop 10 mm off the top of every page.
    assert.ok(await driver.exec(click("[data-act=crop]")));
    await driver.waitFor("return document.querySelector('.crop-dialog') !== null");
    await driver.exec(`
      const input = document.querySelector('.crop-dialog input[name=top]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "10");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`);
    assert.ok(await driver.exec(click(".crop-dialog button.primary")));
    await expectMessage("info", "Pages cropped.");

    // Extract pages 1 and 4-5, then files every 2 pages, a booklet and a compressed copy.
    assert.ok(await driver.exec(click(".grid-cell[data-page='0']")));
    assert.ok(await driver.exec(click(".grid-cell[data-page='3']", { ctrlKey: true })));
    assert.ok(await driver.exec(click(".grid-cell[data-page='4']", { ctrlKey: true })));
    // Each file created is named; a PDF can be opened from the message, other files shown in their folder.
    assert.ok(await driver.exec(click("[data-act=extract]")));
    await expectMessage("info", "“extract.pdf” created.", "Open");
    assert.ok(await driver.exec(click("[data-ribbon-tab=doc]")));
    assert.ok(await driver.exec(click("[data-act=splitFiles]")));
    await driver.waitFor("return document.querySelector('.split-dialog') !== null");
    await driver.exec(`
      const input = document.querySelector('.split-dialog input[name=every]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "2");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`);
    assert.equal(await driver.exec("return document.querySelector('.split-dialog p').textContent"), "3 files will be created in the chosen folder.");
    assert.ok(await driver.exec(click(".split-dialog button.primary")));
    await expectMessage("info", "3 files created in “parts”.", "Show in folder");
    assert.ok(await driver.exec(click("[data-ribbon-tab=pages]")));
    assert.ok(await driver.exec(click("[data-act=imBtn]")));
    await driver.waitFor("return document.querySelector('.booklet-dialog') !== null");
    assert.match(await driver.exec("return document.querySelector('.booklet-dialog p').textContent"), /^2 sheet\(s\)\./);
    assert.ok(await driver.exec(click(".booklet-dialog button.primary")));
    await expectMessage("info", "Booklet created: print double-sided, flipping on the short edge. “booklet.pdf” created.", "Open");
    await driver.waitFor("return document.querySelector('.booklet-dialog') === null");
    assert.ok(await driver.exec(click("[data-ribbon-tab=doc]")));
    // From the doc tab, extracting asks which pages first (the selected ones proposed), and the file is
    // proposed under the document's own name; so is a copy.
    assert.ok(await driver.exec(click("[data-act=extract]")));
    await driver.waitFor("return document.querySelector('.extract-dialog input[name=range]')?.value === '1,4-5'");
    const range = (text) => `
      const input = document.querySelector('.extract-dialog input[name=range]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(text)});
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`;
    const rangeSays = (text) => driver.waitFor(`return document.querySelector('.extract-dialog p').textContent === ${JSON.stringify(text)}`);
    assert.ok(await driver.exec(range("6")));
    await rangeSays("Invalid page range.");
    assert.equal(await driver.exec("return document.querySelector('.extract-dialog button.primary').disabled"), true);
    assert.ok(await driver.exec(range(" 4 - 5 ")));
    await rangeSays("2 page(s) will go into a new PDF.");
    assert.ok(await driver.exec(click(".extract-dialog button.primary")));
    await expectMessage("info", "“words pages 4–5.pdf” created.", "Open");
    assert.ok(await driver.exec(click("[data-act=saveCopy]")));
    await driver.waitFor("return document.querySelector('.toast[data-code=copy_saved]') !== null", [], 30000);
    assert.ok(await driver.exec(click("[data-act=compress]")));
    await driver.waitFor("return document.querySelector('.compress-dialog') !== null");
    assert.ok(await driver.exec(click(".compress-dialog button.primary")));
    await expectMessage("info", /^Compressed: \d+ KB → \d+ KB “small\.pdf” created\.$/, "Open");
    // Opened from the message: the compressed copy comes in a tab of its own, in front.
    await driver.click(".toast .toast-action");
    await driver.waitFor("return document.querySelector('.tab[aria-selected=true] .tab-name')?.textContent === 'small.pdf'", [], 30000);
    assert.equal(await driver.exec("return document.querySelectorAll('.tab-bar .tab').length"), 2);
  });
  assert.deepEqual(pageWords(out("extract.pdf")).map((page) => page.split(/\s+/)[0]), ["Alpha", "Zulu", "Charlie"]);
  assert.deepEqual(pageWords(out("words pages 4–5.pdf")).map((page) => page.split(/\s+/)[0]), ["Zulu", "Charlie"]);
  assert.match(execFileSync("pdfinfo", [out("words (copy).pdf")], { encoding: "utf8" }), /^Pages:\s+5$/m);
  assert.deepEqual(fs.readdirSync(out("parts")).sort(), ["words - part 1.pdf", "words - part 2.pdf", "words - part 3.pdf"]);
  assert.match(execFileSync("pdfinfo", [out("booklet.pdf")], { encoding: "utf8" }), /^Pages:\s+4$/m);
  execFileSync("qpdf", ["--check", out("small.pdf")]);
  // The working copy is not the user's file until it is saved.
  assert.deepEqual(pageWords(file), ["Alpha", "Bravo", "Charlie"]);
});
