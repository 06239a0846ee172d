// The buttons of one entry in a list the user puts in order: up, down and
// remove. Each hands over the change to make to the list.
import { translate } from "../i18n";

// The list with the entry at `index` swapped with its neighbour; unchanged at the ends.
export function moved<T>(list: T[], index: number, by: -1 | 1): T[] {
  const other = index + by;
  if (index < 0 || index >= list.length || other < 0 || other >= list.length) return list;
  const next = [...list];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

export function OrderButtons<T>({ index, count, onChange }: { index: number; count: number; onChange: (change: (list: T[]) => T[]) => void }) {
  return (
    <>
      <button type="button" disabled={index === 0} onClick={() => onChange((list) => moved(list, index, -1))}>
        {translate("dsUp")}
      </button>
      <button type="button" disabled={index === count - 1} onClick={() => onChange((list) => moved(list, index, 1))}>
        {translate("dsDown")}
      </button>
      <button type="button" onClick={() => onChange((list) => list.filter((_, i) => i !== index))}>
        {translate("dsRemove")}
      </button>
    </>
  );
}
