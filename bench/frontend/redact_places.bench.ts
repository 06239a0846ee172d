// Finding every occurrence of a name to redact on one dense page (a register
// listing it on every row): its cost should grow with the page's characters,
// so doubling the rows should about double the time. Run: bench/frontend/run.sh
import { bench, describe } from "vitest";
import type { Ch } from "../../frontend/src/app/types";
import { redactPlaces } from "../../frontend/src/annotate/extras";

const row = (y: number): Ch[] => [..."x dupont"].map((c, i) => ({ c, x: 10 + i * 6, y, w: 6, h: 10 }));

describe("redactPlaces, one hit per row", () => {
  for (const hits of [300, 600, 1200, 2400]) {
    const page = Array.from({ length: hits }, (_, i) => row(i * 12)).flat();
    bench(`${hits} hits`, () => {
      if (redactPlaces(page, "dupont", 0, "black").length !== hits) throw new Error("a hit was missed");
    });
  }
});
