// The Inspector of a document view: the selected pending annotation's style
// (tool sel), else the tool's style outside the read tab, else an idle panel
// where things change; a small button brings a hidden one back.
import { ToolExtra } from "../annotate/ToolExtra";
import type { AnnotateState } from "../annotate/useAnnotate";
import type { PendingEditsApi } from "../edits/editsApi";
import { hasInspector, styleOfAnn, styledTags, type ToolStyle } from "../edits/toolStyle";
import { translate } from "../i18n";
import { IdleInspector, Inspector } from "../inspector/Inspector";
import { useInspectorHidden, useSystemFonts } from "../inspector/useToolStyle";
import type { Tool } from "./PageView";
import type { RibbonTab } from "./ribbon";

export const editingTabs: readonly RibbonTab[] = ["annotate", "edit", "fill", "measure"];

export interface ViewInspectorProps {
  presenting: boolean;
  tool: Tool;
  setTool: (tool: Tool) => void;
  tab: RibbonTab;
  edits: PendingEditsApi;
  toolStyle: ToolStyle;
  setToolStyle: (change: Partial<ToolStyle>) => void;
  annotate: AnnotateState;
  checks: { busy: boolean; act: (id: string) => boolean };
}

export function ViewInspector({ presenting, tool, setTool, tab, edits, toolStyle, setToolStyle, annotate, checks }: ViewInspectorProps) {
  const [hidden, setHidden] = useInspectorHidden();
  const selectedAnn = edits.selected !== null ? edits.edits.anns[edits.selected] : undefined;
  const selectionStyle = tool === "sel" && selectedAnn && styledTags.has(selectedAnn.k) ? styleOfAnn(selectedAnn, toolStyle) : null;
  const inspectorTool = selectionStyle ? selectionStyle.tool : tab !== "read" && hasInspector(tool) ? (tool as string) : null;
  const idleInspector = inspectorTool === null && editingTabs.includes(tab);
  const systemFontList = useSystemFonts(inspectorTool === "tx" || inspectorTool === "date");
  if (presenting || (inspectorTool === null && !idleInspector)) return null;
  if (hidden)
    return (
      <button type="button" className="inspector-show" data-ins="show" title={translate("insShow")} onClick={() => setHidden(false)}>
        {translate("insShort")}
      </button>
    );
  if (inspectorTool === null) return <IdleInspector tool={tool} onHide={() => setHidden(true)} />;
  return (
    <Inspector
      tool={inspectorTool}
      style={selectionStyle ? selectionStyle.style : toolStyle}
      onStyle={selectionStyle ? edits.styleSelected : setToolStyle}
      selection={selectionStyle !== null}
      onClose={() => (selectionStyle ? edits.select(null) : setTool("sel"))}
      onHide={() => setHidden(true)}
      onCalibrate={() => setTool("mc" as Tool)}
      systemFonts={systemFontList}
      extra={
        !selectionStyle && (
          <>
            <ToolExtra tool={inspectorTool} anns={edits.edits.anns} style={toolStyle} state={annotate} />
            {inspectorTool === "rd" && (
              <section className="inspector-section tool-extra">
                <button type="button" data-act="piiBtn" disabled={checks.busy} onClick={() => checks.act("piiBtn")}>
                  {translate("piiBtn")}
                </button>
              </section>
            )}
          </>
        )
      }
    />
  );
}
