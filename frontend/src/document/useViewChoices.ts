// What the user chose in a document view: the side panel and its tab, the
// page in view, night reading, the tool and the ribbon's tab, the scope of
// scan treatments and the pages chosen in the organiser (they outlive tab changes).
import { useState } from "react";
import { readStored, writeStored } from "../settings/storage";
import type { Tool } from "./PageView";
import type { RibbonTab, ScanScope } from "./ribbon";
import type { SideTab } from "./SidePanel";

export function useViewChoices() {
  const [panel, setPanel] = useState(true);
  const [sideTab, setSideTab] = useState<SideTab>("thumbs");
  const [current, setCurrent] = useState(0);
  const [night, setNight] = useState(() => readStored("nightRead") === "1");
  const [tool, setTool] = useState<Tool>("sel");
  const [tab, setTab] = useState<RibbonTab>("read");
  const [scanScope, setScanScope] = useState<ScanScope>("cur");
  const [selectedPages, setSelectedPages] = useState<number[]>([]);
  const toggleNight = () => {
    setNight((on) => {
      writeStored("nightRead", on ? "0" : "1");
      return !on;
    });
  };
  return { panel, setPanel, sideTab, setSideTab, current, setCurrent, night, toggleNight, tool, setTool, tab, setTab, scanScope, setScanScope, selectedPages, setSelectedPages };
}

export type ViewChoices = ReturnType<typeof useViewChoices>;
