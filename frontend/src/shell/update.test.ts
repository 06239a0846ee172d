import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { checkUpdate, isNewerVersion, updateCheckAvailable } from "./update";

describe("versions", () => {
  test.each([
    ["0.1.1", "0.1.1", false],
    ["0.2.0", "0.1.9", true],
    ["0.1.10", "0.1.9", true],
    ["0.1.9", "0.1.10", false],
    ["1.0.0", "V1.0.0-beta", false],
    ["v2.0.0+build.7", "1.9.9", true],
    [" 1.2 ", "1.1.9", true],
    ["1.2", "1.2.0", false],
    ["x.1.0", "0.0.9", true],
    ["", "0.0.0", false],
  ])("%s newer than %s: %s", (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });

  test.each([
    ["Linux x86_64", true],
    ["MacIntel", true],
    ["Win32", false],
    ["WINDOWS", false],
    ["darwin", false], // "win" anywhere, in any case
  ])("the check exists on %s: %s", (platform, exists) => {
    expect(updateCheckAvailable(platform)).toBe(exists);
  });
});

// A stand-in for the product's site on the loopback interface.
describe("checking against a stand-in site", () => {
  let server: Server;
  let folder = "";
  let reply: { status: number; body: string } | "silence" = { status: 200, body: "{}" };
  const requests: { method?: string; url?: string; headers: IncomingHttpHeaders }[] = [];

  beforeAll(async () => {
    server = createServer((request, response) => {
      requests.push({ method: request.method, url: request.url, headers: request.headers });
      if (reply === "silence") return;
      response.writeHead(reply.status, { "Content-Type": "application/json" });
      response.end(reply.body);
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    folder = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  });
  afterAll(() => {
    server.closeAllConnections();
    server.close();
  });

  const serve = (status: number, body: unknown) => {
    reply = { status, body: typeof body === "string" ? body : JSON.stringify(body) };
  };
  const check = (running = "0.1.1", lang = "de") => checkUpdate(running, lang, { folder });

  test("a newer version is offered with the page of the language, else English, else French", async () => {
    const pages = { de: `${folder}de/download`, en: `${folder}en/download`, fr: `${folder}fr/telecharger` };
    serve(200, { version: "0.2.0", pages });
    expect(await check("0.1.1", "de")).toEqual({ version: "0.2.0", page: pages.de });
    expect(await check("0.1.1", "it")).toEqual({ version: "0.2.0", page: pages.en });
    serve(200, { version: "0.2.0", pages: { fr: pages.fr } });
    expect(await check("0.1.1", "pt")).toEqual({ version: "0.2.0", page: pages.fr });
    const last = requests[requests.length - 1];
    expect(last.method).toBe("GET");
    expect(last.url).toBe("/version.json");
    expect(last.headers.cookie).toBeUndefined();
    expect(last.headers.referer).toBeUndefined();
  });

  test.each([
    ["another site", { de: "https://elsewhere.example/kavro" }],
    ["a page that is not text", { de: 42 }],
    ["no pages", undefined],
  ])("%s: the folder itself is the page", async (_, pages) => {
    serve(200, { version: "1.0.0", pages });
    expect(await check()).toEqual({ version: "1.0.0", page: folder });
  });

  test.each([
    ["the same version", 200, { version: "0.1.1" }],
    ["an older version", 200, { version: "0.1.0" }],
    ["a version of two numbers", 200, { version: "0.2" }],
    ["a pre-release", 200, { version: "0.2.0-rc1" }],
    ["a version that is a number", 200, { version: 2 }],
    ["a list", 200, ["0.2.0"]],
    ["null", 200, "null"],
    ["a body that is not JSON", 200, "<html>maintenance</html>"],
    ["a missing file", 404, { version: "9.9.9" }],
    ["a server error", 500, { version: "9.9.9" }],
  ])("%s: nothing", async (_, status, body) => {
    serve(status, body);
    expect(await check()).toBeNull();
  });

  test("a skipped version is not offered again; a still newer one is", async () => {
    const stored = new Map([["updateSkip", "0.2.0"]]);
    vi.stubGlobal("localStorage", { getItem: (key: string) => stored.get(key) ?? null });
    try {
      serve(200, { version: "0.2.0" });
      expect(await check()).toBeNull();
      serve(200, { version: "0.2.1" });
      expect(await check()).toEqual({ version: "0.2.1", page: folder });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test("a site that does not answer in time: nothing", async () => {
    reply = "silence";
    const started = Date.now();
    expect(await checkUpdate("0.1.1", "en", { folder, timeoutMs: 300 })).toBeNull();
    expect(Date.now() - started).toBeLessThan(5000);
  });

  test("a site that cannot be reached: nothing", async () => {
    expect(await checkUpdate("0.1.1", "en", { folder: "http://127.0.0.1:9/" })).toBeNull();
  });
});
