// Carrying pending edits onto a file rewritten without its protection: the
// saved annotations and form fields they name are found again in the new
// listings. Its cost grows with the listings and the edits; both are at
// their limits here (5,000 annotations, all marked for removal, and 2,000
// field values). Run: bench/frontend/run.sh
import { bench } from "vitest";
import type { Existing, FormField } from "../../frontend/src/app/types";
import { carriedEdits, type PendingEdits } from "../../frontend/src/edits/pending";

const annotations = (base: number): Existing[] =>
  Array.from({ length: 5000 }, (_, i) => ({ oid: [base + i, 0], page: i % 50, sub: i % 3 ? "Square" : "Ink", x: i % 7, y: 10, w: 20, h: 20 }));
const fields = (base: number): FormField[] =>
  Array.from({ length: 2000 }, (_, i) => ({ oid: [base + i, 0], page: i % 50, name: `field ${i}`, kind: "text", value: "", on: "", options: [], x: 0, y: i, w: 1, h: 1, multiline: false }) as FormField);

const before = { existing: annotations(100), forms: fields(9000) };
const after = { existing: annotations(7), forms: fields(6000) };
const edits: PendingEdits = {
  anns: [],
  removed: before.existing.map((entry) => `${entry.oid[0]}.0`),
  vals: Object.fromEntries(before.forms.map((field) => [`${field.oid[0]}.0`, "x"])),
  texts: [],
};

bench("5,000 removals and 2,000 values carried", () => {
  carriedEdits(edits, before, after);
});
