// Forms, retyped lines and redaction in the real window, saved in place and
// the file read back with poppler, qpdf and mutool: a text field, a check box
// and a drop-down filled; one line retyped in its own alphabet and one in
// letters its font cannot hold; a word redacted by a drawn zone and another
// by find-and-redact, gone from the text and from every byte of the file;
// saving into a signed file asks first.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { answerFileDialog, windowsNow } from "./filedialog.mjs";
import { inkRows, pdfText, sandboxEnv, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");
const corpusForm = `${process.env.KAVRO_CORPUS || "/tmp/corpus"}/pdf/form_english.pdf`;

// Page 1: two lines of 14-point Helvetica and three fields (text, check box,
// drop-down of a form's usual height, 17 points, without appearance). Page 2: "Public Secret" and "classified" twice; the title in the
// document information names the secret too.
function writeDoc(file) {
  const stream = (text) => `<< /Length ${text.length} >>\nstream\n${text}\nendstream`;
  const one = "BT /F1 14 Tf 72 700 Td (Hello world) Tj ET BT /F1 14 Tf 72 650 Td (Plain line) Tj ET";
  const two =
    "BT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Secret) Tj ET " +
    "BT /F1 14 Tf 72 600 Td (Classified) Tj ET BT /F1 14 Tf 72 500 Td (A classified report) Tj ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
    "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R /Annots [7 0 R 8 0 R 9 0 R] >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    stream(one),
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 11 0 R >>",
    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V () /Rect [72 500 320 524] /F 4 /P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
    "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [72 450 88 466] /F 4 /P 3 0 R /AP << /N << /Yes 10 0 R /Off 10 0 R >> >> >>",
    "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (colour) /Opt [(Red) (Green) (Blue)] /V () /Rect [72 400 220 417] /F 4 /P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
    stream(""),
    stream(two),
    "<< /Title (Secret plans) >>",
  ];
  fs.writeFileSync(file, pdfText(objects).replace("/Root 1 0 R >>", "/Root 1 0 R /Info 12 0 R >>"), "latin1");
}

// One page and a signature field laid out as a signed file is: its byte
// range leaves out exactly its value (zeros, no real signature).
function writeSigned(file) {
  const content = "BT /F1 14 Tf 72 700 Td (Signed Secret letter) Tj ET";
  const hole = "[0 0000000000 0000000000 0000000000]";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] /Resources << /Font << /F1 7 0 R >> >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 6 0 R >>",
    `<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange ${hole} /Contents <${"0".repeat(512)}> >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  const pdf = pdfText(objects);
  const from = pdf.indexOf("/Contents <") + 10;
  const to = pdf.indexOf(">", from) + 1;
  const range = `[0 ${from} ${to} ${pdf.length - to}]`.padEnd(hole.length, " ");
  fs.writeFileSync(file, pdf.replace(hole, range), "latin1");
}

const tool = (command, args) => execFileSync(command, args, { encoding: "utf8", maxBuffer: 256 << 20 });
const act = (id) => `const b = document.querySelector('[data-act=${id}]'); if (!b || b.disabled) return false; b.click(); return true;`;
const click = (selector) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false; el.click(); return true;`;
const savedToast = "return document.querySelector('.toast[data-code=saved]') ? 'saved' : document.querySelector('.error-dialog') ? 'failed: ' + document.querySelector('.error-dialog').textContent : null";

// Sets a React-controlled input or select as typing or choosing would, then
// lets it go (a text line's editor reports its edit when it loses the focus).
// Fills a field and leaves it, as a person does.
async function setValue(driver, selector, value) {
  await driver.fill(selector, value, { focus: true });
  await driver.exec("document.querySelector(arguments[0]).blur(); return true;", [selector]);
}

// Whether a pointer at the middle of the element would reach it.
const onTop = (selector) => `
  const el = document.querySelector(${JSON.stringify(selector)});
  el.scrollIntoView({ block: "center" });
  const r = el.getBoundingClientRect();
  return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === el;`;

// A drag on page `page`'s annotation layer (of document `doc`) between two
// points in page points.
const drag = (page, [x0, y0], [x1, y1], doc = 1) => `
  const layer = document.querySelector('#d${doc}p${page} svg.ann');
  if (!layer) return false;
  const r = document.querySelector('#d${doc}p${page}').getBoundingClientRect(); const k = r.width / 612;
  for (const [type, x, y] of [["pointerdown", ${x0}, ${y0}], ["pointermove", ${(x0 + x1) / 2}, ${(y0 + y1) / 2}], ["pointermove", ${x1}, ${y1}], ["pointerup", ${x1}, ${y1}]])
    layer.dispatchEvent(new PointerEvent(type, { pointerId: 7, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: r.left + x * k, clientY: r.top + y * k, bubbles: true, cancelable: true }));
  return true;`;

// The form's values as qpdf reads them, by field name ("u:" text strings plain).
function storedValues(file) {
  const json = JSON.parse(tool("qpdf", ["--json", "--json-key=acroform", file]));
  return Object.fromEntries(json.acroform.fields.map((field) => [field.fullname, typeof field.value === "string" ? field.value.replace(/^u:/, "") : field.value]));
}

async function save(driver) {
  assert.ok(await driver.exec(act("saveFile")));
  assert.equal(await driver.waitFor(savedToast, [], 60000), "saved");
  await driver.waitFor("return document.querySelectorAll('.tab-bar .unsaved-dot').length === 0", [], 10000);
  // closed, so that the next save's toast is a new one
  assert.ok(await driver.exec(click(".toast[data-code=saved] .icon-button")));
  await driver.waitFor("return document.querySelector('.toast') === null");
}

test("form fields filled, lines retyped and words redacted in the window reach the saved file; a signed file warns first", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-retype-"));
  const file = path.join(dir, "letter.pdf");
  writeDoc(file);
  const env = sandboxEnv("en_GB.UTF-8");
  await withWindow(app, env, [file], async (driver) => {
    // Form fields, shown with the select tool.
    await driver.waitFor("return document.querySelectorAll('#d1p0 .ff').length === 3", [], 30000);
    assert.deepEqual(await driver.exec("return [...document.querySelectorAll('#d1p0 .ff')].map((el) => el.tagName + ':' + (el.type ?? ''))"), ["INPUT:text", "INPUT:checkbox", "SELECT:select-one"]);
    assert.deepEqual(await driver.exec("return [...document.querySelectorAll('#d1p0 select.ff option')].map((o) => o.value)"), ["", "Red", "Green", "Blue"]);
    for (const name of ["name", "agree", "colour"]) assert.ok(await driver.exec(onTop(`#d1p0 .ff[aria-label=${name}]`)), name);
    await setValue(driver, "#d1p0 .ff[aria-label=name]", "Zoé Müller");
    assert.ok(await driver.exec(click("#d1p0 .ff[aria-label=agree]")));
    // The drop-down shows its value whole at the window's first zoom: letters
    // as high as its text's capitals in the left part of the field, where the
    // empty field shows none.
    const colour = "document.querySelector('#d1p0 .ff[aria-label=colour]')";
    const valueBox = `const r = ${colour}.getBoundingClientRect(); return { left: r.left + 3, top: r.top + 1, right: r.left + r.width * 0.6, bottom: r.bottom - 1 };`;
    const empty = await inkRows(driver, await driver.exec(valueBox));
    await setValue(driver, "#d1p0 .ff[aria-label=colour]", "Green");
    await driver.waitFor(`return document.querySelector('#d1p0 .ff[aria-label=agree]').checked && ${colour}.value === 'Green'`);
    const capitals = 0.6 * (await driver.exec(`return parseFloat(getComputedStyle(${colour}).fontSize)`));
    // once painted: two frames after the change
    await driver.run("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    const shown = await inkRows(driver, await driver.exec(valueBox));
    const zoom = await driver.exec("return document.querySelector('#d1p0').getBoundingClientRect().width / 612");
    assert.ok(empty === 0 && shown >= capitals, `at ${Math.round(zoom * 100)} %: ${empty} rows of letters empty, ${shown} of ${capitals} with its value`);
    // The edit tab: the fields give way to one editor per text line.
    assert.ok(await driver.exec(click("[data-ribbon-tab=edit]")));
    await driver.waitFor("return document.querySelectorAll('#d1p0 .eb').length === 2", [], 30000);
    assert.equal(await driver.exec("return document.querySelectorAll('#d1p0 .ff').length"), 0);
    assert.match(await driver.exec("return document.querySelector('.status-bar').textContent"), /Click a line of text to edit it/);
    // A pointer over a line reaches its editor, not a layer above it.
    assert.ok(await driver.exec(onTop("#d1p0 .eb[aria-label='Hello world']")));
    assert.ok(await driver.exec(click("#d1p0 .eb[aria-label='Hello world']")));
    await driver.waitFor("return document.activeElement?.classList.contains('tx-in') && document.activeElement.value === 'Hello world'");
    await setValue(driver, "#d1p0 .tx-in", "Hallo Welt");
    // Escape leaves a line as it was.
    assert.ok(await driver.exec(click("#d1p0 .eb[aria-label='Plain line']")));
    await driver.waitFor("return document.activeElement?.classList.contains('tx-in')");
    await driver.exec(
      `const el = document.activeElement;
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, "dropped");
       el.dispatchEvent(new Event("input", { bubbles: true }));
       el.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
       return true;`,
    );
    await driver.waitFor("return document.querySelector('#d1p0 .tx-in') === null");
    assert.equal(await driver.exec("return document.querySelectorAll('#d1p0 .eb.edited').length"), 1);
    // Letters Helvetica cannot hold.
    assert.ok(await driver.exec(click("#d1p0 .eb[aria-label='Plain line']")));
    await driver.waitFor("return document.querySelector('#d1p0 .tx-in') !== null");
    await setValue(driver, "#d1p0 .tx-in", "Второй лист");
    await driver.waitFor("return document.querySelectorAll('#d1p0 .eb.edited').length === 2");
    assert.deepEqual(await driver.exec("return [...document.querySelectorAll('#d1p0 .eb.edited')].map((el) => el.textContent)"), ["Hallo Welt", "Второй лист"]);
    // Reopened, a line starts from its pending text; typed back to its own
    // text, its edit goes, and undo brings the edit back.
    assert.ok(await driver.exec(click("#d1p0 .eb[aria-label='Hello world']")));
    await driver.waitFor("return document.activeElement?.classList.contains('tx-in') && document.activeElement.value === 'Hallo Welt'");
    await setValue(driver, "#d1p0 .tx-in", "Hello world");
    await driver.waitFor("return document.querySelectorAll('#d1p0 .eb.edited').length === 1");
    assert.ok(await driver.exec(act("undo")));
    await driver.waitFor("return document.querySelectorAll('#d1p0 .eb.edited').length === 2");

    await save(driver);
    const text = tool("pdftotext", ["-f", "1", "-l", "1", file, "-"]);
    assert.match(text, /Hallo Welt/);
    assert.match(text, /Второй лист/);
    assert.doesNotMatch(text, /Hello world|Plain line/);
    assert.match(tool("pdffonts", [file]), /DejaVuSans/);
    assert.deepEqual(storedValues(file), { name: "Zoé Müller", agree: "/Yes", colour: "Green" });
    // Another viewer draws the values from their appearances.
    const drawn = tool("mutool", ["draw", "-q", "-F", "txt", file, "1"]);
    assert.match(drawn, /Zoé Müller/);
    assert.match(drawn, /Green/);

    // Redaction: a zone drawn over "Secret", and every "classified" found.
    assert.ok(await driver.exec(act("rd")));
    await driver.waitFor(drag(1, [294, 68], [360, 100]), [], 10000);
    await driver.waitFor("return document.querySelectorAll('#d1p1 .ann-rd').length === 1");
    await driver.waitFor("return document.querySelector('.inspector input[type=search]') !== null");
    await setValue(driver, ".inspector input[type=search]", "  CLASSIFIED ");
    await driver.exec("document.querySelector('.inspector input[type=search]').form.requestSubmit(); return true;");
    const found = await driver.waitFor("return document.querySelector('.inspector [data-redact-found]')?.textContent ?? null", [], 30000);
    assert.equal(found, "2 areas marked: they are removed when you save.");
    assert.equal(await driver.exec("return document.querySelectorAll('#d1p1 .ann-rd').length"), 3);

    // Saving in place asks first; Cancel keeps everything pending.
    assert.ok(await driver.exec(act("saveFile")));
    await driver.waitFor("return document.querySelector('.redaction-dialog') !== null");
    assert.ok(await driver.exec(click(".redaction-dialog [data-cancel]")));
    await driver.waitFor("return document.querySelector('.redaction-dialog') === null");
    assert.match(tool("pdftotext", [file, "-"]), /Secret/);
    assert.ok(await driver.exec(act("saveFile")));
    await driver.waitFor("return document.querySelector('.redaction-dialog') !== null");
    assert.ok(await driver.exec(click(".redaction-dialog .primary")));
    const started = Date.now();
    assert.equal(await driver.waitFor(savedToast, [], 60000), "saved");
    console.log(`three redaction zones on one page saved in place ${Date.now() - started} ms after the confirmation`);

    const after = tool("pdftotext", [file, "-"]);
    assert.doesNotMatch(after, /secret|classified/i);
    assert.match(after, /Public/);
    assert.match(after, /Hallo Welt/);
    const qdf = path.join(dir, "letter.qdf.pdf");
    execFileSync("qpdf", ["--qdf", "--object-streams=disable", file, qdf]);
    const bytes = fs.readFileSync(qdf, "latin1").toLowerCase();
    assert.equal(bytes.includes("secret"), false);
    assert.equal(bytes.includes("classified"), false);
    assert.deepEqual(storedValues(file), { name: "Zoé Müller", agree: "/Yes", colour: "Green" });

    // A signed file handed over by a second start: saving into it asks first.
    // A copy leaves the signed file as it was; saving anyway writes it, and
    // the next save no longer asks.
    const signed = path.join(dir, "signed.pdf");
    const copy = path.join(dir, "signed copy.pdf");
    writeSigned(signed);
    const signedBytes = fs.readFileSync(signed, "latin1");
    const second = spawn(app, [signed], { env, stdio: "ignore" });
    await new Promise((resolve) => second.on("exit", resolve));
    const redactTool = "[data-doc='2'] [data-act=rd][aria-pressed=true]";
    await driver.waitFor("return document.querySelector('#d2p0 svg.ann') !== null", [], 30000);
    await driver.waitFor(click("[data-doc='2'] [data-ribbon-tab=edit]"), [], 10000);
    await driver.waitFor(click("[data-doc='2'] [data-act=rd]"), [], 10000);
    await driver.waitFor(`return document.querySelector(${JSON.stringify(redactTool)}) !== null`);
    await driver.waitFor(drag(0, [120, 68], [200, 100], 2), [], 10000);
    await driver.waitFor("return document.querySelectorAll('#d2p0 .ann-rd').length === 1");
    assert.ok(await driver.exec(click("[data-doc='2'] [data-act=saveFile]")));
    await driver.waitFor("return document.querySelector('.signatures-dialog') !== null");
    assert.match(await driver.exec("return document.querySelector('.signatures-dialog').textContent"), /signatures will no longer verify/);
    const before = windowsNow(env);
    assert.ok(await driver.exec(click(".signatures-dialog [data-sig-answer=copy]")));
    await answerFileDialog(before, copy, env);
    await driver.waitFor("return document.querySelector('.toast[data-code=copy_saved]') !== null", [], 60000);
    assert.equal(fs.readFileSync(signed, "latin1"), signedBytes);
    assert.doesNotMatch(tool("pdftotext", [copy, "-"]), /Secret/);

    // the toast of the first document's save, if still up, is not this one's
    await driver.exec(click(".toast[data-code=saved] .icon-button"));
    await driver.waitFor("return document.querySelector('.toast[data-code=saved]') === null", [], 10000);
    assert.ok(await driver.exec(click("[data-doc='2'] [data-act=saveFile]")));
    await driver.waitFor("return document.querySelector('.signatures-dialog') !== null");
    assert.ok(await driver.exec(click(".signatures-dialog [data-sig-answer=save]")));
    await driver.waitFor("return document.querySelector('.redaction-dialog') !== null");
    assert.ok(await driver.exec(click(".redaction-dialog .primary")));
    assert.equal(await driver.waitFor(savedToast, [], 60000), "saved");
    assert.doesNotMatch(tool("pdftotext", [signed, "-"]), /Secret/);
    if (await driver.exec(`return document.querySelector(${JSON.stringify(redactTool)}) === null`)) {
      assert.ok(await driver.exec(click("[data-doc='2'] [data-act=rd]")));
    }
    await driver.waitFor(drag(0, [72, 68], [110, 100], 2), [], 10000);
    await driver.waitFor("return document.querySelectorAll('#d2p0 .ann-rd').length === 1");
    assert.ok(await driver.exec(click("[data-doc='2'] [data-act=saveFile]")));
    await driver.waitFor("return document.querySelector('.redaction-dialog') !== null");
    assert.equal(await driver.exec("return document.querySelector('.signatures-dialog')"), null);
    assert.ok(await driver.exec(click(".redaction-dialog [data-cancel]")));
  });

  // A real form, when the benchmark corpus is installed.
  if (!fs.existsSync(corpusForm)) {
    t.diagnostic("no corpus: the real form was not filled");
    return;
  }
  const form = path.join(dir, "form_english.pdf");
  fs.copyFileSync(corpusForm, form);
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [form], async (driver) => {
    await driver.waitFor("return document.querySelector('#d1p0 .ff[aria-label=user]') !== null", [], 30000);
    await setValue(driver, "#d1p0 .ff[aria-label=user]", "Kavro window value");
    await save(driver);
  });
  assert.equal(storedValues(form).user, "Kavro window value");
  assert.match(tool("mutool", ["draw", "-q", "-F", "txt", form, "1"]), /Kavro window value/);
});
