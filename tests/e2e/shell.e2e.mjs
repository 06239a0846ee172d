// The real pdf-kavro window under Xvfb, driven through WebKitWebDriver.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Driver } from "./webdriver.mjs";

const stage = process.env.KAVRO_STAGE;
const app = path.join(stage, "bin", "pdf-kavro");

function sandboxEnv() {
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
    LANG: "fr_CH.UTF-8",
  };
}

async function withWindow(env, args, body) {
  const driver = await Driver.start(env);
  try {
    await driver.open(app, args);
    await driver.waitFor("return document.querySelector('#root > *') !== null");
    return await body(driver);
  } finally {
    await driver.stop();
  }
}

test("the window shows the embedded page", async () => {
  await withWindow(sandboxEnv(), [], async (driver) => {
    assert.equal(await driver.title(), "PDF Kavro");
    assert.equal(await driver.exec("return location.href"), "kavro://app/index.html");
    assert.equal(await driver.exec("return document.documentElement.lang"), "fr");
  });
});

test("the page's policy keeps inline scripts from running", async () => {
  await withWindow(sandboxEnv(), [], async (driver) => {
    const ran = await driver.exec(`
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.body.appendChild(script);
      return window.__inlineRan === true;`);
    assert.equal(ran, false);
  });
});

test("an unknown command is rejected with the shell's text", async () => {
  await withWindow(sandboxEnv(), [], async (driver) => {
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
  await withWindow(sandboxEnv(), [], async (driver) => {
    await driver.exec(`location.href = "https://example.org/"; return true;`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await driver.exec("return location.href"), "kavro://app/index.html");
  });
});

test("local storage survives a restart", async () => {
  const env = sandboxEnv();
  await withWindow(env, [], async (driver) => {
    await driver.exec(`localStorage.setItem("kavro-test", "kept"); return true;`);
  });
  const value = await withWindow(env, [], (driver) => driver.exec(`return localStorage.getItem("kavro-test");`));
  assert.equal(value, "kept");
});
