// A modal dialog on a full-window overlay. The element marked data-cancel is
// what Escape presses (see dialogRules.ts).
import { useId, type ReactNode } from "react";

export function Dialog(props: {
  title: ReactNode;
  alert?: boolean;
  className?: string;
  icon?: ReactNode;
  children: ReactNode;
}) {
  const titleId = useId();
  return (
    <div className="overlay">
      <div
        role={props.alert ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-labelledby={titleId}
        className={`dialog ${props.className ?? ""}`}
      >
        <h2 id={titleId} className="dialog-title">
          {props.icon}
          {props.title}
        </h2>
        {props.children}
      </div>
    </div>
  );
}
