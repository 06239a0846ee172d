// A pop-up menu at a point: it keeps inside the window, takes the keyboard
// while open and gives the focus back when it closes.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { Check } from "lucide-react";
import { isTab } from "../shell/dialogRules";
import { nextEnabled, placeMenu, type MenuItem } from "./menu";

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onChoose: (id: string) => void;
  onClose: () => void;
  // The button that opened the menu: a press on it is left to that button.
  anchor?: Element | null;
  className?: string;
}

export function ContextMenu({ x, y, items, onChoose, onClose, anchor, className }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [focus, setFocus] = useState(() => nextEnabled(items, -1, 1));

  // Laid out hidden first, then moved inside the window.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setPlace(placeMenu(x, y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [x, y]);

  useEffect(() => {
    if (focus >= 0) box.current?.querySelector<HTMLButtonElement>(`[data-index="${focus}"]`)?.focus();
  }, [focus, place]);

  useMenuInput(box, { items, focus, setFocus, onChoose, onClose, anchor });

  return (
    <div
      ref={box}
      className={className ? `context-menu ${className}` : "context-menu"}
      role="menu"
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: "hidden" }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((item, index) =>
        item === "-" ? (
          <hr key={index} />
        ) : (
          <button
            type="button"
            key={index}
            data-index={index}
            data-menu={item.id}
            role={item.ticked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.ticked}
            disabled={item.disabled}
            onClick={() => {
              onClose();
              onChoose(item.id);
            }}
          >
            <span className="mark">{item.ticked ? <Check size={14} /> : null}</span>
            {item.label}
          </button>
        ),
      )}
    </div>
  );
}

interface MenuInput {
  items: MenuItem[];
  focus: number;
  setFocus: (index: number) => void;
  onChoose: (id: string) => void;
  onClose: () => void;
  anchor?: Element | null;
}

// While the menu is open it takes the keyboard: the arrows move the focus,
// Enter and Space choose, other keys close it. A press outside it (and
// outside its button), a resize, leaving the window or a scroll close it too.
// Closing gives the focus back to where it was, unless a dialog opened.
function useMenuInput(box: RefObject<HTMLDivElement | null>, input: MenuInput) {
  // The items, focus and callbacks may change while the menu is open; the listeners stay.
  const now = useRef(input);
  now.current = input;
  const { setFocus } = input;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const onClose = () => now.current.onClose();
    const onChoose = (id: string) => now.current.onChoose(id);
    const choose = (index: number) => {
      const item = now.current.items[index];
      if (!item || item === "-" || item.disabled) return;
      onClose();
      onChoose(item.id);
    };
    const onKey = (event: KeyboardEvent) => {
      event.stopPropagation();
      if (["Shift", "Control", "Alt", "Meta"].includes(event.key)) return;
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        choose(now.current.focus);
      } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setFocus(nextEnabled(now.current.items, now.current.focus, event.key === "ArrowDown" ? 1 : -1));
      } else {
        if (event.key === "Escape" || isTab(event)) event.preventDefault();
        onClose();
      }
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!box.current?.contains(target) && !now.current.anchor?.contains(target)) onClose();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("resize", onClose);
    window.addEventListener("blur", onClose);
    window.addEventListener("scroll", onClose, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("resize", onClose);
      window.removeEventListener("blur", onClose);
      window.removeEventListener("scroll", onClose, true);
      if (before && document.contains(before) && !document.querySelector(".overlay")) before.focus();
    };
  }, [box, setFocus]);
}
