// Reading a document in the real window: pages, scrolling, zoom, go to page,
// search with highlighted hits brought into view, thumbnails, contents, night
// reading; and the time to the first page and to a far page of a long document.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { sandboxEnv, waitLimit, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage ?? "", "bin", "pdf-kavro");


// A PDF of `count` US-letter pages, each saying "Page n"; the word "needle"
// on the pages listed (at the foot of those in `low`), two bookmarks (to
// pages 5 and 10, 1-based), and `notes` text annotations on every page.
function writeBook(file, count, needles = [], notes = 0, low = []) {
  const objects = [];
  const add = (body) => objects.push(body) - 1 + 1;
  add("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /PageMode /UseOutlines >>");
  add(""); // pages, filled below
  add("<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>");
  add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  add(""); // bookmark 1
  add(""); // bookmark 2
  const kids = [];
  for (let i = 0; i < count; i++) {
    const words = `BT /F1 28 Tf 72 700 Td (Page ${i + 1}) Tj ET` + (needles.includes(i) ? ` BT /F1 18 Tf 72 ${low.includes(i) ? 40 : 600} Td (a needle here) Tj ET` : "");
    const content = add(`<< /Length ${words.length} >>\nstream\n${words}\nendstream`);
    const annots = [];
    for (let n = 0; n < notes; n++) annots.push(add(`<< /Type /Annot /Subtype /Text /Rect [${20 + n * 30} 20 ${40 + n * 30} 40] /Contents (note ${n}) >>`));
    const list = annots.length > 0 ? ` /Annots [${annots.map((a) => `${a} 0 R`).join(" ")}]` : "";
    kids.push(add(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents ${content} 0 R${list} >>`));
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${count} >>`;
  const mark = (title, page, extra) => `<< /Title (${title}) /Parent 3 0 R /Dest [${kids[Math.min(page, count - 1)]} 0 R /XYZ 0 792 0] ${extra} >>`;
  objects[4] = mark("Chapter A", 4, "/Next 6 0 R");
  objects[5] = mark("Chapter B", 9, "/Prev 5 0 R");
  const parts = ["%PDF-1.7\n"];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(length);
    const text = `${i + 1} 0 obj\n${body}\nendobj\n`;
    parts.push(text);
    length += text.length;
  });
  let tail = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) tail += `${String(offset).padStart(10, "0")} 00000 n \n`;
  tail += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  parts.push(tail);
  fs.writeFileSync(file, parts.join(""));
}

const imageShown = (page) =>
  `const img = document.querySelector('#d1p${page} img.page-img'); return !!img && img.complete && img.naturalWidth > 0;`;
const currentPage = "return Number(document.querySelector('.main-view').dataset.current)";
const click = (selector) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true;`;

// Page scripts that type into a React-controlled input and press Enter in it.
const typeText = (selector, text) => `
  const input = document.querySelector(${JSON.stringify(selector)});
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(text)});
  input.dispatchEvent(new Event("input", { bubbles: true }));`;
const pressEnter = (selector) => `
  document.querySelector(${JSON.stringify(selector)}).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`;

// Types as a person does: Enter comes in a later turn than the text.
async function typeEnter(driver, selector, text) {
  await driver.fill(selector, text);
  await driver.exec(`${pressEnter(selector)} return true;`);
}

function book(count, needles, notes = 0, low = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-book-"));
  const file = path.join(dir, `book-${count}.pdf`);
  writeBook(file, count, needles, notes, low);
  return file;
}

test("a long document reads: scroll, zoom by button, menu and wheel, go to page, search, thumbnails, contents, night reading, text selection, hand tool, two pages, presentation, the voices of read aloud", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  await withWindow(app, env, [book(40, [2, 6], 0, [6])], async (driver) => {
    await driver.waitFor(imageShown(0), [], 30000);
    assert.equal(await driver.exec(currentPage), 0);
    // Far pages are sized placeholders, not page views.
    assert.equal(await driver.exec("return document.querySelectorAll('.main-view .page').length"), 40);
    assert.equal(await driver.exec("return document.querySelector('#d1p39').children.length"), 0);

    // Scrolling moves the current page.
    await driver.exec("const v = document.querySelector('.main-view'); v.scrollTop = document.querySelector('#d1p3').offsetTop; return true;");
    await driver.waitFor(`return ${currentPage.slice(7)} === 3`);
    await driver.waitFor(imageShown(3));

    // Zoom in by one step: the page grows by 1.2 (two decimals).
    const before = await driver.exec("return document.querySelector('#d1p3').getBoundingClientRect().width");
    await driver.exec(click("[data-act=zoomIn]"));
    await driver.waitFor(`return document.querySelector('#d1p3').getBoundingClientRect().width > ${before + 1}`);
    const after = await driver.exec("return document.querySelector('#d1p3').getBoundingClientRect().width");
    assert.ok(Math.abs(after / before - 1.2) < 0.02, `${before} -> ${after}`);
    // The image follows at the new width once the zoom settles.
    await driver.waitFor(`const img = document.querySelector('#d1p3 img'); return img && Math.abs(img.naturalWidth - Math.round(${after} * devicePixelRatio)) <= 2`);

    // Go to page 30; an invalid entry shows the current page again.
    await typeEnter(driver, ".goto-box", "30");
    await driver.waitFor(`return ${currentPage.slice(7)} === 29`);
    await driver.waitFor(imageShown(29));
    await typeEnter(driver, ".goto-box", "99");
    await driver.waitFor("return document.querySelector('.goto-box').value === '30'");

    // Search: the hit pages, highlighted, stepping wraps.
    await typeEnter(driver, ".search-box input[type=search]", "Needle");
    await driver.waitFor(`return ${currentPage.slice(7)} === 2`);
    await driver.waitFor("return document.querySelectorAll('#d1p2 svg.found rect').length === 1");
    assert.match(await driver.exec("return document.querySelector('.search-count').textContent"), /1.*2/);
    await driver.exec(click("[data-act=next]"));
    await driver.waitFor(`return ${currentPage.slice(7)} === 6`);
    // The hit at the foot of its page is brought into view, not only the page's top.
    const hitShown = `const v = document.querySelector('.main-view').getBoundingClientRect();
      const r = document.querySelector('#d1p6 svg.found rect')?.getBoundingClientRect();
      return !!r && r.height > 0 && r.top >= v.top && r.bottom <= v.bottom;`;
    await driver.waitFor(hitShown);
    assert.equal(await driver.exec(currentPage), 6);
    await driver.exec(click("[data-act=next]"));
    await driver.waitFor(`return ${currentPage.slice(7)} === 2`);
    // Enter on the same query steps to the next hit, Shift+Enter to the previous one.
    const enter = (shiftKey) =>
      driver.exec(`document.querySelector('.search-box input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', shiftKey: ${shiftKey}, bubbles: true })); return true;`);
    await enter(false);
    await driver.waitFor(`return ${currentPage.slice(7)} === 6`);
    await enter(true);
    await driver.waitFor(`return ${currentPage.slice(7)} === 2`);
    // At the window's size the hit count and the steps stay in view, inside the ribbon.
    const fits = await driver.exec(`
      const row = document.querySelector('.read-row').getBoundingClientRect();
      return { width: innerWidth, shown: ['.search-count', '[data-act=prev]', '[data-act=next]'].map((s) => {
        const box = document.querySelector(s).getBoundingClientRect();
        return box.width > 0 && box.left >= row.left && box.right <= Math.min(row.right, innerWidth) + 0.5;
      }) };`);
    assert.ok(fits.width <= 1200, JSON.stringify(fits));
    assert.deepEqual(fits.shown, [true, true, true], JSON.stringify(fits));

    // Thumbnails navigate and mark the current page.
    await driver.waitFor("return document.querySelector('.thumb[data-page=\"1\"] img') !== null");
    await driver.exec("const list = document.querySelector('.thumbs'); list.scrollTop = document.querySelector('.thumb-list').offsetHeight / 2; return true;");
    await driver.waitFor("return document.querySelector('.thumb[data-page=\"20\"]') !== null");
    await driver.exec(click('.thumb[data-page="20"]'));
    await driver.waitFor(`return ${currentPage.slice(7)} === 20`);
    await driver.waitFor("return document.querySelector('.thumb.current')?.dataset.page === '20'");

    // Contents navigate.
    await driver.exec(click("[data-tab=outline]"));
    await driver.waitFor("return document.querySelectorAll('.side-list button').length === 2");
    await driver.exec("document.querySelectorAll('.side-list button')[1].click(); return true;");
    await driver.waitFor(`return ${currentPage.slice(7)} === 9`);

    // Selecting text: a drag over "Page 10" marks its characters.
    await driver.exec(`const s = document.querySelector('#d1p9 .sel-surface'); s.dispatchEvent(new PointerEvent('pointerover', { bubbles: true })); return true;`);
    const drag = `
      const page = document.querySelector('#d1p9'); const r = page.getBoundingClientRect(); const k = r.width / 612;
      const s = page.querySelector('.sel-surface');
      const at = (type, x, y) => s.dispatchEvent(new PointerEvent(type, { pointerId: 3, button: 0, clientX: r.left + x * k, clientY: r.top + y * k, bubbles: true }));
      at('pointerdown', 74, 84); at('pointermove', 170, 84); at('pointerup', 170, 84);
      return document.querySelectorAll('#d1p9 svg.selection rect').length;`;
    await driver.waitFor(drag, [], 10000);

    // Hand tool: "h" picks it and the content follows a drag; "v" goes back to select.
    await driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'h', bubbles: true })); return true;");
    await driver.waitFor("return document.querySelector('.main-view').classList.contains('hand')");
    const panned = await driver.exec(`
      const v = document.querySelector('.main-view'); const start = v.scrollTop; const r = v.getBoundingClientRect();
      const at = (type, y) => v.dispatchEvent(new PointerEvent(type, { pointerId: 7, button: 0, clientX: r.left + 200, clientY: y, bubbles: true }));
      at('pointerdown', r.top + 400); at('pointermove', r.top + 250); at('pointerup', r.top + 250);
      return v.scrollTop - start;`);
    assert.equal(panned, 150);
    await driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', bubbles: true })); return true;");
    await driver.waitFor("return document.querySelector('[data-act=sel]').getAttribute('aria-pressed') === 'true'");

    // Night reading toggles and is stored.
    await driver.exec(click("[data-act=nightRead]"));
    await driver.waitFor("return document.querySelector('.main-view').classList.contains('night')");
    assert.equal(await driver.exec("return localStorage.getItem('nightRead')"), "1");
    // The page's picture may still be on its way on a busy machine.
    await driver.waitFor("const img = document.querySelector('#d1p9 img'); return img !== null && /invert/.test(getComputedStyle(img).filter)", [], 30000);
    await driver.exec(click("[data-act=nightRead]"));
    await driver.waitFor("return !document.querySelector('.main-view').classList.contains('night')");
    assert.equal(await driver.exec("return localStorage.getItem('nightRead')"), "0");

    // Two pages: two columns side by side.
    await driver.exec(click("[data-act=twoPages]"));
    await driver.waitFor("const a = document.querySelector('#d1p10').getBoundingClientRect(), b = document.querySelector('#d1p11').getBoundingClientRect(); return Math.abs(a.top - b.top) < 1 && b.left > a.right");
    await driver.exec(click("[data-act=twoPages]"));
    await driver.waitFor("return document.querySelector('#d1p11').getBoundingClientRect().top > document.querySelector('#d1p10').getBoundingClientRect().bottom");

    // At 10 % the pages tile in rows; the zoom menu is chosen from with the keyboard.
    await driver.exec(click(".zoom-value"));
    await driver.waitFor("return document.activeElement?.dataset.menu === 'fit'");
    const press = (key) => driver.exec(`window.dispatchEvent(new KeyboardEvent('keydown', { key: ${JSON.stringify(key)}, bubbles: true, cancelable: true })); return true;`);
    await press("ArrowDown");
    await press("ArrowDown");
    await driver.waitFor("return document.activeElement?.dataset.menu === '10'");
    await press("Enter");
    await driver.waitFor("return document.querySelector('.zoom-value').textContent.startsWith('10 ')");
    await driver.waitFor("return document.querySelector('#d1p1').getBoundingClientRect().top === document.querySelector('#d1p0').getBoundingClientRect().top");

    // Ctrl+wheel: at 400 % turning further in changes nothing; turning out zooms out.
    await driver.exec(click(".zoom-value"));
    await driver.exec("[...document.querySelectorAll('.zoom-menu button')].find((b) => b.textContent.startsWith('400 ')).click(); return true;");
    await driver.waitFor("return document.querySelector('.zoom-value').textContent.startsWith('400 ')");
    const wheel = (deltaY) =>
      `const v = document.querySelector('.main-view'); const r = v.getBoundingClientRect();
       v.dispatchEvent(new WheelEvent('wheel', { deltaY: ${deltaY}, ctrlKey: true, clientX: r.left + 100, clientY: r.top + 100, bubbles: true, cancelable: true }));
       return [v.scrollTop, v.scrollLeft];`;
    const scroll = await driver.exec(wheel(-100));
    await new Promise((resolve) => setTimeout(resolve, waitLimit(200)));
    assert.match(await driver.exec("return document.querySelector('.zoom-value').textContent"), /^400 /);
    assert.deepEqual(await driver.exec("const v = document.querySelector('.main-view'); return [v.scrollTop, v.scrollLeft];"), scroll);
    await driver.exec(wheel(100));
    await driver.waitFor("return document.querySelector('.zoom-value').textContent.startsWith('312 ')");

    // Presentation: F11 enters, Escape leaves.
    await driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F11', bubbles: true })); return true;");
    await driver.waitFor("return document.body.classList.contains('present') && !!document.querySelector('.exit-present')");
    await driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    await driver.waitFor("return !document.body.classList.contains('present')");

    // Read aloud: this web view's speech engine (Flite, linked into WebKitGTK)
    // synthesises on this computer, so its voices are offered although they
    // call themselves remote; the short page text reads in the interface's English.
    assert.equal(await driver.exec("return window.__kavroLocalSpeech === true"), true);
    assert.ok(await driver.exec(click("[data-act=ttsBtn]")));
    await driver.waitFor("const s = document.querySelector('[data-tts=voice]'); return s !== null && s.options.length > 0 && s.options[0].value !== ''", [], 20000);
    const voices = await driver.exec("return [...document.querySelector('[data-tts=voice]').options].map((o) => [o.value, o.textContent])");
    assert.ok(voices.some(([value, name]) => value === "kal" && name === "kal"), JSON.stringify(voices));
    assert.equal(await driver.exec("return speechSynthesis.getVoices().some((v) => v.localService)"), false);
    assert.ok(await driver.exec(click("[data-tts=close]")));
  });
});

// A first window goes to page 12 of `file` and keeps that place.
async function readTo12(env, file) {
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor(imageShown(0), [], 30000);
    await typeEnter(driver, ".goto-box", "12");
    await driver.waitFor(`return ${currentPage.slice(7)} === 11`);
    await driver.waitFor("const v = JSON.parse(localStorage.getItem('lastPages') || '{}'); return Object.values(v).includes(11)");
  });
}

test("reading resumes at the last page after a restart, and the first page forgets it", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = book(20, []);
  await readTo12(env, file);
  await withWindow(app, env, [file], async (driver) => {
    await driver.waitFor("return document.querySelector('.main-view')?.dataset.current === '11'", [], 30000);
    await driver.waitFor(imageShown(11));
    await driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true })); return true;");
    await driver.waitFor(`return ${currentPage.slice(7)} === 0`);
    await driver.waitFor("return Object.keys(JSON.parse(localStorage.getItem('lastPages') || '{}')).length === 0");
  });
});

test("reading resumes once the view is laid out, however late that is", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = book(20, []);
  await readTo12(env, file);
  await withWindow(app, env, [], async (driver) => {
    // The document's view gets no size for a while, as on a busy machine
    // where the window is laid out late.
    // (A sheet made in script: the page's policy refuses style elements.)
    await driver.exec("window.__late = new CSSStyleSheet(); window.__late.replaceSync('.doc-body { display: none !important; }'); document.adoptedStyleSheets = [window.__late]; return true;");
    const second = spawn(app, [file], { env, stdio: "ignore" });
    assert.equal(await new Promise((resolve) => second.on("exit", resolve)), 0);
    await driver.waitFor("return !!document.querySelector('.doc-view:not([hidden]) .main-view')", [], 30000);
    await new Promise((resolve) => setTimeout(resolve, waitLimit(1000)));
    await driver.exec("document.adoptedStyleSheets = []; return true;");
    await driver.waitFor("return document.querySelector('.main-view')?.dataset.current === '11'");
    await driver.waitFor(imageShown(11));
  });
});

test("a page number typed into the go-to box as the document shows is gone to", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = book(20, []);
  await withWindow(app, env, [], async (driver) => {
    // Typed in the very turn the box appears, before the view has done what
    // follows its first showing; the file comes from a second start so that
    // the box cannot be there already.
    await driver.exec(`
      new MutationObserver((changes, observer) => {
        if (!document.querySelector(".goto-box")) return;
        observer.disconnect();
        ${typeText(".goto-box", "12")}
        ${pressEnter(".goto-box")}
        window.__typed = true;
      }).observe(document.body, { childList: true, subtree: true });
      return true;`);
    const second = spawn(app, [file], { env, stdio: "ignore" });
    assert.equal(await new Promise((resolve) => second.on("exit", resolve)), 0);
    await driver.waitFor("return window.__typed === true", [], 30000);
    await driver.waitFor(`return ${currentPage.slice(7)} === 11`);
    await driver.waitFor(imageShown(11));
    assert.equal(await driver.exec("return document.querySelector('.goto-box').value"), "12");
  });
});

// Whether page `index` of document 1 stands at the top of the main view.
const atTop = (index) => `
  const view = document.querySelector('.main-view');
  const page = document.querySelector('#d1p${index}');
  return !!page && Math.abs(page.getBoundingClientRect().top - view.getBoundingClientRect().top - view.clientTop) < 2;`;
const zoomText = "return document.querySelector('.zoom-value').textContent";

test("a 2,000-page document with many annotations, handed over by a second start: first page before the listings, a jump to page 1,000 (timed), and the place kept through zoom, layout and presentation", async () => {
  const env = sandboxEnv("en_GB.UTF-8");
  const file = book(2000, [], 6);
  await withWindow(app, env, [], async (driver) => {
    // Every command the page sends, with when it went and when its reply came.
    await driver.exec(`
      window.__calls = [];
      const send = window.fetch;
      window.fetch = async (url, init) => {
        const call = { name: decodeURIComponent(String(url).split("/ipc/")[1] ?? ""), body: String(init?.body ?? ""), start: performance.now(), end: -1 };
        window.__calls.push(call);
        try { const response = await send(url, init); call.status = response.status; return response; } finally { call.end = performance.now(); }
      };
      // The file's tab shows, busy, while the application opens it.
      window.__events = [];
      const deliver = window.__kavroEvent;
      window.__kavroEvent = (name, payload) => {
        window.__events.push(name);
        if (name === 'search-progress') window.__progress.push(JSON.parse(payload));
        deliver(name, payload);
      };
      window.__progress = [];
      // Every text the search box's status showed.
      window.__searchTexts = new Set();
      window.__sawOpening = false;
      new MutationObserver(() => {
        if (document.querySelector('.tab-opening')) window.__sawOpening = true;
        const status = document.querySelector('.search-box [role=status]');
        if (status) window.__searchTexts.add(status.textContent);
      })
        // A status whose text node changes in place is a character-data change only.
        .observe(document.body, { childList: true, characterData: true, subtree: true });
      return true;`);
    const started = Date.now();
    const second = spawn(app, [file], { env, stdio: "ignore" });
    assert.equal(await new Promise((resolve) => second.on("exit", resolve)), 0);
    await driver.waitFor(imageShown(0), [], 60000);
    const firstPage = Date.now() - started;
    assert.deepEqual(await driver.exec("return window.__events.filter((name) => name.startsWith('pdf-'))"), ["pdf-opening", "pdf-opened"]);
    assert.equal(await driver.exec("return window.__sawOpening && document.querySelector('.tab-opening') === null"), true);

    // The first page's image was asked for and came back before the listings were asked for.
    await driver.waitFor("return window.__calls.some((c) => c.name === 'list_annots' && c.end >= 0)", [], 60000);
    const order = await driver.exec(`
      const first = window.__calls.find((c) => c.name === 'render_page' && JSON.parse(c.body).docId === 1);
      const annots = window.__calls.find((c) => c.name === 'list_annots');
      const forms = window.__calls.find((c) => c.name === 'list_forms');
      return { first: first && JSON.parse(first.body).index, rendered: first.end, annots: annots.start, forms: forms.start };`);
    assert.equal(order.first, 0);
    assert.ok(order.rendered <= order.annots && order.rendered <= order.forms, JSON.stringify(order));
    // The main view asked for the first page once, at its final width (the thumbnail asks at its own).
    await driver.waitFor("return document.querySelector('.thumb[data-page=\"0\"] img')?.naturalWidth > 0");
    const widths = await driver.exec(`
      const thumb = document.querySelector('.thumb[data-page="0"] img').naturalWidth;
      return { main: document.querySelector('#d1p0 img.page-img').naturalWidth,
               asked: window.__calls.filter((c) => c.name === 'render_page' && JSON.parse(c.body).index === 0)
                 .map((c) => JSON.parse(c.body).widthPx).filter((w) => w !== thumb) };`);
    assert.deepEqual(widths.asked, [widths.main], JSON.stringify(widths));

    // Only a window of pages is mounted.
    const mounted = await driver.exec("return document.querySelectorAll('.main-view img.page-img').length");
    assert.ok(mounted < 30, `mounted ${mounted}`);
    const jump = await driver.run(
      `const done = arguments[0];
       const t0 = performance.now();
       const input = document.querySelector('.goto-box');
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       setter.call(input, "1000");
       input.dispatchEvent(new Event("input", { bubbles: true }));
       input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
       const poll = () => {
         const img = document.querySelector('#d1p999 img.page-img');
         if (img && img.complete && img.naturalWidth > 0) done(performance.now() - t0);
         else if (performance.now() - t0 > 30000) done(-1);
         else requestAnimationFrame(poll);
       };
       poll();`,
    );
    assert.ok(jump > 0, "page 1000 never showed");
    assert.equal(await driver.exec(currentPage), 999);
    assert.equal(await driver.exec(atTop(999)), true);

    // Zoom in, zoom out, fit to width, two pages on and off, presentation and
    // back: page 1,000 stays at the top of the view each time.
    const keeps = async (what, act) => {
      const before = await driver.exec(zoomText);
      await act();
      if (what !== "two pages") await driver.waitFor(`return document.querySelector('.zoom-value').textContent !== ${JSON.stringify(before)}`);
      await new Promise((resolve) => setTimeout(resolve, waitLimit(300)));
      assert.equal(await driver.exec(atTop(999)), true, `${what}: ${await driver.exec(currentPage)}`);
    };
    await keeps("zoom in", () => driver.exec(click("[data-act=zoomIn]")));
    await keeps("zoom out", () => driver.exec(click("[data-act=zoomOut]")));
    await keeps("zoom out", () => driver.exec(click("[data-act=zoomOut]")));
    await keeps("fit to width", () => driver.exec(click("[data-act=fit]")));
    await keeps("two pages", async () => {
      await driver.exec(click("[data-act=twoPages]"));
      await driver.waitFor("return document.querySelector('[data-act=twoPages]').getAttribute('aria-pressed') === 'true'");
    });
    await keeps("one page", () => driver.exec(click("[data-act=twoPages]")));
    await keeps("presentation", () => driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F11', bubbles: true })); return true;"));
    await keeps("end of presentation", () => driver.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;"));
    assert.equal(await driver.exec(currentPage), 999);

    // Scrolling through the whole document keeps the mounted window small.
    const most = await driver.run(
      `const done = arguments[0];
       const view = document.querySelector('.main-view');
       let most = 0, step = 0;
       const next = () => {
         most = Math.max(most, document.querySelectorAll('.main-view .page > *').length);
         if (step > 40) return done(most);
         view.scrollTop = (view.scrollHeight * step++) / 40;
         requestAnimationFrame(() => requestAnimationFrame(next));
       };
       next();`,
    );
    assert.ok(most < 200, `children of mounted pages: ${most}`);

    // A search over the whole document tells how far it is, by pages, and ends
    // with all of them searched.
    const searchStarted = Date.now();
    await typeEnter(driver, ".search-box input[type=search]", "Page 1999");
    await driver.waitFor("return document.querySelector('.search-box [role=status]') === null && !!document.querySelector('.search-count')", [], 60000);
    assert.equal(await driver.exec("return document.querySelector('.search-count').textContent"), "1 of 1");
    const searchTook = Date.now() - searchStarted;
    const progress = await driver.exec("return window.__progress");
    assert.ok(progress.length > 0, "no progress event");
    assert.ok(progress.every((e) => e.command === "search_text" && e.docId === 1 && e.total === 2000), JSON.stringify(progress));
    assert.ok(progress.every((e, i) => i === 0 || e.done >= progress[i - 1].done), JSON.stringify(progress));
    assert.equal(progress.at(-1).done, 2000);
    const shown = await driver.exec("return [...window.__searchTexts]");
    if (progress.length > 1) assert.ok(shown.some((text) => /^Searching… \d+ \/ 2000 pages$/.test(text)), JSON.stringify(shown));
    assert.equal(await driver.exec(currentPage), 1998);

    // Another search is stopped as soon as its stop button shows: its call
    // ends, and neither hits nor a message show.
    const stopped = await driver.run(
      `const done = arguments[0];
       const input = document.querySelector('.search-box input[type=search]');
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       setter.call(input, "absent word");
       input.dispatchEvent(new Event("input", { bubbles: true }));
       input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
       const t0 = performance.now();
       const poll = () => {
         const stop = document.querySelector('[data-act=stopSearch]');
         if (stop) { stop.click(); done(true); }
         else if (performance.now() - t0 > 10000) done(false);
         else requestAnimationFrame(poll);
       };
       poll();`,
    );
    assert.equal(stopped, true, "no stop button");
    await driver.waitFor("return document.querySelector('[data-act=stopSearch]') === null && document.querySelector('.search-box [role=status]') === null");
    const cancelled = await driver.waitFor(
      `const calls = window.__calls.filter((c) => c.name === 'search_text' && JSON.parse(c.body).query === 'absent word');
       return calls.length === 1 && calls[0].end >= 0 && calls[0].status;`,
      [],
      30000,
    );
    // A warm text cache can finish the search before the stop reaches it; the
    // page must drop the answer either way.
    assert.ok(typeof cancelled === "number", "the stopped search never ended");
    assert.equal(await driver.exec("return document.querySelector('.search-count')"), null);
    assert.equal(await driver.exec("return document.querySelector('.toast, .dialog')"), null);
    console.log(`2000 pages, 12000 annotations: first page visible ${firstPage} ms after the second start; page 1000 shown ${Math.round(jump)} ms after the jump; search of 2000 pages ${searchTook} ms with ${progress.length} progress events`);
  });
});
