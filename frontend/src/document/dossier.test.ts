import { describe, expect, it } from "vitest";
import { mergeListed, titleFromName, todayText } from "./dossier";

describe("document file list", () => {
  it("titles drop only the last extension", () => {
    expect(titleFromName("report.final.pdf")).toBe("report.final");
    expect(titleFromName(".hidden")).toBe(".hidden");
    expect(titleFromName("x".repeat(250) + ".pdf")).toHaveLength(200);
  });

  it("appends only files it does not list yet, keeping edited titles", () => {
    const first = mergeListed([], [{ id: 0, name: "cv.pdf" }]);
    const edited = [{ ...first[0], title: "Curriculum" }];
    const merged = mergeListed(edited, [
      { id: 0, name: "cv.pdf" },
      { id: 1, name: "letter.docx" },
    ]);
    expect(merged).toEqual([
      { id: 0, name: "cv.pdf", title: "Curriculum" },
      { id: 1, name: "letter.docx", title: "letter" },
    ]);
  });

  it("writes today's date with the month as a word", () => {
    const day = new Date(2026, 11, 14);
    expect(todayText("en", day)).toBe("December 14, 2026");
    expect(todayText("fr", day)).toBe("14 décembre 2026");
  });
});
