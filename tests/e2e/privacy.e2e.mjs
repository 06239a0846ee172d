// What a document reveals, in the real window: the privacy report of a file
// with metadata, a script, an attachment and text drawn white on white; its
// clean-up saved and checked with pdfinfo and pdfdetach; the hidden text sent
// to redaction; a protected copy opened again with its password, annotated,
// and its protection removed (and undone and redone) with the annotation kept
// pending, then saved.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { answerFileDialog, windowsNow } from "./filedialog.mjs";
import { pdfText, sandboxEnv, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

const stream = (dict, data) => `<< ${dict} /Length ${Buffer.byteLength(data, "latin1")} >>\nstream\n${data}\nendstream`;

// One page with a visible line and a white-on-white one; an information
// dictionary, XMP, a document-level script and an embedded file.
function writeRevealing(file) {
  const xmp = `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"><xmp:CreatorTool>Secret Writer</xmp:CreatorTool></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript 6 0 R /EmbeddedFiles 8 0 R >> /OpenAction 7 0 R /Metadata 10 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    stream("", "BT /F1 14 Tf 72 700 Td (Visible line) Tj ET\n1 1 1 rg BT /F1 12 Tf 72 600 Td (Hidden secret) Tj ET"),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Names [(init) 7 0 R] >>",
    "<< /S /JavaScript /JS (app.alert\\('hello'\\);) >>",
    "<< /Names [(note.txt) 9 0 R] >>",
    "<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 11 0 R >> >>",
    stream("/Type /Metadata /Subtype /XML", xmp),
    stream("/Type /EmbeddedFile", "attached words"),
    "<< /Title (Plan) /Author (Anne Example) /Producer (Secret Writer) >>",
  ];
  fs.writeFileSync(file, pdfText(objects, "/Info 12 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]"), "latin1");
}

function run(tool, args) {
  try {
    return { out: execFileSync(tool, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }), ok: true };
  } catch (failure) {
    return { out: `${failure.stdout ?? ""}${failure.stderr ?? ""}`, ok: false };
  }
}

const click = (selector) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false; el.click(); return true;`;
const shown = (selector) => `return document.querySelector(${JSON.stringify(selector)}) !== null`;
const toastHas = (text) => `return [...document.querySelectorAll('.toast, [role=status], [role=alert]')].some((el) => el.textContent.includes(${JSON.stringify(text)}))`;
const draftsNow = "Object.keys(localStorage).filter((key) => key.startsWith('draft:')).map((key) => JSON.parse(localStorage.getItem(key)))";

async function openPrivacy(driver) {
  await driver.waitFor(click("[data-ribbon-tab=check]"), [], 30000);
  await driver.waitFor(click("[data-act=pvBtn]"));
  await driver.waitFor(shown("[data-pv=summary]"), [], 60000);
}

// Sets a React-controlled input by its name.
const typeInto = (driver, name, value) =>
  driver.exec(
    `const input = document.querySelector('input[name=' + arguments[0] + ']');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
     input.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    [name, value],
  );

test("the report lists what the file passes on; cleaning it and saving leaves pdfinfo and pdfdetach nothing", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = path.join(fs.mkdtempSync(path.join(env.HOME, "pv-")), "plan.pdf");
  writeRevealing(file);
  assert.match(run("pdfinfo", [file]).out, /Author:\s+Anne Example/);
  assert.match(run("pdfdetach", ["-list", file]).out, /1 embedded files/);

  await withWindow(app, env, [file], async (driver) => {
    await openPrivacy(driver);
    const sections = await driver.exec("return [...document.querySelectorAll('[data-pv-section]')].map((el) => el.dataset.pvSection)");
    for (const wanted of ["hidden", "metadata", "actions", "attachments"]) assert.ok(sections.includes(wanted), `${wanted} in ${sections}`);
    const text = await driver.exec("return document.querySelector('.privacy-dialog').textContent");
    assert.match(text, /Anne Example/);
    assert.match(text, /note\.txt/);
    assert.match(text, /Hidden secret/);
    // Metadata and actions start ticked, the attachment does not: tick it.
    const ticked = () => driver.exec("return [...document.querySelectorAll('[data-pv-code]')].filter((box) => box.checked).map((box) => box.dataset.pvCode)");
    assert.deepEqual((await ticked()).sort(), ["actions", "metadata"]);
    await driver.exec(click("[data-pv-code=attachments]"));
    assert.deepEqual((await ticked()).sort(), ["actions", "attachments", "metadata"]);

    await driver.exec(click("[data-pv=clean]"));
    await driver.waitFor(toastHas("File cleaned and rewritten"), [], 60000);
    await driver.waitFor("return document.querySelector('.tab-row .unsaved-dot') !== null");
    await driver.waitFor(click("[data-act=saveFile]"));
    await driver.waitFor("return document.querySelector('.tab-row .unsaved-dot') === null", [], 60000);
    // Saved, the file has nothing left that cleaning takes away, its
    // identifier included: cleaning made it from the content.
    await openPrivacy(driver);
    const offered = await driver.exec("return [...document.querySelectorAll('[data-pv-code]')].map((box) => box.dataset.pvCode)");
    assert.deepEqual(offered, []);
  });

  const info = run("pdfinfo", [file]);
  assert.ok(info.ok, info.out);
  assert.doesNotMatch(info.out, /Anne Example|Secret Writer/);
  assert.equal(run("pdfinfo", ["-meta", file]).out.trim(), "");
  assert.match(run("pdfdetach", ["-list", file]).out, /0 embedded files/);
  const objects = run("qpdf", ["--qdf", "--object-streams=disable", file, "-"]).out;
  assert.doesNotMatch(objects, /JavaScript|OpenAction/);
  assert.match(run("pdftotext", [file, "-"]).out, /Visible line/);
});

test("hidden text becomes pending redaction zones in the edit tab", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = path.join(fs.mkdtempSync(path.join(env.HOME, "pv-")), "plan.pdf");
  writeRevealing(file);
  await withWindow(app, env, [file], async (driver) => {
    await openPrivacy(driver);
    const entries = await driver.exec("return [...document.querySelectorAll('[data-pv-hit]')].map((box) => [box.checked, box.closest('label').textContent])");
    const index = entries.findIndex(([, label]) => label.includes("Hidden secret"));
    assert.ok(index >= 0, JSON.stringify(entries));
    if (!entries[index][0]) await driver.exec(click(`[data-pv-hit="${index}"]`));
    await driver.exec(click("[data-pv=redact]"));
    await driver.waitFor(toastHas("marked for redaction"));
    assert.equal(await driver.exec("return document.querySelector('.privacy-dialog') === null"), true);
    assert.equal(await driver.exec("return document.querySelector('[data-ribbon-tab=edit]').getAttribute('aria-selected')"), "true");
    assert.equal(await driver.exec("return document.querySelector('[data-act=rd]').getAttribute('aria-pressed')"), "true");
    // The zone covers the hidden line (PDF y 600 is 192 points from the top), one point wider on each side.
    const drafts = await driver.waitFor(`const d = ${draftsNow}; return d.length === 1 && d[0].e.anns.length > 0 ? d : null`);
    const zones = drafts[0].e.anns.filter((ann) => ann.k === "rd");
    assert.equal(zones.length, 1, JSON.stringify(drafts[0].e.anns));
    const zone = zones[0];
    assert.equal(zone.page, 0);
    assert.ok(zone.x < 72 && zone.x > 60, JSON.stringify(zone));
    assert.ok(zone.y < 192 && zone.y + zone.h > 185, JSON.stringify(zone));
  });
});

test("a protected copy opens only with its password, takes a pending annotation that its protection's removal keeps, and is saved", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const dir = fs.mkdtempSync(path.join(env.HOME, "pv-"));
  const file = path.join(dir, "plan.pdf");
  const copy = path.join(dir, "locked.pdf");
  writeRevealing(file);
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(click("[data-ribbon-tab=doc]"), [], 30000);
    await driver.waitFor(click("[data-act=protect]"));
    await driver.waitFor(shown(".protect-dialog"));
    await typeInto(driver, "pwNew", "Sesame-2024-ok");
    await typeInto(driver, "pwAgain", "Sesame-2024");
    await driver.waitFor(shown("[data-pw=mismatch]"));
    assert.equal(await driver.exec("return document.querySelector('[data-pw=save]').disabled"), true);
    await typeInto(driver, "pwAgain", "Sesame-2024-ok");
    assert.equal(await driver.exec("return document.querySelector('[data-pw=strength]').textContent"), "Strong.");
    const before = windowsNow();
    await driver.exec(click("[data-pw=save]"));
    await answerFileDialog(before, copy);
    await driver.waitFor(toastHas("Password-protected copy saved."), [], 60000);

    // AES-256 with the password; without it neither tool reads the file.
    assert.match(run("qpdf", ["--show-encryption", "--password=Sesame-2024-ok", copy]).out, /AESv3/);
    assert.equal(run("pdfinfo", [copy]).ok, false);
    assert.equal(run("qpdf", ["--check", copy]).ok, false);

    // Opened again in the window: the password is asked for.
    const second = spawn(app, [copy], { env, stdio: "ignore" });
    await new Promise((resolve) => second.on("exit", resolve));
    await driver.waitFor(shown(".password-dialog"), [], 30000);
    await driver.fill(".password-dialog input[type=password]", "Sesame-2024-ok");
    await driver.exec("document.querySelector('.password-dialog button[type=submit]').click(); return true;");
    await driver.waitFor("return document.querySelector('.password-dialog') === null && document.querySelector('[data-doc=\"2\"]') !== null", [], 30000);

    // Before the first change, the window says how changes to it are kept.
    const view = "[data-doc='2']";
    await driver.waitFor(click(`${view} [data-ribbon-tab=annotate]`), [], 30000);
    await driver.waitFor(shown(`${view} [data-locked-bar]`));
    assert.equal(
      await driver.exec(`return document.querySelector("${view} [data-locked-bar] span").textContent`),
      "This document is password-protected: changes to it can be saved once its protection is removed. Until then they stay in the window.",
    );
    // A rectangle drawn with the real pointer is pending.
    await driver.waitFor(click(`${view} [data-act=sh]`));
    await driver.waitFor(`const img = document.querySelector('#d2p0 img.page-img'); return !!img && img.complete && img.naturalWidth > 0`, [], 30000);
    const [[x0, y0], [x1, y1]] = await driver.exec("const r = document.querySelector('#d2p0').getBoundingClientRect(); const k = r.width / 612; return [[r.left + 100 * k, r.top + 300 * k], [r.left + 220 * k, r.top + 380 * k]];");
    await driver.mouse([["move", x0, y0], ["down"], ["move", (x0 + x1) / 2, (y0 + y1) / 2, 150], ["move", x1, y1, 150], ["up"]]);
    const pending = "return document.querySelectorAll('#d2p0 .ann-sh rect').length";
    await driver.waitFor(`${pending} === 1`);
    // Save and Save a copy both refuse and say what to do, the copy before
    // asking where; the rectangle stays.
    const refusal = "This document is password-protected: remove its protection first (Document tab, “Remove protection”). Your pending changes are kept and can then be saved.";
    const dismiss = "for (const b of document.querySelectorAll('.toast [aria-label=Close]')) b.click(); return true;";
    for (const act of ["saveFile", "saveCopy"]) {
      const dialogs = windowsNow();
      await driver.waitFor(click(`${view} [data-act=${act}]`));
      await driver.waitFor(toastHas(refusal), [], 30000);
      assert.deepEqual([...windowsNow()].filter((id) => !dialogs.has(id)), [], act);
      assert.equal(await driver.exec(pending), 1, act);
      await driver.exec(dismiss);
    }

    // Its doc tab removes the protection: the rectangle stays pending. Undone
    // with the real keys, the document is protected again and the rectangle
    // still pending; redone likewise.
    await driver.waitFor(click(`${view} [data-ribbon-tab=doc]`));
    await driver.waitFor(click(`${view} [data-act=unprotect]`));
    await driver.waitFor(toastHas("Protection removed."), [], 60000);
    await driver.waitFor(`return document.querySelector("${view} [data-act=protect]") !== null && ${pending.slice(7)} === 1`, [], 30000);
    assert.equal(await driver.exec(`return document.querySelector("${view} [data-locked-bar]")`), null);
    await driver.exec(dismiss);
    await driver.keys("Control", "z");
    await driver.waitFor(toastHas("Undone."), [], 60000);
    await driver.waitFor(`return document.querySelector("${view} [data-act=unprotect]") !== null && ${pending.slice(7)} === 1`, [], 30000);
    await driver.keys("Control", "y");
    await driver.waitFor(`return document.querySelector("${view} [data-act=protect]") !== null && ${pending.slice(7)} === 1`, [], 60000);
    await driver.waitFor(click(`${view} [data-act=saveFile]`));
    await driver.waitFor(toastHas("Saved."), [], 60000);
  });
  // Saved, the file needs no password and holds the rectangle.
  const check = run("qpdf", ["--check", copy]);
  assert.ok(check.ok, check.out);
  assert.match(run("qpdf", ["--show-encryption", copy]).out, /File is not encrypted/);
  const objects = Object.values(JSON.parse(run("qpdf", ["--json", "--json-key=qpdf", copy]).out).qpdf[1]);
  assert.equal(objects.filter((object) => object?.value?.["/Subtype"] === "/Square").length, 1);
});

test("an earlier version kept in the file is listed and saved as it was", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const dir = fs.mkdtempSync(path.join(env.HOME, "pv-"));
  const file = path.join(dir, "plan.pdf");
  const earlier = path.join(dir, "earlier.pdf");
  writeRevealing(file);
  // An incremental update that gives the document a new title.
  const base = fs.readFileSync(file, "latin1");
  const baseXref = Number(/startxref\n(\d+)/.exec(base)[1]);
  const object = `13 0 obj\n<< /Title (Second) >>\nendobj\n`;
  const xref = base.length + object.length;
  const update = `${object}xref\n13 1\n${String(base.length).padStart(10, "0")} 00000 n \ntrailer\n<< /Size 14 /Root 1 0 R /Info 13 0 R /Prev ${baseXref} >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, base + update, "latin1");
  assert.match(run("pdfinfo", [file]).out, /Title:\s+Second/);

  await withWindow(app, env, [file], async (driver) => {
    await openPrivacy(driver);
    const buttons = await driver.exec("return [...document.querySelectorAll('[data-pv-version]')].map((b) => b.textContent)");
    assert.equal(buttons.length, 1, JSON.stringify(buttons));
    assert.match(buttons[0], /^Save version 1… \(\d+ KB\)$/);
    const before = windowsNow();
    await driver.exec(click("[data-pv-version='0']"));
    await answerFileDialog(before, earlier);
    await driver.waitFor(toastHas("“earlier.pdf” created."), [], 30000);
    // The dialog stays open.
    assert.equal(await driver.exec(shown(".privacy-dialog")), true);
  });
  // The first revision's bytes, up to its end of file marker.
  const written = fs.readFileSync(earlier, "latin1");
  assert.ok(base.startsWith(written) && written.trimEnd() === base.trimEnd(), `${written.length} of ${base.length} bytes`);
  assert.match(run("pdfinfo", [earlier]).out, /Title:\s+Plan/);
});

test("a hidden comment and the source document an office suite kept are listed, ticked and cleaned away", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = path.join(fs.mkdtempSync(path.join(env.HOME, "pv-")), "letter.pdf");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
    stream("", "BT /F1 14 Tf 72 700 Td (Visible line) Tj ET"),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Annot /Subtype /Text /F 2 /Rect [72 600 92 620] /Contents (Reviewer: do not send) >>",
    stream("", "mimetypeapplication/vnd.oasis.opendocument.text draft by Anne Example"),
  ];
  fs.writeFileSync(file, pdfText(objects, "/AdditionalStreams [/application#2Fvnd.oasis.opendocument.text 7 0 R]"), "latin1");

  await withWindow(app, env, [file], async (driver) => {
    await openPrivacy(driver);
    const text = await driver.exec("return document.querySelector('.privacy-dialog').textContent");
    assert.match(text, /Hidden comments \(1\)/);
    assert.match(text, /Reviewer: do not send/);
    assert.match(text, /Editable source document/);
    const ticked = await driver.exec("return [...document.querySelectorAll('[data-pv-code]')].filter((box) => box.checked).map((box) => box.dataset.pvCode)");
    assert.deepEqual(ticked, ["source", "notes"]);
    await driver.exec(click("[data-pv=clean]"));
    await driver.waitFor(toastHas("File cleaned and rewritten"), [], 60000);
    await driver.waitFor(click("[data-act=saveFile]"));
    await driver.waitFor("return document.querySelector('.tab-row .unsaved-dot') === null", [], 60000);
  });
  const written = run("qpdf", ["--qdf", "--object-streams=disable", file, "-"]).out;
  assert.doesNotMatch(written, /Reviewer|opendocument|Anne Example/);
  assert.match(run("pdftotext", [file, "-"]).out, /Visible line/);
});
