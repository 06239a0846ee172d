import { describe, expect, it } from "vitest";
import type { Ann } from "../app/types";
import { checkEnvelope, placedAddress, pointsPerMm, windowAddressPoint } from "./envelope";
import { buildPageLines } from "./pageText";
import { contractGlyphs } from "./sampleContract";
import { glyphs } from "./sampleGlyphs";

const mm = (v: number) => v * pointsPerMm;
// Lines 10 pt high, one every `step` mm, starting at (x, y) mm.
const block = (texts: string[], x: number, y: number, step = 5) => texts.flatMap((text, i) => glyphs(text, mm(x), mm(y + i * step), 10));
const check = (chars: ReturnType<typeof glyphs>, side: "right" | "left" = "right", w = 595.3, h = 841.9, placed: Ann[] = []) => checkEnvelope(buildPageLines(0, chars), side, w, h, placed);
const address = ["Madame", "Zoé Muster", "Rue du Lac 12", "1003 Lausanne"];

describe("checkEnvelope", () => {
  it("finds an address in the right window and nothing in the left one", () => {
    const chars = block(address, 120, 50);
    expect(check(chars)).toMatchObject({ status: "ok", lines: address, cut: [], tooMany: false });
    expect(check(chars, "left")).toMatchObject({ status: "empty", address: null });
  });

  it("names the line that may be hidden", () => {
    const result = check(block([...address, "Suisse"], 120, 62, 5));
    expect(result.status).toBe("partial");
    expect(result.cut).toEqual(["Suisse"]);
    expect(check(block(address, 115, 36)).status).toBe("outside");
  });

  it("takes the address block alone, not the date line below it", () => {
    expect(check(contractGlyphs())).toMatchObject({ status: "ok", lines: ["Madame", "Zoé Favre", "Rue du Lac 12", "1800 Vevey"], cut: [], tooMany: false });
    // Without a blank line the date line still is no part of the address.
    expect(check(block([...address, "Lausanne, le 2 juin 2025"], 120, 62)).status).toBe("ok");
    // As a word processor writes a Swiss letter: its spaces are glyphs narrower than the gap a word space
    // needs by the glyphs' tall boxes; the date line follows after a blank line.
    const written = [...address, "", "Lausanne, le 16 décembre 2026"].flatMap((text, i) => {
      let x = mm(120);
      return [...text].map((c) => {
        const w = c === " " ? 3.06 : 5.5;
        x += w;
        return { c, x: x - w, y: mm(50) + i * 13.2, w, h: 15.1 };
      });
    });
    expect(check(written)).toMatchObject({ status: "ok", lines: address, cut: [], tooMany: false });
    // A line of the address that runs below the safe zone is at risk.
    expect(check(block([...address, "Suisse"], 120, 62)).cut).toEqual(["Suisse"]);
  });

  it("splits a line at three spaces and counts only pieces near the window", () => {
    const line = `Expéditeur SA${" ".repeat(40)}Madame Muster`;
    const result = check(glyphs(line, mm(20), mm(55), 10));
    expect(result.lines).toEqual(["Madame Muster"]);
    expect(check(block(Array.from({ length: 7 }, (_, i) => `ligne ${i}`), 120, 48, 4.5)).tooMany).toBe(true);
  });

  it.each([
    [595, 842, "ok"],
    [612, 792, "notA4"],
    [841.9, 595.3, "notA4"],
  ])("a page of %s × %s pt", (w, h, status) => {
    expect(check(block(address, 120, 50), "right", w, h).status).toBe(status);
  });

  it("places a typed address at the safe zone's corner, on white", () => {
    expect(windowAddressPoint("left")).toEqual({ x: mm(24), y: mm(50) + 10 });
    expect(placedAddress("right", "  A\nB  ")).toEqual([{ k: "tx", page: 0, x: mm(120), y: mm(50) + 10, text: "A\nB", size: 10, bg: "#ffffff" }]);
  });

  it("covers the printed address it places one over, and reads the page as it will print", () => {
    const high = block(address, 120, 40);
    const before = check(high);
    expect(before).toMatchObject({ status: "partial", cut: ["Madame", "Zoé Muster"] });
    const [x, y, w, h] = before.address!;
    expect([x, y, x + w, y + h].map((v) => Math.round(v / mm(1)))).toEqual([119, 39, 145, 59]);
    const typed = ["Madame", "Zoé Favre", "Rue du Lac 12", "1800 Vevey"];
    const placed = placedAddress("right", typed.join("\n"), before.address);
    expect(placed.map((a) => a.k)).toEqual(["sh", "tx"]);
    expect(placed[0]).toMatchObject({ shape: "rect", x, y, w, h, fill: "#ffffff", stroke: "" });
    expect(check(high, "right", 595.3, 841.9, placed)).toEqual({ status: "ok", lines: typed, cut: [], tooMany: false, address: null });
    // The typed address alone leaves the printed one showing above it.
    expect(check(high, "right", 595.3, 841.9, placed.slice(1)).lines).toContain("Zoé Muster");
    // Saved annotations of another page, and redaction zones, count as they print.
    const zone = { k: "rd", page: 0, x, y, w, h } as unknown as Ann;
    expect(check(high, "right", 595.3, 841.9, [zone]).status).toBe("empty");
    expect(check(high, "right", 595.3, 841.9, [{ ...zone, page: 1 }]).status).toBe("partial");
  });

  it("covers the whole address found, and no sender line across the window", () => {
    // A sender line under the letterhead, 7 pt, across the page and through the window's outer zone.
    const sender = glyphs("Atelier Mercier Sàrl · Rue Centrale 8 · 1005 Lausanne · 021 555 12 34 · www.mercier.ch", mm(25), mm(36), 7);
    const box = (chars: ReturnType<typeof glyphs>) => {
      const [x, y, w, h] = check(chars).address!;
      return [x, y, x + w, y + h].map((v) => Math.round(v / mm(1)));
    };
    // Indented 9 cm: under the window's edge, nothing in the part always shown.
    const indented = [...sender, ...block(address, 115, 50)];
    expect(check(indented).status).toBe("outside");
    expect(box(indented)).toEqual([114, 49, 140, 69]);
    // Indented less: the first line lies wholly beside the window, and is covered too.
    const beside = [...sender, ...block(address, 100, 50)];
    expect(check(beside).lines).not.toContain("Madame");
    expect(box(beside)).toEqual([99, 49, 125, 69]);
    // In the window, the sender line's own block stays out of the address and of its box.
    const inWindow = [...sender, ...block(address, 120, 48)];
    expect(check(inWindow)).toMatchObject({ status: "ok", lines: address });
    expect(box(inWindow)).toEqual([119, 47, 145, 67]);
  });

  it.each([
    ["an address under the window's edge", block(address, 113, 70), "outside", true],
    ["a subject line under the window's edge", block(["Subject: renovation works"], 113, 90), "outside", false],
    ["nothing near the window", block(address, 22, 50), "empty", false],
  ])("finds the printed address to cover: %s", (_, chars, status, found) => {
    const result = check(chars);
    expect(result.status).toBe(status);
    expect(result.address !== null).toBe(found);
  });
});
