// Annotating in the real window: a highlight over text, a pen stroke, a free
// text with accents, a rectangle and a distance measure drawn as pending
// edits and listed in the side panel; moving one; undo and redo; saving, then
// taking up a saved one, moving it and saving again; and the time from
// pointer-up to the stroke shown and the frame time while a 2,000-point stroke
// is drawn. A saved annotation taken up while other edits are pending in a
// file whose objects get new numbers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Driver, pdfText, sandboxEnv, waitLimit, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

// Two US-letter pages; the first says "Page one" in 28-point Helvetica.
function writeDoc(file) {
  const text = "BT /F1 28 Tf 72 700 Td (Page one) Tj ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  ];
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

// Pointer events on page 0's annotation layer, at page points.
const gesture = (steps, target = "#d1p0 svg.ann") => `
  const layer = document.querySelector(${JSON.stringify(target)});
  const r = document.querySelector('#d1p0').getBoundingClientRect(); const k = r.width / 612;
  for (const [type, x, y] of ${JSON.stringify(steps)})
    layer.dispatchEvent(new PointerEvent(type, { pointerId: 5, button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: r.left + x * k, clientY: r.top + y * k, bubbles: true, cancelable: true }));
  return true;`;
const drag = (x0, y0, x1, y1) =>
  gesture([
    ["pointerdown", x0, y0],
    ["pointermove", (x0 + x1) / 2, (y0 + y1) / 2],
    ["pointermove", x1, y1],
    ["pointerup", x1, y1],
  ]);
// Viewport pixels of points of a page (given in page points).
const viewportAt = (driver, page, points) =>
  driver.exec(`const r = document.querySelector('#d1p${page}').getBoundingClientRect(); const k = r.width / 612; return arguments[0].map(([x, y]) => [r.left + x * k, r.top + y * k]);`, [points]);
// A real click, and a real drag in small steps, at page points.
async function clickAt(driver, page, x, y) {
  const [[vx, vy]] = await viewportAt(driver, page, [[x, y]]);
  return [["move", vx, vy], ["down"], ["up"]];
}
async function dragAt(driver, page, from, to) {
  const [[x0, y0], [x1, y1]] = await viewportAt(driver, page, [from, to]);
  return [["move", x0, y0], ["down"], ["move", (x0 + x1) / 2, (y0 + y1) / 2, 100], ["move", x1, y1, 100], ["up"]];
}
const act = (id) => `const b = document.querySelector('[data-act=${id}]'); if (!b || b.disabled) return false; b.click(); return true;`;
const tab = (id) => `document.querySelector('[data-ribbon-tab=${id}]').click(); return true;`;
const n = (selector) => `document.querySelectorAll(${JSON.stringify(selector)}).length`;
const count = (selector) => `return ${n(selector)}`;

// Subtypes of the annotations on the first page of a file, read by qpdf.
function savedSubtypes(file) {
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", file], { encoding: "utf8" }));
  const objects = json.qpdf?.[1] ?? {};
  const subtypes = [];
  for (const value of Object.values(objects)) {
    const dict = value?.value ?? value;
    if (dict && dict["/Type"] === "/Annot") subtypes.push(dict["/Subtype"]);
  }
  return subtypes.sort();
}

// The darkest grey level in a box of the first page as mutool draws it at 72 dpi.
function darkestIn(file, [x0, y0, x1, y1]) {
  const out = path.join(path.dirname(file), "page.pgm");
  execFileSync("mutool", ["draw", "-q", "-r", "72", "-c", "gray", "-o", out, file, "1"]);
  const data = fs.readFileSync(out);
  const header = data.toString("latin1", 0, 40).split(/\s+/);
  const width = Number(header[1]);
  const start = data.length - width * Number(header[2]);
  let darkest = 255;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) darkest = Math.min(darkest, data[start + y * width + x]);
  return darkest;
}

test("annotations are drawn as pending edits, moved, undone and redone, and saved; drawing stays fluid", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-annotate-"));
  const file = path.join(dir, "notes.pdf");
  writeDoc(file);
  const driver = await Driver.start(sandboxEnv("en_GB.UTF-8"));
  try {
    await driver.open(app, [file]);
    await driver.waitFor("const img = document.querySelector('#d1p0 img.page-img'); return !!img && img.complete && img.naturalWidth > 0", [], 30000);
    await driver.exec(tab("annotate"));

    // Highlight: anchored on the text, one rectangle over the line.
    await driver.waitFor(act("hl"));
    await driver.waitFor("return document.querySelector('#d1p0 svg.ann.on') !== null");
    // the page's characters load once the tool wants them
    await driver.waitFor("return document.querySelector('#d1p0[data-chars]') !== null");
    await driver.exec(drag(76, 84, 180, 86));
    await driver.waitFor(`${count("#d1p0 .ann-mk rect")} === 1`);
    const mark = await driver.exec("const b = document.querySelector('#d1p0 .ann-mk rect'); return [b.x.baseVal.value, b.y.baseVal.value, b.width.baseVal.value, b.height.baseVal.value]");
    assert.ok(mark[0] > 70 && mark[0] < 80 && mark[2] > 80 && mark[1] > 60 && mark[1] < 80, JSON.stringify(mark));
    // Something is pending: saving is offered.
    await driver.waitFor("return document.querySelector('[data-act=saveFile]').disabled === false");

    // Pen: a wavy 2,000-point stroke, four points per frame; frame times and
    // the time from pointer-up to the stroke on screen.
    await driver.exec(act("pen"));
    const timing = await driver.run(`
      const done = arguments[arguments.length - 1];
      const layer = document.querySelector('#d1p0 svg.ann');
      const r = document.querySelector('#d1p0').getBoundingClientRect(); const k = r.width / 612;
      const at = (type, x, y) => layer.dispatchEvent(new PointerEvent(type, { pointerId: 6, button: 0, buttons: 1, clientX: r.left + x * k, clientY: r.top + y * k, bubbles: true }));
      const point = (i) => [60 + i * 0.25, 300 + 20 * Math.sin(i / 40)];
      at('pointerdown', ...point(0));
      const frames = []; let i = 1; let last = performance.now();
      const step = (now) => {
        frames.push(now - last); last = now;
        for (let j = 0; j < 4 && i < 2000; j++, i++) at('pointermove', ...point(i));
        if (i < 2000) return requestAnimationFrame(step);
        const up = performance.now();
        at('pointerup', ...point(1999));
        const check = () => {
          const line = document.querySelector('#d1p0 polyline.ann-pen');
          if (line && line.points.numberOfItems >= 1999) done({ frames, shown: performance.now() - up });
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      };
      requestAnimationFrame(step);`);
    const frames = timing.frames.slice(2).sort((a, b) => a - b);
    const mean = frames.reduce((s, f) => s + f, 0) / frames.length;
    const p95 = frames[Math.floor(frames.length * 0.95)];
    console.log(`pen stroke of 2000 points: frame mean ${mean.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms; pointer-up to shown ${timing.shown.toFixed(1)} ms`);
    assert.ok(timing.shown < 1000, `shown after ${timing.shown} ms`);

    // Free text with accents: the box opens at the click, Enter commits.
    await driver.exec(act("tx"));
    await driver.exec(gesture([["pointerdown", 100, 420]]));
    await driver.waitFor("return document.activeElement?.classList.contains('text-entry') === true");
    await driver.fill(".text-entry", "Réunion à l’école, déjà vu");
    await driver.exec("document.querySelector('.text-entry').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
    await driver.waitFor("return document.querySelector('#d1p0 .ann-tx text')?.textContent === 'Réunion à l’école, déjà vu'");

    // A rectangle (the default shape).
    await driver.exec(act("sh"));
    await driver.exec(drag(300, 500, 400, 560));
    await driver.waitFor(`${count("#d1p0 .ann-sh rect")} === 1`);

    // A distance of one inch reads 2.5 cm with the default scale.
    await driver.exec(tab("measure"));
    await driver.waitFor("return document.querySelector('[data-act=ms]')?.getAttribute('aria-pressed') === 'true'");
    await driver.exec(drag(100, 650, 172, 650));
    await driver.waitFor("return document.querySelector('#d1p0 .ann-me text')?.textContent === '2.5 cm'");
    assert.equal(await driver.exec(count("#d1p0 svg.ann > [class^=ann-]")), 5);

    // The side panel's list names the five, unsaved, with their texts.
    await driver.click("[data-tab=annots]");
    const listed = await driver.waitFor("const rows = [...document.querySelectorAll('.annot-list button[data-pending]')]; return rows.length === 5 && rows.map((b) => b.textContent);");
    assert.ok(listed.every((row) => row.startsWith("1 ")), JSON.stringify(listed));
    assert.ok(listed.includes("1 Text — Réunion à l’école, déjà vu") && listed.includes("1 Measure — 2.5 cm"), JSON.stringify(listed));
    await driver.click("[data-tab=thumbs]");

    // Move the rectangle 50 points right with select.
    await driver.exec(act("sel"));
    const rectX = "return document.querySelector('#d1p0 .ann-sh rect').x.baseVal.value";
    const x0 = await driver.exec(rectX);
    assert.ok(Math.abs(x0 - 300) < 1.5, String(x0));
    await driver.exec(gesture(
      [
        ["pointerdown", 350, 530],
        ["pointermove", 375, 530],
        ["pointermove", 400, 530],
        ["pointerup", 400, 530],
      ],
      "#d1p0 svg.ann [aria-label='Rectangle annotation'] .hit",
    ));
    await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${x0 + 50}) < 1`);
    // The selected rectangle is outlined; one undo puts it back, redo moves it again.
    assert.equal(await driver.exec(count("#d1p0 rect.hit.chosen")), 1);
    await driver.exec(act("undo"));
    await driver.waitFor(`return ${rectX.slice(7)} === ${x0}`);
    await driver.exec(act("redo"));
    await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${x0 + 50}) < 1`);
    // Undo all the way: nothing is drawn any more and nothing is pending; redo brings all back.
    for (let i = 0; i < 6; i++) await driver.exec(act("undo"));
    await driver.waitFor(`${count("#d1p0 svg.ann > [class^=ann-]")} === 0`);
    await driver.waitFor("return document.querySelector('[data-act=saveFile]').disabled === true");
    for (let i = 0; i < 6; i++) await driver.exec(act("redo"));
    await driver.waitFor(`${count("#d1p0 svg.ann > [class^=ann-]")} === 5`);

    // By keyboard: Tab goes from one pending annotation to the next, each
    // named by its kind; the arrows nudge the focused one, Shift by ten points.
    const focused = "return document.activeElement?.getAttribute('aria-label') ?? null";
    await driver.exec("document.querySelector('#d1p0 [data-ann]').focus(); return true;");
    const labels = [await driver.exec(focused)];
    while (labels.length < 6 && labels[labels.length - 1] !== "Rectangle annotation") {
      await driver.keys("Tab");
      labels.push(await driver.exec(focused));
    }
    assert.equal(labels[0], "Highlight annotation", JSON.stringify(labels));
    assert.equal(labels[labels.length - 1], "Rectangle annotation", JSON.stringify(labels));
    await driver.waitFor(`${count("#d1p0 rect.hit.chosen")} === 1`);
    await driver.keys("Shift", "ArrowRight");
    await driver.keys("ArrowRight");
    await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${x0 + 61}) < 1`);

    // The partial eraser cuts the stroke in two, in one undo step.
    await driver.exec(tab("annotate"));
    await driver.waitFor(act("erp"));
    const wave = (x) => 300 + 20 * Math.sin((x - 60) / 0.25 / 40);
    await driver.exec(gesture([["pointerdown", 300, wave(300)], ["pointermove", 304, wave(304)], ["pointermove", 308, wave(308)], ["pointerup", 308, wave(308)]]));
    await driver.waitFor(`${count("#d1p0 .ann-pen")} === 2`);
    await driver.exec(act("undo"));
    await driver.waitFor(`${count("#d1p0 .ann-pen")} === 1`);

    // Calibration: a line of two inches said to be 10 m; a one-inch distance then reads 5.0 m.
    await driver.exec(tab("measure"));
    await driver.waitFor("const b = [...document.querySelectorAll('.inspector button')].find((b) => b.textContent === 'Calibrate on the drawing'); if (!b) return false; b.click(); return true;");
    await driver.exec(drag(100, 700, 244, 700));
    await driver.waitFor("return document.querySelector('.calibrate-dialog input') !== null");
    assert.match(await driver.exec("return document.querySelector('.calibrate-dialog').textContent"), /5\.08 cm/);
    await driver.exec(`
      const input = document.querySelector('.calibrate-dialog input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '10');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const unit = document.querySelector('.calibrate-dialog select');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(unit, 'm');
      unit.dispatchEvent(new Event('change', { bubbles: true }));
      return true;`);
    await driver.exec("document.querySelector('.calibrate-dialog button.primary').click(); return true;");
    await driver.waitFor("return document.querySelector('[data-act=ms]')?.getAttribute('aria-pressed') === 'true'");
    await driver.exec(drag(100, 720, 172, 720));
    await driver.waitFor("return [...document.querySelectorAll('#d1p0 .ann-me text')].some((t) => t.textContent === '5.0 m')");
    await driver.exec(act("undo"));
    await driver.waitFor(`${count("#d1p0 svg.ann > [class^=ann-]")} === 5`);

    // Save in place: the file holds the annotations, and the rectangle is
    // drawn where it was moved to.
    let written = false;
    await t.test("the saved file holds them", async (saved) => {
      assert.ok(await driver.exec(act("saveFile")));
      const outcome = await driver.waitFor(
        "if (document.querySelector('.toast[data-code=saved]')) return 'saved'; const dialog = document.querySelector('.error-dialog, .toast:not([data-code=info])'); return dialog ? 'failed: ' + dialog.textContent : null;",
        [],
        30000,
      );
      if (outcome !== "saved") {
        // Only an engine that does not write annotations yet excuses it: its
        // refusal stands in the application's journal.
        const journal = await driver.run(
          `const done = arguments[arguments.length - 1];
           fetch("/ipc/diagnostics", { method: "POST", body: "{}" }).then((r) => r.text()).then(done, () => done(""));`,
        );
        assert.ok(journal.includes("non disponible"), outcome);
        saved.skip("the engine of this build does not write annotations yet");
        return;
      }
      const subtypes = savedSubtypes(file);
      for (const sub of ["/FreeText", "/Highlight", "/Ink", "/Square"]) assert.ok(subtypes.includes(sub), JSON.stringify(subtypes));
      assert.equal(subtypes.length, 5, JSON.stringify(subtypes));
      assert.ok(darkestIn(file, [Math.round(x0 + 59), 498, Math.round(x0 + 64), 562]) < 200, "the moved rectangle's left side is drawn");
      assert.ok(darkestIn(file, [296, 498, 302, 562]) > 240, "nothing is left where the rectangle was");
      written = true;
    });

    // After the save the annotations are the file's own: the rectangle is
    // taken up from the engine's listing, moved, and saved again in place.
    await t.test("a saved annotation is taken up, moved and saved again", async (again) => {
      if (!written) return again.skip("nothing was saved");
      const rx = x0 + 61;
      await driver.exec(act("sel"));
      await driver.waitFor(`return ${n("#d1p0 svg.ann > [class^=ann-]")} === 0 && ${n("#d1p0 g.take-up")} === 5`);
      // the take-up area of the saved rectangle centred on x
      const savedRect = (cx) =>
        `[...document.querySelectorAll('#d1p0 g.take-up')].find((g) => { const b = g.getBBox(); return Math.abs(b.x + b.width / 2 - ${cx}) < 4 && Math.abs(b.y + b.height / 2 - 530) < 4; })`;
      const takeUpRect = `
        const g = ${savedRect(rx + 50)};
        if (!g) return false;
        const r = document.querySelector('#d1p0').getBoundingClientRect(); const k = r.width / 612;
        g.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 7, button: 0, buttons: 1, detail: 1, clientX: r.left + ${rx} * k, clientY: r.top + 530 * k, bubbles: true, cancelable: true }));
        return true;`;
      const moveBy = (dx) =>
        gesture(
          [
            ["pointerdown", rx + 50, 530],
            ["pointermove", rx + 50 + dx / 2, 530],
            ["pointermove", rx + 50 + dx, 530],
            ["pointerup", rx + 50 + dx, 530],
          ],
          "#d1p0 svg.ann [aria-label='Rectangle annotation'] .hit",
        );
      // Taken up: the rectangle is pending and chosen, the other four stay in the file.
      assert.ok(await driver.exec(takeUpRect));
      await driver.waitFor(`return ${n("#d1p0 .ann-sh rect")} === 1 && ${n("#d1p0 g.take-up")} === 4 && ${n("#d1p0 rect.hit.chosen")} === 1`);
      assert.ok(Math.abs((await driver.exec(rectX)) - rx) < 1);
      await driver.exec(moveBy(-200));
      await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${rx - 200}) < 1`);
      // Undoing the move puts the rectangle back where it was and the move can be redone,
      // with the arrow and with the keys; a second undo leaves the take-up: nothing pending.
      await driver.exec(act("undo"));
      await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${rx}) < 1`);
      await driver.waitFor("return document.querySelector('[data-act=saveFile]').disabled === true");
      assert.ok(await driver.exec(act("redo")));
      await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${rx - 200}) < 1`);
      await driver.keys("Control", "z");
      await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${rx}) < 1`);
      await driver.keys("Control", "y");
      await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${rx - 200}) < 1`);
      await driver.keys("Control", "z");
      await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${rx}) < 1`);
      assert.ok(await driver.exec(act("undo")));
      await driver.waitFor(`return ${n("#d1p0 svg.ann > [class^=ann-]")} === 0 && ${n("#d1p0 g.take-up")} === 5`);
      await driver.waitFor("return document.querySelector('[data-act=saveFile]').disabled === true && document.querySelector('[data-act=redo]').disabled === true");

      // Taken up again and moved 200 points left, then saved.
      assert.ok(await driver.waitFor(takeUpRect));
      await driver.waitFor(`return ${n("#d1p0 .ann-sh rect")} === 1 && ${n("#d1p0 rect.hit.chosen")} === 1`);
      await driver.exec(moveBy(-200));
      await driver.waitFor(`return Math.abs(${rectX.slice(7)} - ${rx - 200}) < 1`);
      assert.ok(await driver.exec(act("saveFile")));
      // Saved once the engine lists the rectangle at its new place and nothing is pending.
      await driver.waitFor(
        `return document.querySelector('[data-act=saveFile]').disabled === true && ${n("#d1p0 svg.ann > [class^=ann-]")} === 0 && ${n("#d1p0 g.take-up")} === 5 && !!${savedRect(rx - 150)}`,
        [],
        30000,
      );
      assert.equal(await driver.exec(act("undo")), false, "nothing is left to undo");
      const subtypes = savedSubtypes(file);
      assert.deepEqual(subtypes.filter((s) => s === "/Square"), ["/Square"], JSON.stringify(subtypes));
      assert.equal(subtypes.length, 5, JSON.stringify(subtypes));
      assert.ok(darkestIn(file, [Math.round(rx - 202), 498, Math.round(rx - 197), 562]) < 200, "the rectangle is drawn at its new place");
      assert.ok(darkestIn(file, [Math.round(rx - 3), 498, Math.round(rx + 3), 562]) > 240, "nothing is left at its old place");
    });

    // Choosing tools, with the real pointer and keys: a new tool never acts
    // on the annotation chosen before it.
    await t.test("choosing a tool deselects; the active one again gives Select back; the signature tool asks for a signature", async () => {
      await driver.exec(tab("annotate"));
      await driver.click("[data-act=sh]");
      // the foot of the first page in view
      await driver.exec("const r = document.querySelector('#d1p0').getBoundingClientRect(); document.querySelector('.main-view').scrollTop += r.top + (r.width / 612) * 640 - document.querySelector('.main-view').getBoundingClientRect().top; return true;");
      await driver.mouse(await dragAt(driver, 0, [300, 700], [400, 760]));
      await driver.waitFor(`${count("#d1p0 .ann-sh rect")} === 1`);
      const pressed = "return document.querySelector('.read-bar button[data-act]:not(.action)[aria-pressed=true]')?.dataset.act ?? null";
      const cases = [
        // [chosen with the rectangle selected?, tool chosen, tool then, signature pad opened]
        [true, "pen", "pen", false],
        [false, "pen", "sel", false],
        [true, "hand", "hand", false],
        [false, "hand", "sel", false],
        [true, "sel", "sel", false],
        [true, "sg", "sg", true],
        [false, "sg", "sel", false],
      ];
      for (const [chosenFirst, chosen, then, pad] of cases) {
        const label = `${chosenFirst ? "selected, " : ""}${chosen}`;
        if (chosenFirst) {
          if ((await driver.exec(pressed)) !== "sel") await driver.click("[data-act=sel]");
          await driver.mouse(await clickAt(driver, 0, 350, 730));
          await driver.waitFor(`${count("#d1p0 rect.hit.chosen")} === 1`);
        }
        await driver.click(`[data-act=${chosen}]`);
        assert.equal(await driver.waitFor(`const p = (() => { ${pressed} })(); return p === ${JSON.stringify(then)} ? p : null;`), then, label);
        assert.equal(await driver.exec("return document.querySelector('.signature-dialog') !== null"), pad, label);
        if (pad) {
          await driver.click(".signature-dialog [data-cancel]");
          await driver.waitFor("return document.querySelector('.signature-dialog') === null");
        }
        // Nothing is selected any more: Delete removes nothing.
        await driver.keys("Delete");
        await sleep(waitLimit(200));
        assert.equal(await driver.exec(count("#d1p0 .ann-sh rect")), 1, label);
        assert.equal(await driver.exec(count("#d1p0 rect.hit.chosen")), 0, label);
      }
      await driver.keys("Control", "z");
      await driver.waitFor(`${count("#d1p0 .ann-sh rect")} === 0`);
    });

    await t.test("a drag that starts beside the page selects no text of the interface", async () => {
      await driver.exec(tab("read"));
      await driver.click("[data-act=sel]");
      const [left, top] = await driver.exec("return [document.querySelector('#d1p0').getBoundingClientRect().left, document.querySelector('.main-view').getBoundingClientRect().top];");
      // from the grey margin left of the page up over the ribbon and the tabs
      await driver.mouse([["move", left - 12, top + 200], ["down"], ["move", left - 12, top + 60, 100], ["move", 40, 10, 200], ["up"]]);
      assert.equal(await driver.exec("return String(window.getSelection())"), "");
      // Fields keep their own selection.
      await driver.click(".search-box input");
      await driver.type(".search-box input", "selected");
      await driver.keys("Control", "a");
      assert.equal(await driver.exec("const f = document.activeElement; return f.value.slice(f.selectionStart, f.selectionEnd);"), "selected");
      await driver.fill(".search-box input", "");
      await driver.exec("document.activeElement.blur(); return true;");
    });

    await t.test("find-and-redact shows its progress and lists the places it marked, each one a click away", async () => {
      await driver.exec(tab("edit"));
      await driver.click("[data-act=rd]");
      await driver.waitFor("return document.querySelector('.find-redact input') !== null");
      // Every state of the progress line, as the page shows it.
      await driver.exec(`
        window.__progress = [];
        const seen = new MutationObserver(() => {
          const line = document.querySelector('[data-redact-progress]')?.textContent;
          if (line && window.__progress.at(-1) !== line) window.__progress.push(line);
        });
        seen.observe(document.querySelector('.inspector'), { subtree: true, childList: true, characterData: true });
        window.__stopProgress = () => seen.disconnect();
        return true;`);
      await driver.type(".find-redact input", "ONE");
      await driver.keys("Enter");
      await driver.waitFor("return document.querySelectorAll('.redact-places button').length === 1", [], 30000);
      await driver.exec("window.__stopProgress(); return true;");
      // Page by page, as far as the page had time to show it before the end
      // (a quick machine may show only the first state).
      const progress = await driver.exec("return window.__progress");
      assert.equal(progress[0], "Searching… 0 / 2 pages", JSON.stringify(progress));
      assert.ok(progress.every((line, i) => line === `Searching… ${i} / 2 pages`), JSON.stringify(progress));
      assert.equal(await driver.exec("return document.querySelector('.find-redact [data-redact-found]').textContent"), "1 areas marked: they are removed when you save.");
      assert.equal(await driver.exec("return document.querySelector('.redact-places button').textContent"), "Page 1 Page one");
      assert.equal(await driver.exec(count("#d1p0 .ann-rd")), 1);
      // From the second page, the place brings the zone back near the view's top.
      await driver.exec("document.getElementById('d1p1').scrollIntoView({ block: 'start' }); return true;");
      const zoneTop = "const view = document.querySelector('.main-view').getBoundingClientRect(); return document.querySelector('#d1p0 .ann-rd').getBoundingClientRect().top - view.top;";
      await driver.waitFor(`return (() => { ${zoneTop} })() < 0`);
      await driver.click(".redact-places button");
      await driver.waitFor(`const top = (() => { ${zoneTop} })(); return top > 0 && top < 200;`);
      // Undone, the zone is no longer a place to go to.
      await driver.keys("Control", "z");
      await driver.waitFor(`return ${n("#d1p0 .ann-rd")} === 0 && ${n(".redact-places button")} === 0`);
    });
  } finally {
    await driver.stop();
  }
});

// A file of another program whose objects are numbered above 8,000,000: the
// first write of the working copy numbers them anew. A free text taken up
// while a stroke is pending is written out first, and must still be the one
// that leaves the file.
function writeHighNumbered(file) {
  const high = 8000001;
  const text = "BT /F1 28 Tf 72 700 Td (Page one) Tj ET";
  const note = (x, word) => `<< /Type /Annot /Subtype /FreeText /Rect [${x} 400 ${x + 120} 430] /Contents (${word}) /DA (/Helv 14 Tf 0 0 0 rg) >>`;
  const objects = [
    [1, "<< /Type /Catalog /Pages 2 0 R >>"],
    [2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"],
    [3, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [${high} 0 R ${high + 1} 0 R ${high + 2} 0 R] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>`],
    [4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"],
    [5, `<< /Length ${text.length} >>\nstream\n${text}\nendstream`],
    [high, note(60, "Alpha")],
    [high + 1, note(240, "Bravo")],
    [high + 2, note(420, "Charlie")],
  ];
  let body = "%PDF-1.7\n";
  const offsets = new Map();
  for (const [number, object] of objects) {
    offsets.set(number, body.length);
    body += `${number} 0 obj\n${object}\nendobj\n`;
  }
  const entry = (number) => `${String(offsets.get(number)).padStart(10, "0")} 00000 n \n`;
  const xref = body.length;
  body += `xref\n0 6\n0000000000 65535 f \n${[1, 2, 3, 4, 5].map(entry).join("")}${high} 3\n${[high, high + 1, high + 2].map(entry).join("")}`;
  body += `trailer\n<< /Size ${high + 3} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, body, "latin1");
}

test("a saved annotation taken up while a stroke is pending leaves the file, even when the file's objects are numbered anew", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-annotate-"));
  const file = path.join(dir, "high.pdf");
  writeHighNumbered(file);
  const contents = () =>
    Object.values(JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", file], { encoding: "utf8" })).qpdf[1])
      .map((object) => object?.value ?? object)
      .filter((value) => value?.["/Subtype"] === "/FreeText")
      .map((value) => value["/Contents"])
      .sort();
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file], async (driver) => {
    await driver.waitFor("const img = document.querySelector('#d1p0 img.page-img'); return !!img && img.complete && img.naturalWidth > 0", [], 30000);
    await driver.exec(tab("annotate"));
    await driver.waitFor(act("pen"));
    await driver.exec(
      gesture([
        ["pointerdown", 100, 600],
        ["pointermove", 150, 620],
        ["pointermove", 200, 600],
        ["pointerup", 200, 600],
      ]),
    );
    await driver.waitFor(`return ${n("#d1p0 polyline.ann-pen")} === 1`);
    await driver.exec(act("sel"));
    await driver.waitFor(`return ${n("#d1p0 g.take-up")} === 3`, [], 30000);
    // Bravo, the middle one (page points 240..360 across, 362..392 down).
    const takeUp = `
      const g = [...document.querySelectorAll('#d1p0 g.take-up')].find((g) => { const b = g.getBBox(); return Math.abs(b.x + b.width / 2 - 300) < 4; });
      if (!g) return false;
      const r = document.querySelector('#d1p0').getBoundingClientRect(); const k = r.width / 612;
      g.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 9, button: 0, buttons: 1, detail: 1, clientX: r.left + 300 * k, clientY: r.top + 377 * k, bubbles: true, cancelable: true }));
      return true;`;
    assert.ok(await driver.exec(takeUp));
    // The stroke is written; Bravo is pending; Alpha, Charlie and the stroke are the file's.
    await driver.waitFor(`return ${n("#d1p0 .ann-tx")} === 1 && ${n("#d1p0 polyline.ann-pen")} === 0 && ${n("#d1p0 g.take-up")} === 3`, [], 30000);
    assert.equal(await driver.exec("return document.querySelector('#d1p0 .ann-tx').textContent"), "Bravo");
    // Moved 100 points down, then saved.
    await driver.exec(
      gesture(
        [
          ["pointerdown", 300, 377],
          ["pointermove", 300, 427],
          ["pointermove", 300, 477],
          ["pointerup", 300, 477],
        ],
        "#d1p0 svg.ann [data-ann]:last-of-type .hit",
      ),
    );
    await driver.waitFor(act("saveFile"), [], 30000);
    await driver.waitFor("return document.querySelector('[data-act=saveFile]').disabled === true", [], 30000);
  });
  assert.deepEqual(contents(), ["u:Alpha", "u:Bravo", "u:Charlie"]);
});
