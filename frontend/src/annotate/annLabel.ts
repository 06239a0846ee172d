// The accessible name of a pending annotation reached by the keyboard: its
// kind in the interface's words and, where it has one, its text.
import { translate, type Key } from "../i18n";
import type { AnnRecord } from "./records";

const shapeKeys: Readonly<Record<string, Key>> = { rect: "rect", ellipse: "ellipse", triangle: "triangle", diamond: "diamond", star: "star", line: "line", arrow: "arrow" };
const measureKeys: Readonly<Record<string, Key>> = { dist: "msDist", perim: "msPerim", area: "msArea", angle: "msAngle" };

function kindKey(a: AnnRecord): Key {
  switch (a.k) {
    case "mk":
      return a.kind;
    case "sh":
      return shapeKeys[a.shape] ?? "shapes";
    case "me":
      return measureKeys[a.kind] ?? "measure";
    default:
      return a.k;
  }
}

function textOf(a: AnnRecord): string {
  if (a.k === "tx" || a.k === "nt" || a.k === "st") return a.text.trim();
  if (a.k === "lk") return a.target;
  return "";
}

export function annLabel(a: AnnRecord): string {
  const kind = translate(kindKey(a));
  const text = textOf(a);
  return text === "" ? translate("annLabel", { kind }) : translate("annLabelText", { kind, text });
}
