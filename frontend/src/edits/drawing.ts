// Geometry both the page's drawing of shapes and the Inspector's sample use.
import type { DashStyle, ShapeKind } from "./toolStyle";

type Point = [number, number];

const unitShapes: Partial<Record<ShapeKind, Point[]>> = {
  triangle: [
    [0.5, 0],
    [1, 1],
    [0, 1],
  ],
  diamond: [
    [0.5, 0],
    [1, 0.5],
    [0.5, 1],
    [0, 0.5],
  ],
  // ten points, outer and inner in turn, from the top; slightly taller than wide
  star: Array.from({ length: 10 }, (_, t): Point => {
    const angle = ((-90 + t * 36) * Math.PI) / 180;
    const radius = t % 2 === 0 ? 0.5 : 0.19;
    return [0.5 + radius * Math.cos(angle), 0.5 + radius * Math.sin(angle) * 1.05 + 0.025];
  }),
};

// The polygon of a triangle, diamond or star in the box; empty for other shapes.
export function shapePoints(shape: ShapeKind, x: number, y: number, w: number, h: number): Point[] {
  return (unitShapes[shape] ?? []).map(([u, v]) => [x + u * w, y + v * h]);
}

// An SVG dash pattern for a border style at a line width; undefined is solid.
export function dashArray(dash: DashStyle | string, width: number): string | undefined {
  const n = Math.max(1, width);
  switch (dash) {
    case "dash":
      return `${4 * n} ${3 * n}`;
    case "dot":
      return `0 ${2.5 * n}`;
    case "dashdot":
      return `${5 * n} ${2.5 * n} 0 ${2.5 * n}`;
    default:
      return undefined;
  }
}
