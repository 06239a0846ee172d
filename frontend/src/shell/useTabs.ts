// The tab table as the shell holds it: state for rendering, and a ref that
// changes at once for window listeners (a launch result's errors may name a
// document it just opened).
import { useCallback, useRef, useState } from "react";
import { noTabs, tabsReducer, type TabsAction } from "./tabs";

export function useTabs() {
  const [tabs, setTabs] = useState(noTabs);
  const tabsRef = useRef(tabs);
  const dispatch = useCallback((action: TabsAction) => {
    tabsRef.current = tabsReducer(tabsRef.current, action);
    setTabs(tabsRef.current);
  }, []);
  return { tabs, tabsRef, dispatch };
}
