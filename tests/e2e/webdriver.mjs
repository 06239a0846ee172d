// A small WebDriver client over plain HTTP for driving the real window
// through WebKitWebDriver.
import { execFileSync, spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import net from "node:net";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

// Every waiting limit stretches by KAVRO_TEST_TIME_FACTOR, as in the C++ suites, for busy or small machines.
// tests/CMakeLists.txt defines it and gives it to every suite; run alone, a suite reads it by the same rule
// (a whole number from 1 to 100, 1 when unset) and refuses anything else.
function timeFactorOf(text = "") {
  if (text === "") return 1;
  const factor = /^[1-9][0-9]{0,2}$/.test(text) ? Number(text) : NaN;
  if (!(factor <= 100)) throw new Error(`KAVRO_TEST_TIME_FACTOR must be a whole number from 1 to 100, not '${text}'`);
  return factor;
}
const timeFactor = timeFactorOf(process.env.KAVRO_TEST_TIME_FACTOR);
export const waitLimit = (ms) => ms * timeFactor;
// The limit of a wait for a state: how long a busy two-core machine may take,
// reached only when something went wrong, so never under a minute (a first
// page took over 30 s beside a loaded build); a longer limit asked stands.
export const stateLimit = (ms = 60000) => waitLimit(Math.max(ms, 60000));

// An environment of its own for one window: a fresh home and XDG folders, a
// sealed settings backend, and the language given.
export function sandboxEnv(lang = "fr_CH.UTF-8") {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "kavro-e2e-"));
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    GSETTINGS_BACKEND: "memory",
    GTK_IM_MODULE: "none",
    NO_AT_BRIDGE: "1",
    LANGUAGE: "",
    LANG: lang,
  };
}

export async function freePort() {
  return await new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// WebDriver's codes of the keys that type no character.
const specialKeys = {
  Control: "\uE009",
  Shift: "\uE008",
  Alt: "\uE00A",
  Delete: "\uE017",
  Escape: "\uE00C",
  Tab: "\uE004",
  Enter: "\uE007",
  Home: "\uE011",
  End: "\uE010",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
};

export class Driver {
  // `env` is the environment of the driver and so of the application it starts.
  static async start(env = process.env) {
    const port = await freePort();
    // The window writes to the driver's standard error: a crash of the window
    // reaches WebDriver only as an empty "unknown error", so its report is passed
    // on. The pipe must not keep the test alive after the window.
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", "pipe"], env });
    child.stderr.on("data", (chunk) => process.stderr.write(chunk));
    child.stderr.unref();
    const driver = new Driver(port, child);
    for (const end = Date.now() + stateLimit(); Date.now() < end; ) {
      try {
        await driver.raw("GET", "/status");
        return driver;
      } catch {
        await sleep(100);
      }
    }
    child.kill();
    throw new Error("WebKitWebDriver did not start");
  }

  constructor(port, child) {
    this.base = `http://127.0.0.1:${port}`;
    this.child = child;
    this.session = null;
  }

  async raw(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body ? { "Content-Type": "application/json" } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async open(binary, args = []) {
    const value = await this.raw("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
          // A script that runs for a while (a long stroke drawn frame by
          // frame) gets the limit of any wait, not WebDriver's 30 s.
          timeouts: { script: stateLimit() },
        },
      },
    });
    this.session = value.sessionId;
    return value;
  }

  cmd(method, path, body) {
    return this.raw(method, `/session/${this.session}${path}`, body);
  }

  title() {
    return this.cmd("GET", "/title");
  }

  // Runs an async script: the last argument is the callback.
  run(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  exec(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  // The limit is how long a busy two-core machine may take, not how long a
  // step should take: it is reached only when something went wrong.
  async waitFor(script, args = [], timeoutMs = 60000) {
    const end = Date.now() + stateLimit(timeoutMs);
    for (;;) {
      const value = await this.exec(script, args);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}\nthe window then: ${await this.scene()}`);
      await sleep(100);
    }
  }

  // Sets a field's text as typing does (its input event, or change for a
  // drop-down) and returns once the field shows it: what acts on the text
  // (Enter, a click, leaving the field) then comes in a later turn, as a
  // person's key does. The event is sent from a task of the page's own: in a
  // script that WebDriver runs, promise jobs run between an event's listeners,
  // so React could commit pending work between the capture and target phases
  // and write the old text back before it saw the new one.
  async fill(selector, value, { focus = false } = {}) {
    const set = await this.run(
      `const [selector, value, focus, done] = arguments;
       setTimeout(() => {
         const el = document.querySelector(selector);
         if (!el) return done(false);
         if (focus) el.focus();
         const proto = { SELECT: HTMLSelectElement, TEXTAREA: HTMLTextAreaElement }[el.tagName]?.prototype ?? HTMLInputElement.prototype;
         Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
         el.dispatchEvent(new Event(el.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
         done(true);
       }, 0);`,
      [selector, value, focus],
    );
    if (!set) throw new Error(`no field ${selector}`);
    await this.waitFor("return document.querySelector(arguments[0])?.value === arguments[1]", [selector, value]);
  }

  // What a wait that ran out leaves to explain it: the tabs, which one shows,
  // where each view stands, the focus and any dialog or message.
  async scene() {
    try {
      return await this.exec(`
        const box = (el) => el && [el.scrollTop, el.scrollHeight, el.clientWidth, el.clientHeight].join("/");
        return JSON.stringify({
          tabs: [...document.querySelectorAll(".doc-view")].map((v) => ({ id: v.dataset.docId, hidden: v.hidden, current: v.querySelector(".main-view")?.dataset.current, view: box(v.querySelector(".main-view")), goto: v.querySelector(".goto-box")?.value })),
          opening: document.querySelectorAll(".tab-opening").length,
          focus: document.activeElement && document.activeElement.tagName + "." + document.activeElement.className,
          dialogs: [...document.querySelectorAll("[role=dialog], [role=alertdialog], .toast")].map((d) => d.textContent.slice(0, 120)),
          visibility: document.visibilityState,
        });`);
    } catch (error) {
      return `not readable (${error.message})`;
    }
  }

  // Real input, as the window receives it from the user. A mouse gesture is
  // a list of ["move", x, y, ms] (viewport pixels, moved over ms), ["down"]
  // and ["up"] with the primary button.
  mouse(steps) {
    const actions = steps.map(([kind, x, y, duration = 0]) =>
      kind === "move"
        ? { type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y), duration }
        : { type: kind === "down" ? "pointerDown" : "pointerUp", button: 0 },
    );
    return this.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  }

  // A real click of the secondary button at the centre of the element
  // `selector` names, as a user opens a context menu.
  async contextClick(selector) {
    const [x, y] = await this.exec("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];", [selector]);
    const actions = [
      { type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y), duration: 0 },
      { type: "pointerDown", button: 2 },
      { type: "pointerUp", button: 2 },
    ];
    return this.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  }

  // Keys pressed together and released in reverse order, by name (the keys of
  // `specialKeys`) or as the character typed.
  async keys(...chord) {
    const code = (key) => specialKeys[key] ?? key;
    const actions = [...chord.map((key) => ({ type: "keyDown", value: code(key) })), ...chord.reverse().map((key) => ({ type: "keyUp", value: code(key) }))];
    await this.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  // A real click on the element `selector` names.
  async click(selector) {
    const element = await this.cmd("POST", "/element", { using: "css selector", value: selector });
    await this.cmd("POST", `/element/${Object.values(element)[0]}/click`, {});
  }

  // Text typed into the element `selector` names, key by key.
  async type(selector, text) {
    const element = await this.cmd("POST", "/element", { using: "css selector", value: selector });
    await this.cmd("POST", `/element/${Object.values(element)[0]}/value`, { text });
  }

  async screenshot() {
    return Buffer.from(await this.cmd("GET", "/screenshot"), "base64");
  }

  async close() {
    if (this.session) {
      try {
        await this.raw("DELETE", `/session/${this.session}`);
      } catch {
        // the window may already be gone
      }
      this.session = null;
    }
  }

  async stop() {
    await this.close();
    this.child.kill();
    await new Promise((resolve) => {
      if (this.child.exitCode !== null) resolve();
      else this.child.on("exit", resolve);
    });
  }
}

// The pid of the window `app` that `driver` started: among the processes
// below the driver's own (windows that anything else started on the machine
// are not its), the one running `app`. Its process is not dumpable, but its
// parent and command line stay readable.
export function windowPid(driver, app) {
  const found = [];
  for (const pid of processesBelow(driver.child.pid)) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (args[0] === app && args.includes("--automation")) found.push(pid);
    } catch {
      // the process ended meanwhile
    }
  }
  assert.equal(found.length, 1, `window processes of this driver: ${found}`);
  return found[0];
}

// The processes below `pid`, at any depth; only those whose command name
// (as /proc/PID/stat gives it, 15 characters at most) is `name` when one is given.
export function processesBelow(pid, name) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // The parent is the second field after the command's name, which may hold anything.
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    } catch {
      // the process ended meanwhile
    }
  }
  const found = [];
  for (const below = [...(children.get(pid) ?? [])]; below.length > 0; ) {
    const child = below.pop();
    if (name === undefined || child.name === name) found.push(child.pid);
    below.push(...(children.get(child.pid) ?? []));
  }
  return found;
}

// Gives each of `characters` a key of its own on the X display's keyboard.
// xdotool types a character the keyboard lacks by binding it to a spare key
// for that one press and unbinding it at once; a window that reads the
// keyboard's map only then (a busy machine) finds the key unbound and the
// character is lost. Bound for good, it is typed as a user types it.
export function keysForCharacters(characters) {
  const map = execFileSync("xkbcomp", ["-xkb", process.env.DISPLAY, "-"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  const bound = new Set([...map.matchAll(/^\s*key\s+<(\w+)>/gm)].map((m) => m[1]));
  const spare = [...map.matchAll(/^\s*<(\w+)>\s*=\s*(\d+);/gm)].filter(([, name, code]) => !bound.has(name) && code >= 8 && code <= 255).map(([, name]) => name);
  const wanted = [...new Set(characters)].filter((c) => !/^[\x20-\x7e]$/.test(c));
  assert.ok(wanted.length <= spare.length, `${spare.length} spare keys for ${wanted.length} characters`);
  // A keysym is the code point below 0x100, else the code point tagged as Unicode.
  const keysym = (c) => `0x${(c.codePointAt(0) < 0x100 ? c.codePointAt(0) : 0x1000000 + c.codePointAt(0)).toString(16)}`;
  const keys = wanted.map((c, i) => `    key <${spare[i]}> { [ ${keysym(c)} ] };`).join("\n");
  const symbols = map.indexOf("xkb_symbols");
  const end = map.indexOf("\n};", symbols);
  assert.ok(symbols >= 0 && end > symbols, "the display's keyboard map has no symbols");
  execFileSync("xkbcomp", ["-", process.env.DISPLAY], { input: `${map.slice(0, end)}\n${keys}${map.slice(end)}`, stdio: ["pipe", "ignore", "ignore"] });
}

// The text of a PDF made of these object bodies (object 1 is the catalog),
// with correct cross-reference offsets; `trailer` adds entries to the trailer.
export function pdfText(objects, trailer = "") {
  let body = "%PDF-1.7\n";
  const offsets = objects.map((object, index) => {
    const offset = body.length;
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) body += `${String(offset).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R${trailer ? ` ${trailer}` : ""} >>\nstartxref\n${xref}\n%%EOF\n`;
  return body;
}

// The pixels of a PNG image as the window's screenshots are (8 bits per
// channel, RGB or RGBA, not interlaced), row after row.
export function decodePng(png) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const compressed = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      [width, height, channels] = [body.readUInt32BE(0), body.readUInt32BE(4), { 2: 3, 6: 4 }[body[9]]];
      assert.ok(body[8] === 8 && channels && body[12] === 0, "an 8-bit RGB or RGBA image, not interlaced");
    } else if (type === "IDAT") compressed.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const data = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? data[y * stride + x - channels] : 0;
      const b = y > 0 ? data[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      data[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + predicted) & 255;
    }
  }
  return { width, height, channels, data };
}

// How many rows of the window's pixels inside a box of CSS pixels {left, top,
// right, bottom} hold a pixel darker than `dark` (luminance 0-255), from a
// screenshot: the height of the letters shown there.
export async function inkRows(driver, box, dark = 120) {
  const { width, channels, data } = decodePng(await driver.screenshot());
  const scale = await driver.exec("return devicePixelRatio");
  let rows = 0;
  for (let y = Math.ceil(box.top * scale); y < Math.floor(box.bottom * scale); y++) {
    for (let x = Math.ceil(box.left * scale); x < Math.floor(box.right * scale); x++) {
      const i = (y * width + x) * channels;
      if (0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2] < dark) {
        rows += 1;
        break;
      }
    }
  }
  return rows / scale;
}

// Sets a field of the QR-bill form (an input or a select its data-qr names)
// as React sees a user's change; false when the form has no such field.
export const setQrField = (driver, name, value) =>
  driver.exec(
    `const el = document.querySelector('[data-qr="' + arguments[0] + '"]');
     if (!el) return false;
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
     return true;`,
    [name, value],
  );

// A window of `app` for the time of `body`, stopped whatever the outcome, once
// the element `ready` names is on its page.
export async function withWindow(app, env, args, body, ready = "#root > *") {
  const driver = await Driver.start(env);
  try {
    await driver.open(app, args);
    await driver.waitFor("return document.querySelector(arguments[0]) !== null", [ready]);
    return await body(driver);
  } finally {
    await driver.stop();
  }
}
