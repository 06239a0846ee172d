import { describe, expect, it } from "vitest";
import { thumbScrollFor, thumbSlots, visibleSlots } from "./thumbs";

describe("thumbnail slots", () => {
  const pages = Array.from({ length: 2000 }, () => ({ w: 600, h: 800 }));
  const slots = thumbSlots(pages); // 160 + 30 = 190 px per slot

  it("stacks slots at fixed offsets", () => {
    expect(slots.offsets[3]).toBe(570);
    expect(slots.total).toBe(380000);
  });

  it("renders only the slots near the visible range", () => {
    expect(visibleSlots(slots, 0, 600)).toEqual([0, 4]);
    expect(visibleSlots(slots, 190000, 600)).toEqual([998, 1004]);
    expect(visibleSlots(thumbSlots([]), 0, 600)).toEqual([0, -1]);
  });

  it("scrolls the current slot 40 px below the top only when it is not wholly shown", () => {
    expect(thumbScrollFor(slots, 1, 0, 600)).toBeNull();
    expect(thumbScrollFor(slots, 1000, 0, 600)).toBe(189960);
    expect(thumbScrollFor(slots, 0, 100, 600)).toBe(0);
  });
});
