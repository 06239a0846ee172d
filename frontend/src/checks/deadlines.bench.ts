// The deadlines check on long lines: one line of some 30 KB holding 1,600
// dates (announced clause by clause, as a bare list, as one running clause,
// as payment terms), then the same line four and sixteen times as long, whose
// times should grow four and sixteen times; and the same check from a page's
// glyphs, as the dialog runs it. Run with bench/frontend_checks_bench.sh.
import { bench, describe } from "vitest";
import type { Ch } from "../app/types";
import { findDeadlines } from "./deadlines";
import { buildPageLines } from "./pageText";

const date = (i: number) => `${String(1 + (i % 28)).padStart(2, "0")}.${String(1 + (i % 12)).padStart(2, "0")}.${2020 + (i % 10)}`;

// Each about 19 characters a date, as in a dense schedule.
const shapes: Record<string, (i: number) => string> = {
  clauses: (i) => `Due by ${date(i)}; `,
  list: (i) => `${date(i)}, item ${i % 99}, `,
  running: (i) => `due by ${date(i)} and `,
  terms: (i) => `of ${date(i)} net 30 `,
};

const lineOf = (shape: (i: number) => string, dates: number) => Array.from({ length: dates }, (_, i) => shape(i)).join("");

for (const [name, shape] of Object.entries(shapes)) {
  describe(`one line, ${name}`, () => {
    for (const dates of [1600, 6400, 25600]) {
      const lines = [{ text: lineOf(shape, dates), page: 0 }];
      bench(`${dates} dates, ${Math.round(lines[0].text.length / 1024)} KB`, () => {
        findDeadlines(lines);
      });
    }
  });
}

// Glyphs of one text line, 5 pt a character, a space leaving a gap.
function glyphLine(text: string): Ch[] {
  const out: Ch[] = [];
  [...text].forEach((c, i) => {
    if (c !== " ") out.push({ c, x: 40 + i * 5, y: 100, w: 4.5, h: 10 } as Ch);
  });
  return out;
}

describe("from the glyphs of one page", () => {
  const glyphs = glyphLine(lineOf(shapes.clauses, 1600));
  bench(`1600 dates, ${glyphs.length} glyphs`, () => {
    findDeadlines(buildPageLines(0, glyphs));
  });
});
