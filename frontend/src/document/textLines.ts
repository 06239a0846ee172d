// What the text-line editors work out: the built-in font that stands in for
// a line's PDF font on screen, how wide an editor grows with its text, and
// whether an open editor survives a new reading of the page's lines.
import type { Block } from "../app/types";

export interface GuessedFont {
  family: string;
  bold: boolean;
  italic: boolean;
}

// Family rules, first match wins; the serif rule does not take sans faces.
const familyRules: readonly [RegExp, string][] = [
  [/calibri|carlito/, "carlito"],
  [/cambria|caladea/, "caladea"],
  [/poppins/, "poppins"],
  [/dejavusansmono|dejavumono/, "dejavumono"],
  [/dejavuserif/, "dejavuserif"],
  [/dejavu|verdana|tahoma/, "dejavusans"],
  [/courier|mono|consol|cousine|menlo/, "cour"],
];
const serifNames = /times|tinos|liberationserif|georgia|garamond|minion|palatino|bookantiqua|serif|roman/;

export function guessFontFamily(pdfFontName: string): GuessedFont {
  const name = pdfFontName
    .replace(/^[A-Z]{6}\+/, "")
    .toLowerCase()
    .replace(/[\s_-]/g, "");
  const bold = /bold|black|heavy|semibold|demi|extrabold/.test(name) || /w[6-9](?![a-z0-9])/.test(name);
  const italic = /italic|oblique|kursiv/.test(name);
  let family = familyRules.find(([rule]) => rule.test(name))?.[1];
  if (!family) family = serifNames.test(name) && !name.includes("sans") ? "times" : "helv";
  return { family, bold, italic };
}

// The CSS font a line is measured and typed in.
export function cssFont(look: GuessedFont, pixels: number, cssFamily: string): string {
  return `${look.italic ? "italic " : ""}${look.bold ? "bold " : ""}${pixels}px ${cssFamily}`;
}

// The text's width in CSS pixels, measured on a canvas, else estimated at half
// an em per character.
export function measureText(text: string, font: string, pixels: number, context: CanvasRenderingContext2D | null): number {
  if (!context) return text.length * pixels * 0.5;
  context.font = font;
  return context.measureText(text).width;
}

// An editor (or an edited line at rest) follows its text, from the line's own
// box up to the widest it may grow.
export function editorWidth(boxWidth: number, widest: number, measured: number): number {
  return Math.min(widest, Math.max(boxWidth, measured + 14));
}

// The editor open at `open` stays open when the page's lines are read again
// and its line is still there as it was: a late reply must not throw away
// what the user is typing. A line that changed has nothing left to edit.
export function editorAfterReread(before: readonly Block[], after: readonly Block[], open: number | null): number | null {
  if (open === null) return null;
  const was = before[open];
  const now = after[open];
  if (!was || !now || was.text !== now.text || was.ids.length !== now.ids.length) return null;
  return was.ids.every((id, i) => id === now.ids[i]) ? open : null;
}
