// Saving a document in other forms from the convert tab of the real window,
// in one window: a Word file, an Excel workbook and a PowerPoint presentation
// read back by independent readers, the text as a .txt file and the pages as
// JPEG images in a chosen folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pdfText, sandboxEnv, waitLimit, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");
const summary = path.join(process.env.KAVRO_SOURCE_DIR ?? "", "tests", "frompdf", "office_summary.py");

// Two A4 pages: a heading and a line of text, then a small table of amounts.
function writeReport(file) {
  const page = (lines) => {
    const body = lines.map(([x, y, s, t]) => `BT /F1 ${s} Tf ${x} ${y} Td (${t}) Tj ET`).join("\n");
    return `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
  };
  const resources = "/Resources << /Font << /F1 4 0 R >> >>";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ${resources} /Contents 5 0 R >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    page([[72, 760, 20, "Rapport"], [72, 720, 11, "Premier paragraphe du rapport."]]),
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ${resources} /Contents 7 0 R >>`,
    page([[72, 760, 11, "Poste"], [300, 760, 11, "Montant"], [72, 744, 11, "Loyer"], [300, 744, 11, "1 200,00"], [72, 728, 11, "Charges"], [300, 728, 11, "15 %"]]),
  ];
  fs.writeFileSync(file, pdfText(objects), "latin1");
}

const click = (selector) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false; el.click(); return true;`;
const failure = "const el = document.querySelector('.error-dialog, .toast:not([data-code=info]):not([data-code=saved]):not([data-code=done])'); return el ? el.textContent : null;";

const read = (kind, file) => execFileSync("/usr/bin/python3", [summary, kind, file], { encoding: "utf8" }).split("\n");

test("Word, Excel, PowerPoint, text and images from the convert tab", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-export-"));
  const file = path.join(dir, "rapport.pdf");
  writeReport(file);
  const out = (name) => path.join(dir, name);
  fs.mkdirSync(out("pages"));
  const answers = out("answers.txt");
  fs.writeFileSync(answers, [out("r.docx"), out("r.xlsx"), out("r.pptx"), out("r.txt"), out("pages"), ""].join("\n"));
  await withWindow(app, sandboxEnv("en_GB.UTF-8"), [file, `--dialog-answers=${answers}`], async (driver) => {
    await driver.waitFor("return document.querySelector('[data-ribbon-tab=convert]') !== null", [], 30000);
    assert.ok(await driver.exec(click("[data-ribbon-tab=convert]")));
    // Each button's output is in place once its command has answered.
    const written = { docx: () => fs.existsSync(out("r.docx")), xlsx: () => fs.existsSync(out("r.xlsx")), pptx: () => fs.existsSync(out("r.pptx")), txt: () => fs.existsSync(out("r.txt")), jpg: () => fs.readdirSync(out("pages")).length === 2 };
    for (const id of ["docx", "xlsx", "pptx", "txt", "jpg"]) {
      await driver.waitFor(`const b = document.querySelector('[data-act=${id}]'); return !!b && !b.disabled`, [], 20000);
      assert.ok(await driver.exec(click(`[data-act=${id}]`)), id);
      const end = Date.now() + waitLimit(60000);
      while (!written[id]()) {
        const failed = await driver.exec(failure);
        assert.equal(failed, null, id);
        assert.ok(Date.now() < end, `${id}: nothing written`);
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
    // The last message names what was written, with the folder a click away.
    await driver.waitFor("return document.querySelector('.toast[data-code=info] .toast-text')?.textContent === '2 files created in “pages”.' && document.querySelector('.toast .toast-action')?.textContent === 'Show in folder'", [], 20000);
    return true;
  });
  const word = read("docx", out("r.docx"));
  assert.ok(word.includes("P:Rapport") && word.includes("P:Premier paragraphe du rapport."), word.join("\n"));
  assert.ok(word.includes("R:Loyer|1 200,00"), word.join("\n"));
  const excel = read("xlsx", out("r.xlsx"));
  assert.ok(excel.includes("C:Page 2!B2=int:1200|#,##0.00"), excel.join("\n"));
  assert.ok(excel.includes("C:Page 2!B3=float:0.15|0%"), excel.join("\n"));
  const slides = read("pptx", out("r.pptx"));
  assert.ok(slides.includes("SLIDES:2") && slides.includes("TXT:2:Loyer"), slides.join("\n"));
  assert.match(fs.readFileSync(out("r.txt"), "utf8"), /^Rapport\s+Premier paragraphe du rapport\.\n\n[\s\S]*Loyer[\s\S]*\n\n$/);
  assert.deepEqual(fs.readdirSync(out("pages")).sort(), ["rapport - page 001.jpg", "rapport - page 002.jpg"]);
});
