// The rail's settings menu: theme, language, update check, about.
import { useEffect, useRef } from "react";
import { BookOpen, Monitor, Moon, Sun } from "lucide-react";
import { languages, setLanguage, translate, useLanguage, type Key } from "../i18n";
import type { ThemeChoice } from "../settings/storage";

const themeButtons: { value: ThemeChoice; key: Key; icon: typeof Sun }[] = [
  { value: "auto", key: "system", icon: Monitor },
  { value: "jour", key: "day", icon: Sun },
  { value: "nuit", key: "night", icon: Moon },
  { value: "sepia", key: "sepia", icon: BookOpen },
];

export function SettingsMenu(props: {
  theme: ThemeChoice;
  onTheme: (choice: ThemeChoice) => void;
  // undefined where the update check does not exist
  updateCheck?: "on" | "off" | null;
  onUpdateCheck: (on: boolean) => void;
  version: string;
  onClose: () => void;
}) {
  const lang = useLanguage();
  const menu = useRef<HTMLDivElement>(null);
  const { onClose } = props;
  useEffect(() => {
    // A click outside closes the menu; the rail's own button toggles it.
    const onDown = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!target || menu.current?.contains(target) || target.closest("[data-rail='settings']")) return;
      onClose();
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, [onClose]);
  return (
    <div className="settings-menu" role="menu" ref={menu}>
      <div className="menu-heading">{translate("theme")}</div>
      <div className="theme-row">
        {themeButtons.map(({ value, key, icon: Icon }) => (
          <button
            key={value}
            type="button"
            className="theme-choice"
            data-theme-choice={value}
            aria-pressed={props.theme === value}
            onClick={() => props.onTheme(value)}
          >
            <Icon size={16} aria-hidden="true" />
            <span>{translate(key)}</span>
          </button>
        ))}
      </div>
      <div className="menu-heading">{translate("lang")}</div>
      <div className="language-list">
        {languages.map((language) => (
          <button
            key={language.code}
            type="button"
            role="menuitemradio"
            aria-checked={language.code === lang}
            data-lang={language.code}
            onClick={() => setLanguage(language.code)}
          >
            {language.name}
          </button>
        ))}
      </div>
      {props.updateCheck !== undefined && (
        <label className="check-row">
          <input type="checkbox" checked={props.updateCheck === "on"} onChange={(event) => props.onUpdateCheck(event.target.checked)} />
          <span>{translate("upSetting")}</span>
        </label>
      )}
      <div className="about">
        <div>PDF Kavro {props.version}</div>
        <div className="muted small">{translate("aboutLicense")}</div>
      </div>
    </div>
  );
}
