// The real pdf-kavro window under Xvfb, driven through WebKitWebDriver.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync, spawn } from "node:child_process";
import net from "node:net";
import { Driver, freePort, processesBelow, sandboxEnv, waitLimit, windowPid, withWindow } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage, "bin", "pdf-kavro");


// A small one-page PDF, written by hand.
function writePdf(file) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
  ];
  let out = "%PDF-1.7\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, out);
}

// Calls a command from inside the page, as the front end does.
function callInPage(driver, command, args) {
  return driver.run(
    `const [command, args, done] = arguments;
     fetch("/ipc/" + command, { method: "POST", body: JSON.stringify(args) })
       .then(async (r) => {
         const bytes = new Uint8Array(await r.arrayBuffer());
         done({ status: r.status, type: r.headers.get("Content-Type"), head: Array.from(bytes.slice(0, 2)),
                text: new TextDecoder().decode(bytes.slice(0, 400)) });
       })
       .catch((e) => done({ error: String(e) }));`,
    [command, args],
  );
}

test("the window shows the embedded page", async () => {
  await withWindow(app, sandboxEnv(), [], async (driver) => {
    assert.equal(await driver.title(), "PDF Kavro");
    assert.equal(await driver.exec("return location.href"), "kavro://app/index.html");
    assert.equal(await driver.exec("return document.documentElement.lang"), "fr");
  });
});

test("the page's policy keeps inline scripts from running", async () => {
  await withWindow(app, sandboxEnv(), [], async (driver) => {
    const ran = await driver.exec(`
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.body.appendChild(script);
      return window.__inlineRan === true;`);
    assert.equal(ran, false);
  });
});

test("an unknown command is rejected with the shell's text", async () => {
  await withWindow(app, sandboxEnv(), [], async (driver) => {
    const result = await driver.run(`
      const done = arguments[arguments.length - 1];
      fetch("/ipc/open_PDF", { method: "POST", body: "{}" })
        .then(async (r) => done({ status: r.status, text: await r.text() }))
        .catch((e) => done({ error: String(e) }));`);
    assert.equal(result.status, 400);
    assert.equal(result.text, "Command open_PDF not found");
  });
});

test("other pages never load in the view", async () => {
  await withWindow(app, sandboxEnv(), [], async (driver) => {
    await driver.exec(`location.href = "https://example.org/"; return true;`);
    await new Promise((resolve) => setTimeout(resolve, waitLimit(500)));
    assert.equal(await driver.exec("return location.href"), "kavro://app/index.html");
  });
});

test("local storage survives a restart", async () => {
  const env = sandboxEnv();
  await withWindow(app, env, [], async (driver) => {
    await driver.exec(`localStorage.setItem("kavro-test", "kept"); return true;`);
  });
  const value = await withWindow(app, env, [], (driver) => driver.exec(`return localStorage.getItem("kavro-test");`));
  assert.equal(value, "kept");
});

test("a command goes to the application and its reply comes back", async () => {
  await withWindow(app, sandboxEnv(), [], async (driver) => {
    const reply = await callInPage(driver, "diagnostics", {});
    assert.equal(reply.status, 200);
    assert.match(JSON.parse(reply.text.length < 400 ? reply.text : "\"\""), /^PDF Kavro 0\.1\.1 — linux x86_64/);
  });
});

test("a PDF on the command line opens, renders as raw bytes, and a second start hands its file over", async () => {
  const env = sandboxEnv();
  const dir = fs.mkdtempSync(path.join(env.HOME, "docs-"));
  writePdf(path.join(dir, "first.pdf"));
  writePdf(path.join(dir, "second.pdf"));
  await withWindow(app, env, [path.join(dir, "first.pdf")], async (driver) => {
    await driver.exec(`
      window.__seen = [];
      const page = window.__kavroEvent;
      window.__kavroEvent = (name, payload) => { window.__seen.push([name, payload]); if (page) page(name, payload); };
      return true;`);
    // The page takes the launch files when it starts; the document is then number 1.
    let props;
    for (const end = Date.now() + waitLimit(10000); Date.now() < end; ) {
      props = await callInPage(driver, "doc_props", { docId: 1 });
      if (props.status === 200) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(props.status, 200, props.text);

    const image = await callInPage(driver, "render_page", { docId: 1, index: 0, widthPx: 200, req: 1 });
    assert.equal(image.status, 200, image.text);
    assert.deepEqual(image.head, [0xff, 0xd8]);

    // A second start, with a file relative to its own working directory.
    const second = spawn(app, ["second.pdf"], { cwd: dir, env, stdio: "ignore" });
    const code = await new Promise((resolve) => second.on("exit", resolve));
    assert.equal(code, 0);
    const seen = await driver.waitFor("return window.__seen.find(([name]) => name === 'pdf-opened')");
    assert.equal(JSON.parse(seen[1]).name, "second.pdf");
  });
});

test("without a session bus the program starts alone", async () => {
  const env = sandboxEnv();
  delete env.DBUS_SESSION_BUS_ADDRESS;
  await withWindow(app, env, [], async (driver) => {
    assert.equal(await driver.title(), "PDF Kavro");
  });
});


// Starts the program on its own and gathers what it says on standard error.
function startAlone(env) {
  const child = spawn(app, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const run = { child, stderr: "", exited: false };
  child.stderr.on("data", (data) => {
    run.stderr += data;
  });
  child.on("exit", () => {
    run.exited = true;
  });
  return run;
}

async function until(check, timeoutMs, what) {
  const end = Date.now() + waitLimit(timeoutMs);
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function stop(run) {
  if (run.exited) return;
  const exited = new Promise((resolve) => run.child.on("exit", resolve));
  run.child.kill();
  await exited;
}

// Whether something on this machine accepts a connection on the port.
function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: "127.0.0.1", port });
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

test("without --automation the page is inspectable from nowhere, whatever the environment names", async () => {
  const env = sandboxEnv();
  const ports = [await freePort(), await freePort()];
  env.WEBKIT_INSPECTOR_HTTP_SERVER = `127.0.0.1:${ports[0]}`;
  env.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${ports[1]}`;
  const run = startAlone(env);
  try {
    // The web process starts once the view is made, after the servers would have; the window is let
    // come up whole before it is stopped, as the other starts here are.
    const shown = () => {
      try {
        return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(run.child.pid)]).length > 0;
      } catch {
        return false;
      }
    };
    await until(
      () => (processesBelow(run.child.pid, "WebKitWebProces").length > 0 && shown()) || run.exited,
      30000,
      "the window and its web process",
    );
    assert.equal(run.exited, false, run.stderr);
    for (const port of ports) assert.equal(await accepts(port), false, `port ${port}`);
  } finally {
    await stop(run);
  }
});

test("a second start that cannot reach a frozen window gives up, says so and runs alone", async () => {
  const env = sandboxEnv();
  await withWindow(app, env, [], async (driver) => {
    const first = windowPid(driver, app);
    process.kill(first, "SIGSTOP");
    const second = startAlone(env);
    try {
      // It would have waited for ever; it gives up after a few seconds.
      await until(() => second.stderr.includes("ne répond pas") || second.exited, 30000, "the second start");
      assert.match(second.stderr, /la fenêtre déjà ouverte ne répond pas/);
      // It does not end there: it runs as a window of its own.
      await new Promise((resolve) => setTimeout(resolve, waitLimit(2000)));
      assert.equal(second.exited, false, second.stderr);
    } finally {
      await stop(second);
      process.kill(first, "SIGCONT");
    }
  });
});

test("a data folder that cannot be made: the program starts with an empty recent list and says so", async () => {
  const env = sandboxEnv();
  fs.writeFileSync(path.join(env.HOME, "fichier"), "x");
  env.XDG_DATA_HOME = path.join(env.HOME, "fichier", "share");
  await withWindow(app, env, [], async (driver) => {
    const recent = await callInPage(driver, "recent_files", {});
    assert.equal(recent.status, 200, recent.text);
    assert.equal(recent.text, "[]");
    await driver.exec(`localStorage.setItem("kavro-test", "kept"); return true;`);
  });
  // The page's settings went to the folder that replaced it.
  assert.ok(fs.existsSync(path.join(env.HOME, ".local/share/pdf-kavro/webview/data")));

  const alone = startAlone(env);
  try {
    await until(() => alone.stderr.includes("ne peut pas être créé") || alone.exited, 60000, "the message");
    assert.match(alone.stderr, /le dossier de données « .*fichier\/share\/pdf-kavro » ne peut pas être créé/);
    // The web view's sandbox used to fail here and end the program.
    await new Promise((resolve) => setTimeout(resolve, waitLimit(3000)));
    assert.equal(alone.exited, false, alone.stderr);
  } finally {
    await stop(alone);
  }
});
