// The sample service agreement of the checks' tests as glyphs of 10 pt,
// set as sampleGlyphs sets them; amounts end at their right edge.
import type { Ch } from "../app/types";
import contract from "./sampleContract.json";
import { glyphs } from "./sampleGlyphs";

export const mm = (v: number) => (v * 72) / 25.4;

// The width sampleGlyphs gives a text of 10 pt.
const width = (text: string) => [...text].reduce((w, c) => w + (c === " " ? 6 : 5), 0);

export function contractGlyphs(): Ch[] {
  return (contract.lines as (string | number)[][]).flatMap(([x, top, text, right, amount]) => {
    const line = glyphs(String(text), mm(Number(x)), mm(Number(top)), 10);
    if (amount === undefined) return line;
    return [...line, ...glyphs(String(amount), mm(Number(right)) - width(String(amount)), mm(Number(top)), 10)];
  });
}
