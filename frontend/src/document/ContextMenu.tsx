// A pop-up menu at a point: it keeps inside the window, takes the keyboard
// while open and gives the focus back when it closes.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Check } from "lucide-react";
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
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const focusRef = useRef(focus);
  focusRef.current = focus;
  // The callbacks may change while the menu is open; the listeners stay.
  const handlers = useRef({ onChoose, onClose });
  handlers.current = { onChoose, onClose };
  const anchorRef = useRef(anchor);
  anchorRef.current = anchor;

  // Laid out hidden first, then moved inside the window.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setPlace(placeMenu(x, y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [x, y]);

  useEffect(() => {
    if (focus >= 0) box.current?.querySelector<HTMLButtonElement>(`[data-index="${focus}"]`)?.focus();
  }, [focus, place]);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const onClose = () => handlers.current.onClose();
    const onChoose = (id: string) => handlers.current.onChoose(id);
    const choose = (index: number) => {
      const item = itemsRef.current[index];
      if (!item || item === "-" || item.disabled) return;
      onClose();
      onChoose(item.id);
    };
    const onKey = (event: KeyboardEvent) => {
      event.stopPropagation();
      if (["Shift", "Control", "Alt", "Meta"].includes(event.key)) return;
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        choose(focusRef.current);
      } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setFocus(nextEnabled(itemsRef.current, focusRef.current, event.key === "ArrowDown" ? 1 : -1));
      } else {
        if (event.key === "Escape" || event.key === "Tab") event.preventDefault();
        onClose();
      }
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!box.current?.contains(target) && !anchorRef.current?.contains(target)) onClose();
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
  }, []);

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

