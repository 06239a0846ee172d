// How long the key press the window is handling now waited for it, from the
// time stamp the press carries. The text a key types arrives in the same task
// as its press; outside that task no key is being handled.
let pressed: KeyboardEvent | null = null;

if (typeof window !== "undefined") {
  window.addEventListener(
    "keydown",
    (event) => {
      pressed = event;
      setTimeout(() => {
        if (pressed === event) pressed = null;
      }, 0);
    },
    true,
  );
}

// In ms; null while no key press is being handled.
export function keyWait(): number | null {
  return pressed === null ? null : performance.now() - pressed.timeStamp;
}
