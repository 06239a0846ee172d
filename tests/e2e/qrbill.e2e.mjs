// Swiss QR bills in the real window: a bill created in the dialog (checked
// while typed), added on a new page, undone and redone with the form kept,
// found again by the dialog's Check tab with its creditor remembered, then
// saved and decoded by zbarimg.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pdfText, sandboxEnv, setQrField, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");

const stream = (data) => `<< /Length ${Buffer.byteLength(data, "latin1")} >>\nstream\n${data}\nendstream`;

function writeInvoice(file) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    stream("BT /F1 14 Tf 72 760 Td (Invoice 42, total CHF 250.00) Tj ET"),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

const click = (selector) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false; el.click(); return true;`;
const shown = (selector) => `return document.querySelector(${JSON.stringify(selector)}) !== null`;
const dialogText = "const d = document.querySelector('.qr-dialog'); return d ? d.textContent : ''";
const dialogHas = (text) => `const d = document.querySelector('.qr-dialog'); return d !== null && d.textContent.includes(${JSON.stringify(text)})`;
const toastHas = (text) => `return [...document.querySelectorAll('.toast, [role=status], [role=alert]')].some((el) => el.textContent.includes(${JSON.stringify(text)}))`;

async function openDialog(driver) {
  await driver.waitFor(click("[data-ribbon-tab=check]"), [], 30000);
  await driver.waitFor(click("[data-act=qrBill]"));
  await driver.waitFor(shown(".qr-dialog"));
}

test("a bill is created, added on a new page, found again and decoded from the saved file", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = path.join(fs.mkdtempSync(path.join(env.HOME, "qr-")), "invoice.pdf");
  writeInvoice(file);

  await withWindow(app, env, [file], async (driver) => {
    await openDialog(driver);
    // Nothing found: the Create tab opens by itself.
    await driver.waitFor(shown("[data-qr=iban]"), [], 60000);
    // In a 1200 x 800 window, with the payer's address and a reference open,
    // the main button is in view without scrolling and no field is cut.
    assert.deepEqual(await driver.exec("return [innerWidth, innerHeight]"), [1200, 800]);
    assert.ok(await driver.exec(click("[data-qr=payer]")));
    await setQrField(driver, "ref_type", "QRR");
    await driver.waitFor(shown("[data-qr=reference]"));
    const fit = await driver.exec(`
      const inside = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
      const dialog = document.querySelector('.qr-dialog').getBoundingClientRect();
      const add = document.querySelector('[data-qr=add]').getBoundingClientRect();
      const body = document.querySelector('.qr-body');
      const area = body.getBoundingClientRect();
      const cut = [...body.querySelectorAll('input, select, fieldset')].filter((el) => !inside(el.getBoundingClientRect(), area)).map((el) => el.dataset.qr ?? el.tagName);
      return { add: inside(add, dialog) && add.bottom <= innerHeight, scrolls: body.scrollHeight > body.clientHeight, cut };`);
    assert.deepEqual(fit, { add: true, scrolls: false, cut: [] });
    assert.ok(await driver.exec(click("[data-qr=payer]")));
    await setQrField(driver, "ref_type", "NON");
    for (const [name, value] of [
      ["iban", "ch93 0076 2011 6238 5295 7"],
      ["creditor.name", "Robert Schneider AG"],
      ["creditor.street", "Rue du Lac"],
      ["creditor.number", "1268"],
      ["creditor.postcode", "2501"],
      ["creditor.town", "Biel"],
      ["amount", "1'250,5"],
    ])
      assert.ok(await setQrField(driver, name, value), name);
    // Checked by the application while typed: a bad amount blocks, a good one is ready.
    await setQrField(driver, "amount", "12.");
    await driver.waitFor(dialogHas("between 0.01 and 999 999 999.99"));
    await driver.waitFor(`const b = document.querySelector('[data-qr=add]'); return b !== null && b.disabled`);
    await setQrField(driver, "amount", "1'250,5");
    await driver.waitFor(dialogHas("Ready: the data meet"));
    await driver.waitFor(click("[data-qr=add]"));
    await driver.waitFor(toastHas("Payment part added"), [], 60000);
    const pages = (n) => `return document.querySelectorAll('.main-view .page').length === ${n}`;
    await driver.waitFor(pages(2), [], 30000);

    // Undone with the keys, the payment part goes; the form still holds what was typed,
    // and redo brings the part back.
    await driver.keys("Control", "z");
    await driver.waitFor(pages(1), [], 30000);
    await openDialog(driver);
    await driver.waitFor(shown("[data-qr=iban]"), [], 60000);
    const kept = await driver.exec("return ['iban', 'creditor.name', 'amount'].map((name) => document.querySelector('[data-qr=\"' + name + '\"]').value)");
    assert.deepEqual(kept, ["CH93 0076 2011 6238 5295 7", "Robert Schneider AG", "1'250,5"]);
    await driver.exec(click("[data-cancel]"));
    await driver.waitFor("return document.querySelector('.qr-dialog') === null");
    await driver.waitFor("return document.querySelector('[data-act=redo]').disabled === false");
    await driver.keys("Control", "Shift", "z");
    await driver.waitFor(pages(2), [], 30000);
    await driver.waitFor("return document.querySelector('[data-act=redo]').disabled === true && document.querySelector('[data-act=undo]').disabled === false");

    // The Check tab finds the new bill on page 2, compliant; the creditor is remembered.
    await openDialog(driver);
    await driver.waitFor(shown("[data-qr-found='1']"), [], 60000);
    const text = await driver.exec(dialogText);
    assert.match(text, /Compliant QR-bill/);
    assert.match(text, /CH93 0076 2011 6238 5295 7/);
    assert.match(text, /CHF 1.250\.50/);
    await driver.exec(click("[data-qr-tab=create]"));
    await driver.waitFor(shown("[data-qr=iban]"));
    assert.equal(await driver.exec("return document.querySelector('[data-qr=\"creditor.name\"]').value"), "Robert Schneider AG");
    await driver.exec(click("[data-cancel]"));

    await driver.waitFor(click("[data-act=saveFile]"), [], 30000);
    await driver.waitFor("return document.querySelector('.tab-row .unsaved-dot') === null", [], 60000);
  });

  const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  assert.match(info, /Pages:\s+2/);
  assert.match(execFileSync("pdftotext", ["-f", "2", "-l", "2", file, "-"], { encoding: "utf8" }), /Payment part/);
  // zbar samples through the centre alignment pattern, which the Swiss cross
  // covers: it reads a copy whose cross operators are blanked out.
  const qdf = path.join(path.dirname(file), "qdf.pdf");
  execFileSync("qpdf", ["--qdf", "--object-streams=disable", file, qdf]);
  const bytes = fs.readFileSync(qdf, "latin1");
  const cross = bytes.indexOf(" 1 g 245.197 174.331");
  assert.ok(cross > 0);
  const crossEnd = bytes.indexOf(" Q", cross);
  fs.writeFileSync(qdf, bytes.slice(0, cross) + " ".repeat(crossEnd - cross) + bytes.slice(crossEnd), "latin1");
  const png = path.join(path.dirname(file), "p2");
  execFileSync("pdftoppm", ["-q", "-r", "200", "-f", "2", "-l", "2", "-singlefile", "-png", qdf, png]);
  const decoded = execFileSync("zbarimg", ["-q", "--raw", "-Sbinary", `${png}.png`], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  const lines = decoded.replace(/\n$/, "").split("\r\n");
  assert.equal(lines[0], "SPC");
  assert.equal(lines[3], "CH9300762011623852957");
  assert.equal(lines[5], "Robert Schneider AG");
  assert.equal(lines[18], "1250.5");
  assert.equal(lines[20], "");
});
