// The checks in the real window, sharing one window: personal data found on
// an invoice and turned into pending redaction zones, its deadline saved as
// a calendar file through the save dialog, an address placed in the window
// of an envelope, the ready-to-send checklist, and two versions compared
// word by word with the difference marked on both sides, the home screen's
// recent list read again after the comparison; then a contract
// checked in English and French: its date, totals, addresses, deadlines and
// envelope window read right, each dialog whole in a 1200 x 800 window; its
// search counted by hits, search and redact undone by the keys, the page
// menu's snapshot, and a page rotation undone and redone; last a Swiss letter
// from another producer: its envelope window, an address placed over the
// printed one, and a QR bill that would have covered the letter's end; and a
// letter with its address indented, the placed address saved over it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Driver, pdfText, sandboxEnv, setQrField, windowPid } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");
const dialogKeys = process.env.KAVRO_DIALOG_KEYS;
const source = process.env.KAVRO_SOURCE_DIR ?? path.resolve(import.meta.dirname, "../..");

// Two A4 pages of 12-point Helvetica lines; `last` ends the second page.
function writeInvoice(file, last) {
  const page = (lines) => {
    const body = lines.map((line, i) => `BT /F1 12 Tf 72 ${760 - i * 20} Td (${line}) Tj ET`).join("\n");
    return `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
  };
  const resources = "/Resources << /Font << /F1 4 0 R >> >>";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ${resources} /Contents 5 0 R >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    page(["Facture du 15.01.2025", "IBAN CH93 0076 2011 6238 5295 7", "Montant payable jusqu'au 14.02.2025", "Merci de votre confiance."]),
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ${resources} /Contents 7 0 R >>`,
    page(["The second page says", last]),
  ];
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

// The sample contract of the checks' unit tests as an A4 page of 10-point
// Helvetica; amounts end at their right edge (Helvetica's widths of digits,
// points and apostrophes).
function writeContract(file) {
  const contract = JSON.parse(fs.readFileSync(path.join(source, "frontend/src/checks/sampleContract.json"), "utf8"));
  const pt = (mm) => (mm * 72) / 25.4;
  const width = (text) => [...text].reduce((w, c) => w + ({ "'": 191, ".": 278 }[c] ?? 556), 0) / 100;
  const show = (x, top, text) => `BT /F1 10 Tf ${x.toFixed(2)} ${(842 - pt(top) - 8).toFixed(2)} Td (${text}) Tj ET`;
  const body = contract.lines.map(([x, top, text, right, amount]) => [show(pt(x), top, text), ...(amount ? [show(pt(right) - width(amount), top, amount)] : [])].join("\n")).join("\n");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${body.length} >>\nstream\n${body}\nendstream`,
  ];
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

// Answers the next file dialog with `text` typed in, as a user would.
// `entry` is "--select-all" (save dialog) or "--location" (open dialog).
function answerDialog(text, entry) {
  const child = spawn(dialogKeys, [entry, text], { stdio: ["ignore", "ignore", "inherit"] });
  return new Promise((resolve) => child.on("exit", (code) => resolve(code)));
}

const act = (id) => `const b = document.querySelector('[data-act=${id}]'); if (!b || b.disabled) return false; b.click(); return true;`;
const tab = (id) => `document.querySelector('[data-ribbon-tab=${id}]').click(); return true;`;
const click = (selector) => `const b = document.querySelector(${JSON.stringify(selector)}); if (!b || b.disabled) return false; b.click(); return true;`;
const count = (selector) => `return document.querySelectorAll(${JSON.stringify(selector)}).length`;
const toast = (code) => `return document.querySelector('.toast[data-code=${code}]')?.textContent ?? null`;
// A real click at the centre of the shown element `selector` names (the
// views of other tabs stay in the page, hidden).
async function press(driver, selector) {
  const at = await driver.waitFor(
    "const e = [...document.querySelectorAll(arguments[0])].find((el) => el.getClientRects().length > 0 && !el.disabled); if (!e) return null; e.scrollIntoView({ block: 'nearest' }); const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
    [selector],
  );
  await driver.mouse([["move", at[0], at[1]], ["down"], ["up"]]);
}
// The page menu opened by a real click of the secondary button on the shown part of the page.
async function pageMenu(driver, selector) {
  const [x, y] = await driver.exec(
    "const r = document.querySelector(arguments[0]).getBoundingClientRect(); const v = document.querySelector(arguments[0]).closest('.main-view').getBoundingClientRect(); return [r.left + r.width / 2, Math.max(r.top, v.top) + 40];",
    [selector],
  );
  await driver.cmd("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y) }, { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 }] }],
  });
  await driver.waitFor("return document.querySelector('.context-menu') !== null");
}

// Keys typed into whatever has the focus, as a user types them.
async function typeHere(driver, text) {
  const active = await driver.cmd("GET", "/element/active");
  await driver.cmd("POST", `/element/${Object.values(active)[0]}/value`, { text });
}
const texts = (selector) => `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`;
// What of the open dialog is cut: a scroll bar across it, or a button, field
// or box outside the window or outside the dialog's visible area.
const dialogCut = `
  const d = document.querySelector('.overlay .dialog');
  const box = d.getBoundingClientRect();
  const out = [];
  if (d.scrollWidth > d.clientWidth + 1) out.push('scrolls sideways');
  for (const el of d.querySelectorAll('button, fieldset, textarea, input, select')) {
    const r = el.getBoundingClientRect();
    if (r.width === 0) continue;
    if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5 || r.bottom > innerHeight || r.right > innerWidth) out.push(el.textContent.trim() || el.tagName);
  }
  return out;`;

// Lines typed on the X server's keyboard into the window, as a user types
// them, Return between them.
function typeOnKeyboard(driver, lines) {
  const window = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(windowPid(driver, app))], { encoding: "utf8" }).trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", window]);
  lines.forEach((line, i) => {
    if (i > 0) execFileSync("xdotool", ["key", "Return"]);
    execFileSync("xdotool", ["type", "--delay", "20", line]);
  });
}

// A stored letter handed over by a second start, shown on page 1 of its tab:
// its path, its document's id and the selector of its first page.
async function openLetter(driver, env, dir, name) {
  const letter = path.join(dir, name);
  fs.copyFileSync(path.join(source, "tests/e2e/fixtures", name), letter);
  spawn(app, [letter], { env, stdio: "ignore" });
  await driver.waitFor(`return document.querySelector('.tab[aria-selected=true] .tab-name')?.textContent === '${name}'`, [], 30000);
  const doc = await driver.waitFor("const p = [...document.querySelectorAll('.main-view:not(.partner) .page')].find((e) => e.offsetParent !== null); return p && Number(p.id.match(/^d(\\d+)p/)[1])");
  const page = `#d${doc}p0`;
  await driver.waitFor(`const img = document.querySelector('${page} img.page-img'); return !!img && img.complete && img.naturalWidth > 0`, [], 30000);
  return { letter, doc, page };
}

// Lines typed with real keys into the open envelope dialog and placed: the
// address and its white box on `page`.
async function placeAddress(driver, page, typed) {
  await press(driver, ".envelope-dialog textarea");
  typeOnKeyboard(driver, typed);
  await driver.waitFor(`return document.querySelector('.envelope-dialog textarea').value === ${JSON.stringify(typed.join("\n"))}`);
  await press(driver, ".envelope-dialog .field button");
  await driver.waitFor(`return document.querySelector('.envelope-dialog') === null && document.querySelectorAll('${page} .ann-tx').length === 1 && document.querySelectorAll('${page} .ann-sh').length === 1`);
}

// A Swiss letter exported by LibreOffice 7.4 from fixtures/swiss-letter.fodt
// (`soffice --headless --convert-to pdf swiss-letter.fodt`): the address on
// the right a little too high for the window, the date line under it, the
// thanks, closing and signature in the bottom 105 mm. The envelope check
// leaves the date line out of the address; an address placed in the window
// covers the printed one, one undo takes both back, and the check reads the
// placement. A QR bill at the bottom of page 1 would cover the letter's end:
// the window says so and adds it on a new page instead; the reference's digit
// groups are no phone number, and the checklist says it read the unsaved page.
async function swissLetter(driver, env, dir) {
  const { doc, page } = await openLetter(driver, env, dir, "swiss-letter.pdf");
  await press(driver, "[data-ribbon-tab=check]");
  const address = ["Madame", "Claire Dubois", "Avenue de la Gare 10", "1003 Lausanne"];
  const envelope = async (status) => {
    await press(driver, "[data-act=evBtn]");
    await driver.waitFor(`return document.querySelector('.envelope-dialog [data-status]')?.dataset.status === '${status}'`, [], 20000);
    return driver.exec(texts(".envelope-lines > div"));
  };
  const closeEnvelope = async () => {
    await press(driver, ".envelope-dialog [data-cancel]");
    await driver.waitFor("return document.querySelector('.envelope-dialog') === null");
  };
  assert.deepEqual(await envelope("partial"), address);
  assert.equal(await driver.exec("return document.querySelector('.envelope-dialog [data-covers]').dataset.covers"), "yes");
  const typed = ["Famille Rochat", "Chemin des Vignes 4", "1095 Lutry"];
  await placeAddress(driver, page, typed);
  assert.deepEqual(await envelope("ok"), typed);
  await closeEnvelope();
  // One undo takes the address and its white box back; redo brings both.
  await driver.keys("Control", "z");
  await driver.waitFor(`return document.querySelectorAll('${page} .ann-tx, ${page} .ann-sh').length === 0`);
  assert.deepEqual(await envelope("partial"), address);
  await closeEnvelope();
  await driver.keys("Control", "y");
  await driver.waitFor(`return document.querySelectorAll('${page} .ann-tx, ${page} .ann-sh').length === 2`);

  // The bill at the bottom of page 1: refused, then added on a new page from the message.
  await press(driver, "[data-act=qrBill]");
  await driver.waitFor("return document.querySelector('[data-qr=iban]') !== null", [], 60000);
  for (const [name, value] of [
    ["iban", "CH44 3199 9123 0008 8901 2"],
    ["creditor.name", "Atelier Mercier Sarl"],
    ["creditor.street", "Rue Centrale"],
    ["creditor.number", "8"],
    ["creditor.postcode", "1005"],
    ["creditor.town", "Lausanne"],
    ["amount", "2480.00"],
    ["ref_type", "QRR"],
    ["place", "bottom"],
  ])
    assert.ok(await setQrField(driver, name, value), name);
  await driver.waitFor("return document.querySelector('[data-qr=reference]') !== null");
  assert.ok(await setQrField(driver, "reference", "21 00000 00003 13947 14300 09017"));
  await driver.waitFor("const b = document.querySelector('[data-qr=add]'); return b !== null && !b.disabled");
  await press(driver, "[data-qr=add]");
  await driver.waitFor("return document.querySelector('.toast[data-code=unsupported] .toast-action') !== null", [], 60000);
  assert.equal(await driver.exec(`return document.querySelectorAll('.main-view:not(.partner) .page[id^=d${doc}p]').length`), 1);
  await press(driver, ".toast[data-code=unsupported] .toast-action");
  await driver.waitFor(`return document.querySelectorAll('.main-view:not(.partner) .page[id^=d${doc}p]').length === 2`, [], 60000);
  // The placed address, now in the document, still counts.
  assert.deepEqual(await envelope("ok"), typed);
  await closeEnvelope();

  // The payment part's reference is no phone number; the QR-IBAN is listed.
  await press(driver, "[data-ribbon-tab=edit]");
  await press(driver, "[data-act=rd]");
  await press(driver, "[data-act=piiBtn]");
  await driver.waitFor(count(".pii-dialog .pii-list li") + " > 0", [], 20000);
  const kinds = await driver.exec("return [...document.querySelectorAll('.pii-dialog .pii-list li')].map((li) => li.dataset.kind + ' ' + li.querySelector('.check-value').textContent)");
  assert.ok(kinds.includes("iban CH44 3199 9123 0008 8901 2"), kinds.join("; "));
  assert.equal(kinds.filter((k) => k.startsWith("phone")).length, 0, kinds.join("; "));
  await press(driver, ".pii-dialog [data-cancel]");

  // The checklist says it read the document with its unsaved payment part.
  await press(driver, "[data-ribbon-tab=check]");
  await press(driver, "[data-act=rdyBtn]");
  await driver.waitFor("return document.querySelector('.ready-dialog .check-list') !== null", [], 20000);
  assert.match((await driver.exec(texts(".ready-dialog .check-list li")))[0], /modifications non enregistrées comprises/);
  await press(driver, ".ready-dialog [data-cancel]");
}

// The darkest grey level in each box (x0, y0, x1, y1 in points from the top
// left) of page 1 of a file, as mutool draws it at 72 dpi.
function darkestIn(file, boxes) {
  const out = `${file}.pgm`;
  execFileSync("mutool", ["draw", "-q", "-r", "72", "-c", "gray", "-o", out, file, "1"]);
  const data = fs.readFileSync(out);
  const [, width, height] = data.toString("latin1", 0, 40).split(/\s+/).map(Number);
  const start = data.length - width * height;
  return boxes.map(([x0, y0, x1, y1]) => {
    let darkest = 255;
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) darkest = Math.min(darkest, data[start + y * width + x]);
    return darkest;
  });
}

// A letter exported by LibreOffice 7.4 from fixtures/indented-letter.fodt
// (`soffice --headless --convert-to pdf indented-letter.fodt`): under the
// letterhead the sender's line runs across the page through the window's
// outer zone, and the address, indented 9 cm, lies under the window's left
// edge. The address placed in the window is saved over a white box on the
// whole printed address: the sender's line still prints, no edge of the old
// address shows beside the new one.
async function indentedLetter(driver, env, dir) {
  const { letter, page } = await openLetter(driver, env, dir, "indented-letter.pdf");
  await press(driver, "[data-ribbon-tab=check]");
  await press(driver, "[data-act=evBtn]");
  await driver.waitFor("return document.querySelector('.envelope-dialog [data-status]')?.dataset.status === 'outside'", [], 20000);
  assert.equal(await driver.exec("return document.querySelector('.envelope-dialog [data-covers]').dataset.covers"), "yes");
  await placeAddress(driver, page, ["Famille Rochat", "Chemin des Vignes 4", "1095 Lutry"]);
  await press(driver, "[data-act=saveFile]");
  await driver.waitFor("return document.querySelector('.toast[data-code=saved]') !== null", [], 60000);
  // In points: the sender's line (y 91-100), the printed address's left edge
  // left of where the new one starts (x 326-340, y 127-180), the new address.
  const [sender, edge, placed] = darkestIn(letter, [
    [71, 91, 300, 100],
    [326, 127, 338, 180],
    [345, 140, 420, 175],
  ]);
  assert.ok(sender < 128, `the sender's line is covered: ${sender}`);
  assert.ok(edge > 240, `the printed address shows beside the new one: ${edge}`);
  assert.ok(placed < 128, `the placed address is not drawn: ${placed}`);
}

test("personal data becomes redaction zones, deadlines a calendar file, an address is placed, the checklist reviews, two versions are compared", { skip: !dialogKeys && "no dialog typist" }, async () => {
  // A folder name the dialog typist can type (lower-case ASCII).
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavrochecks"));
  fs.chmodSync(dir, 0o755);
  const first = path.join(dir, "facture.pdf");
  const second = path.join(dir, "facture2.pdf");
  writeInvoice(first, "hello world and more");
  writeInvoice(second, "goodbye world and more");
  const env = sandboxEnv("en_GB.UTF-8");
  const driver = await Driver.start(env);
  try {
    await driver.open(app, [first]);
    await driver.waitFor("const img = document.querySelector('#d1p0 img.page-img'); return !!img && img.complete && img.naturalWidth > 0", [], 30000);

    // Personal data: the IBAN only (the dates are hidden at first), kept as one zone.
    await driver.exec(tab("edit"));
    await driver.waitFor(act("rd"));
    await driver.waitFor(act("piiBtn"));
    await driver.waitFor(count(".pii-dialog .pii-list li") + " === 1", [], 20000);
    assert.match(await driver.exec("return document.querySelector('.pii-dialog .pii-list').textContent"), /CH93 0076 2011 6238 5295 7/);
    assert.match(await driver.exec("return document.querySelector('.pii-dialog .dialog-buttons .primary').textContent"), /\(1\)/);
    assert.ok(await driver.exec(click(".pii-dialog .dialog-buttons .primary")));
    assert.match(await driver.waitFor(toast("info")), /^1 area/);
    await driver.waitFor(count("#d1p0 .ann-rd") + " === 1");
    const zone = await driver.exec("const r = document.querySelector('#d1p0 .ann-rd'); return [r.x.baseVal.value, r.y.baseVal.value, r.width.baseVal.value, r.height.baseVal.value]");
    // The second line's baseline lies 102 pt below the top; the IBAN starts after "IBAN ".
    assert.ok(zone[0] > 95 && zone[0] < 115 && zone[1] > 80 && zone[1] < 100 && zone[2] > 150, JSON.stringify(zone));
    await driver.waitFor("return document.querySelector('[data-act=saveFile]').disabled === false");

    // Deadlines: one, written to the file the user types into the save dialog.
    await driver.exec(tab("check"));
    await driver.waitFor(act("dlBtn"));
    await driver.waitFor(count(".deadlines-dialog li[data-date='2025-02-14']") + " === 1", [], 20000);
    const target = path.join(dir, "rappels.ics");
    const typed = answerDialog(target, "--select-all");
    assert.ok(await driver.exec(click(".deadlines-dialog .dialog-buttons .primary")));
    assert.equal(await typed, 0);
    await driver.waitFor("return document.querySelector('.deadlines-dialog') === null", [], 20000);
    const ics = fs.readFileSync(target, "utf8");
    assert.ok(ics.startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") && ics.endsWith("END:VCALENDAR\r\n"), ics);
    assert.equal(ics.replace(/\r\n/g, "").includes("\n"), false);
    for (const line of ics.split("\r\n")) assert.ok(Buffer.byteLength(line) <= 75, line);
    const unfolded = ics.replace(/\r\n /g, "");
    assert.match(unfolded, /\r\nDTSTART;VALUE=DATE:20250214\r\nDTEND;VALUE=DATE:20250215\r\n/);
    assert.match(unfolded, /\r\nSUMMARY:facture — Montant payable jusqu'au 14\.02\.2025\r\n/);
    assert.match(unfolded, /\r\nDESCRIPTION:Montant payable jusqu'au 14\.02\.2025\\nPage 1 · facture\.pdf\r\n/);
    assert.match(unfolded, /\r\nTRIGGER:-P2DT15H\r\n/);
    assert.deepEqual(fs.readdirSync(dir).sort(), ["facture.pdf", "facture2.pdf", "rappels.ics"]);

    // Window envelope: nothing lies in the window on the right; a typed address is placed there on white.
    await driver.waitFor(act("evBtn"));
    await driver.waitFor("return document.querySelector('.envelope-dialog [data-status]')?.dataset.status === 'empty'", [], 20000);
    await driver.exec(`
      const area = document.querySelector('.envelope-dialog textarea');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'Madame\\nZoe Muster\\nRue du Lac 12\\n1003 Lausanne');
      area.dispatchEvent(new Event('input', { bubbles: true }));
      return true;`);
    assert.ok(await driver.waitFor(click(".envelope-dialog .field button")));
    await driver.waitFor(count("#d1p0 .ann-tx") + " === 1");
    assert.equal(await driver.exec("return document.querySelector('.envelope-dialog')"), null);

    // Ready to send: the unsaved edits and the IBAN are pointed out, the privacy report finds nothing hidden;
    // the personal-data review opens from there.
    await driver.waitFor(act("rdyBtn"));
    await driver.waitFor("return document.querySelector('.ready-dialog .check-list') !== null", [], 20000);
    const levels = await driver.exec("return [...document.querySelectorAll('.ready-dialog .check-list li')].map((li) => li.dataset.level + ':' + (li.querySelector('button')?.dataset.open ?? ''))");
    assert.deepEqual(levels, ["warn:", "ok:", "warn:pii", "ok:", "info:protect"]);
    assert.ok(await driver.exec(click(".ready-dialog [data-open=pii]")));
    await driver.waitFor(count(".pii-dialog .pii-list li") + " === 1", [], 20000);
    assert.ok(await driver.exec(click(".pii-dialog [data-cancel]")));
    await driver.waitFor("return document.querySelector('.pii-dialog') === null");

    // Compare, three times over: the second version is chosen in the open dialog; one word differs on
    // page 2. Every time the result shows, however soon the partner's view comes after it.
    await driver.exec(tab("read"));
    for (let attempt = 0; attempt < 3; attempt++) {
      const opened = answerDialog(second, "--location");
      await driver.waitFor(act("cmpBtn"));
      assert.equal(await opened, 0);
      await driver.waitFor("return document.querySelector('.compare-panel') !== null", [], 30000);
      assert.match(await driver.exec("return document.querySelector('.compare-panel header').textContent"), /^1 difference/);
      assert.match(await driver.exec("return document.querySelector('.compare-panel li').textContent"), /Page 2.*hello.*→.*goodbye/);
      const partnerId = await driver.exec("return Number(document.querySelector('.main-view.partner .page').id.match(/^d(\\d+)p/)[1])");
      assert.ok(await driver.exec(click("[data-cmp=next]")));
      await driver.waitFor(count("#d1p1 .page-marks rect.mark-del") + " === 1", [], 20000);
      await driver.waitFor(count(`#d${partnerId}p1 .page-marks rect.mark-add`) + " === 1", [], 20000);
      assert.equal(await driver.exec(count("#d1p0 .page-marks rect")), 0);
      // Closing the differences also closes the side-by-side view.
      assert.ok(await driver.exec(click("[data-cmp=close]")));
      await driver.waitFor(count(".page-marks rect") + " === 0");
      await driver.waitFor("return document.querySelector('.main-view.partner') === null");
    }

    // The recent list was read again when Compare opened the second version: on the home screen the
    // invoice's entry opens the invoice, whose tab comes back, and no other file.
    await press(driver, "[data-rail=home]");
    await driver.waitFor(`return JSON.stringify([...document.querySelectorAll('.recent-name')].map((e) => e.textContent)) === '["facture2.pdf","facture.pdf"]'`);
    const invoiceEntry = "[...document.querySelectorAll('.recent-open')].find((b) => b.querySelector('.recent-name').textContent === 'facture.pdf')";
    await driver.exec(`${invoiceEntry}.dataset.wanted = ''; return true;`);
    await press(driver, ".recent-open[data-wanted]");
    await driver.waitFor("return document.querySelector('.recent-card') === null && document.querySelector('.tab[aria-selected=true] .tab-name')?.textContent === 'facture.pdf'");
    assert.deepEqual(await driver.exec(texts(".tab .tab-name")), ["facture.pdf"]);

    // A contract, handed over by a second start.
    const contract = path.join(dir, "contract.pdf");
    writeContract(contract);
    spawn(app, [contract], { env, stdio: "ignore" });
    await driver.waitFor("return document.querySelector('.tab[aria-selected=true] .tab-name')?.textContent === 'contract.pdf'", [], 30000);
    const doc = await driver.waitFor("const p = [...document.querySelectorAll('.main-view:not(.partner) .page')].find((e) => e.offsetParent !== null); return p && Number(p.id.match(/^d(\\d+)p/)[1])");
    assert.ok(doc > 2, String(doc));
    await driver.waitFor(`const img = document.querySelector('#d${doc}p0 img.page-img'); return !!img && img.complete && img.naturalWidth > 0`, [], 30000);
    await press(driver, "[data-ribbon-tab=check]");
    const inWindow = [1200, 800];
    assert.deepEqual(await driver.exec("return [innerWidth, innerHeight]"), inWindow);

    // Amounts: dated by the letter, not the date of birth; the planted error among right totals.
    await press(driver, "[data-act=amBtn]");
    await driver.waitFor(count(".amounts-dialog .check-list li") + " > 0", [], 20000);
    assert.deepEqual(await driver.exec(texts(".amounts-dialog .check-list li > span")), ["The 3 lines add up to 1’850.00, but the document says 1’580.00."]);
    assert.deepEqual(await driver.exec(dialogCut), []);
    await press(driver, ".amounts-dialog [data-cancel]");

    // Personal data: each address ends with its town line; the clause on jurisdiction is none.
    await press(driver, "[data-ribbon-tab=edit]");
    await press(driver, "[data-act=rd]");
    await press(driver, "[data-act=piiBtn]");
    await driver.waitFor(count(".pii-dialog .pii-list li") + " > 0", [], 20000);
    const addresses = await driver.exec(texts(".pii-dialog .pii-list li[data-kind=address] .check-value"));
    assert.deepEqual(addresses.map((a) => a.replace(/\s+/g, " ")), ["Seefeldstrasse 45, 8008 Zurich", "Rue du Lac 12 1800 Vevey", "Rue du Lac 12, 1800 Vevey"]);
    assert.deepEqual(await driver.exec(dialogCut), []);
    await press(driver, ".pii-dialog [data-cancel]");
    await press(driver, "[data-ribbon-tab=check]");

    // Deadlines: the instalment titled whole, the invoice's 30 days counted from the invoice, each date once.
    await press(driver, "[data-act=dlBtn]");
    await driver.waitFor(count(".deadlines-dialog li[data-date]") + " > 0", [], 20000);
    assert.deepEqual(await driver.exec("return [...document.querySelectorAll('.deadlines-dialog li[data-date]')].map((li) => li.dataset.date + ' ' + li.querySelector('span').textContent)"), [
      "2027-01-31 The first instalment of CHF 3'000.00, including VAT, is due no later than 31.01.2027",
      "2027-02-04 Our invoice of 05.01.2027 is payable within 30 days (30 days after 05.01.2027)",
    ]);
    assert.deepEqual(await driver.exec(dialogCut), []);
    await press(driver, ".deadlines-dialog [data-cancel]");

    // Ready to send: one calculation error, no false VAT error.
    await press(driver, "[data-act=rdyBtn]");
    await driver.waitFor("return document.querySelector('.ready-dialog .check-list') !== null", [], 20000);
    const ready = await driver.exec("return [...document.querySelectorAll('.ready-dialog .check-list li[data-level=error]')].map((li) => li.textContent)");
    assert.deepEqual(ready, ["1 calculation error(s) in the amounts.Review…"]);
    assert.deepEqual(await driver.exec(dialogCut), []);
    await press(driver, ".ready-dialog [data-cancel]");

    // The envelope: the address lies wholly in the window, the date line below it is no part of it;
    // on the left nothing is in the window, and the dialog offers an English sample address.
    const envelope = async (status) => {
      await press(driver, "[data-act=evBtn]");
      await driver.waitFor(`return document.querySelector('.envelope-dialog [data-status]')?.dataset.status === '${status}'`, [], 20000);
    };
    await envelope("ok");
    assert.deepEqual(await driver.exec(texts(".envelope-lines > div")), ["Madame", "Zoé Favre", "Rue du Lac 12", "1800 Vevey"]);
    assert.deepEqual(await driver.exec(dialogCut), []);
    await press(driver, ".envelope-dialog fieldset label:nth-of-type(2) input");
    await driver.waitFor("return document.querySelector('.envelope-dialog [data-status]')?.dataset.status === 'empty'");
    assert.match(await driver.exec("return document.querySelector('.envelope-dialog textarea').placeholder"), /^Ms\n.*\n8001 Zurich$/s);
    assert.deepEqual(await driver.exec(dialogCut), []);
    await press(driver, ".envelope-dialog [data-cancel]");
    await driver.waitFor("return document.querySelector('.envelope-dialog') === null");

    // The search box counts the name's three occurrences on the page, not pages.
    const page = `#d${doc}p0`;
    await press(driver, "[data-ribbon-tab=read]");
    await press(driver, ".search-box input[type=search]");
    await typeHere(driver, "Favre\uE007");
    await driver.waitFor("return [...document.querySelectorAll('.search-count')].find((e) => e.offsetParent !== null)?.textContent === '1 of 3'", [], 20000);
    await press(driver, "[data-act=next]");
    await driver.waitFor("return [...document.querySelectorAll('.search-count')].find((e) => e.offsetParent !== null)?.textContent === '2 of 3'");

    // Search and redact: each place shows the name itself among its words; Ctrl+Z with the caret
    // in the unchanged box takes the zones back and Ctrl+Y brings them; Escape, or a press on the
    // page, hands the keys back to the document.
    const zones = count(`${page} .ann-rd`);
    await press(driver, "[data-ribbon-tab=edit]");
    await press(driver, "[data-act=rd]");
    await press(driver, ".find-redact input[type=search]");
    await typeHere(driver, "Favre\uE007");
    await driver.waitFor(zones + " === 3", [], 20000);
    assert.deepEqual(await driver.exec(texts(".find-redact .redact-places mark")), ["Favre", "Favre", "Favre"]);
    assert.match((await driver.exec(texts(".find-redact .redact-places button")))[2], /Payment to: Zoé Favre, Rue du Lac/);
    await driver.keys("Control", "z");
    await driver.waitFor(zones + " === 0");
    await driver.keys("Control", "y");
    await driver.waitFor(zones + " === 3");
    await driver.keys("Escape");
    assert.equal(await driver.exec("return document.activeElement.tagName"), "BODY");
    await driver.keys("Control", "z");
    await driver.waitFor(zones + " === 0");
    await driver.keys("Control", "y");
    await driver.waitFor(zones + " === 3");
    await press(driver, ".find-redact input[type=search]");
    await typeHere(driver, "x");
    await press(driver, page);
    await driver.keys("Control", "z");
    await driver.waitFor(zones + " === 0");
    // The redaction tool chosen again gives Select back.
    const pressedTool = "return [...document.querySelectorAll('.read-bar button[data-act]:not(.action)[aria-pressed=true]')].find((b) => b.offsetParent !== null)?.dataset.act ?? null";
    assert.equal(await driver.exec(pressedTool), "rd");
    await press(driver, "[data-act=rd]");
    assert.equal(await driver.exec(pressedTool), "sel");

    // The page menu's Snapshot chooses the snapshot tool; its rotation is undone and redone by the keys.
    await press(driver, "[data-ribbon-tab=read]");
    await pageMenu(driver, page);
    await press(driver, ".context-menu [data-menu=snap]");
    assert.equal(await driver.exec(pressedTool), "snap");
    await press(driver, "[data-act=snap]");
    assert.equal(await driver.exec(pressedTool), "sel");
    const landscape = `const r = document.querySelector('${page}').getBoundingClientRect(); return r.width > r.height`;
    await pageMenu(driver, page);
    await press(driver, ".context-menu [data-menu=rotatePage]");
    await driver.waitFor(`${landscape} === true`, [], 30000);
    await driver.keys("Control", "z");
    await driver.waitFor(`${landscape} === false`, [], 30000);
    await driver.waitFor("return [...document.querySelectorAll('[data-act=redo]')].some((b) => b.offsetParent !== null && !b.disabled)");
    await driver.keys("Control", "y");
    await driver.waitFor(`${landscape} === true`, [], 30000);
    await driver.keys("Control", "z");
    await driver.waitFor(`${landscape} === false`, [], 30000);
    await press(driver, "[data-ribbon-tab=check]");

    // In French: the same answers, rates written 8,1 %, and every dialog whole; Fermer is clicked.
    await press(driver, "[data-rail=settings]");
    await driver.waitFor("return document.querySelector('.settings-menu') !== null");
    await press(driver, "[data-lang=fr]");
    await driver.waitFor("return document.documentElement.lang === 'fr'");
    await press(driver, "[data-rail=settings]");
    await driver.waitFor("return document.querySelector('.settings-menu') === null");
    await press(driver, "[data-act=amBtn]");
    await driver.waitFor(count(".amounts-dialog .check-list li") + " > 0", [], 20000);
    await press(driver, ".amounts-dialog > button.link");
    await driver.waitFor(count(".amounts-dialog .check-list li") + " === 6");
    const french = (await driver.exec(texts(".amounts-dialog .check-list li > span"))).join(" ");
    assert.match(french, /TVA 8,1 % sur 1’500.00 : 121.50, correct\./);
    assert.doesNotMatch(french, /8\.1/);
    assert.deepEqual(await driver.exec(dialogCut), []);
    await press(driver, ".amounts-dialog [data-cancel]");
    for (const act of ["dlBtn", "rdyBtn"]) {
      await press(driver, `[data-act=${act}]`);
      await driver.waitFor(count(".overlay .dialog .check-list li") + " > 0", [], 20000);
      assert.equal(await driver.exec("return document.querySelector('.overlay .dialog [data-cancel]').textContent"), "Fermer");
      assert.deepEqual(await driver.exec(dialogCut), [], act);
      await press(driver, ".overlay .dialog [data-cancel]");
      await driver.waitFor("return document.querySelector('.overlay .dialog') === null");
    }
    await envelope("ok");
    await press(driver, ".envelope-dialog fieldset label:nth-of-type(2) input");
    await driver.waitFor("return document.querySelector('.envelope-dialog [data-status]')?.dataset.status === 'empty'");
    assert.match(await driver.exec("return document.querySelector('.envelope-dialog textarea').placeholder"), /^Madame\n/);
    assert.deepEqual(await driver.exec(dialogCut), []);
    assert.equal(await driver.exec("return document.querySelector('.envelope-dialog [data-cancel]').textContent"), "Fermer");
    await press(driver, ".envelope-dialog [data-cancel]");
    await driver.waitFor("return document.querySelector('.envelope-dialog') === null");

    await swissLetter(driver, env, dir);
    await indentedLetter(driver, env, dir);
  } finally {
    await driver.stop();
  }
});
