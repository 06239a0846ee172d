// The tools a document view's ribbon brings beyond reading: the tools' style,
// annotating, privacy, the QR-bill, the checks; and the choice of tab and
// tool (a new tool never acts on the annotation chosen under the old one).
import type { RefObject } from "react";
import type { DocSummary, Existing, FormField } from "../app/types";
import { useAnnotate } from "../annotate/useAnnotate";
import { useChecks } from "../checks/useChecks";
import type { PendingEditsApi } from "../edits/editsApi";
import { useToolStyle } from "../inspector/useToolStyle";
import { usePrivacyTools } from "../privacy/usePrivacyTools";
import { useQrBillTool } from "../qrbill/useQrBillTool";
import type { PageColumnHandle } from "./PageColumn";
import type { Tool } from "./PageView";
import { chooseTool, toolForTab, type RibbonTab } from "./ribbon";
import type { ViewChoices } from "./useViewChoices";
import { editingTabs } from "./ViewInspector";

export interface ViewToolsContext {
  doc: DocSummary;
  revision: number;
  choices: ViewChoices;
  edits: PendingEditsApi;
  existing: Existing[];
  forms: readonly FormField[];
  busy: boolean;
  setBusy: (on: boolean) => void;
  main: RefObject<PageColumnHandle | null>;
  partnerView: RefObject<PageColumnHandle | null>;
  partner: DocSummary | null;
  choosePartner: () => Promise<DocSummary | null>;
  scrollToPage: (index: number) => void;
  // the ribbon's action of an id (the checks' buttons run others)
  act: (id: string) => void;
}

export function useViewTools({ doc, revision, choices, edits, existing, forms, busy, setBusy, main, partnerView, partner, choosePartner, scrollToPage, act }: ViewToolsContext) {
  const docId = doc.id;
  const { current, tool, setTool, tab, setTab, scanScope } = choices;
  const [toolStyle, setToolStyle] = useToolStyle();
  const annotate = useAnnotate({ docId, pages: doc.pages, existing, edits, style: toolStyle, takeUp: editingTabs.includes(tab), busy, setBusy, setStyle: setToolStyle, scope: scanScope, onTool: setTool, goto: (page, y) => main.current?.scrollToPage(page, y) });
  const onRedactionTool = () => {
    setTab("edit");
    setTool("rd");
  };
  const privacy = usePrivacyTools({ docId, edits, redactionMode: toolStyle.rdMode, onRedactionTool });
  const qrBill = useQrBillTool({ docId, page: current, edits, goto: (index) => main.current?.scrollToPage(index) });
  const gotoPartner = (index: number) => partnerView.current?.scrollToPage(index);
  const checks = useChecks({ doc, revision, current, partner, choosePartner, edits, existing, forms, redactMode: toolStyle.rdMode, goto: scrollToPage, gotoPartner, act });

  const chooseTab = (next: RibbonTab) => {
    edits.select(null);
    setTab(next);
    setTool(toolForTab(next, tool ?? "sel") as Tool);
  };
  const pickTool = (chosen: string) => {
    const { tool: next, openPad } = chooseTool(tool, chosen, annotate.signature !== null);
    edits.select(null);
    setTool(next as Tool);
    if (openPad) annotate.setDialog("pad");
  };
  return { toolStyle, setToolStyle, annotate, privacy, qrBill, checks, chooseTab, pickTool, toolsBusy: privacy.busy || checks.busy || qrBill.busy };
}
