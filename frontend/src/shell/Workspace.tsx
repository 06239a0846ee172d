// The workspace of the window: the home screen when it shows, and one view per
// open document (only the active one displayed).
import { convertFile, forgetRecent } from "../app/commands";
import type { RecentEntry } from "../app/types";
import { DocView } from "../document/DocView";
import { currentLanguage } from "../i18n";
import { confirmCreated } from "../messages/created";
import { soleLegacyHolders } from "../settings/format";
import { HomeScreen } from "./HomeScreen";
import type { OpenDoc, TabsAction } from "./tabs";
import type { OpenRequest } from "./useOpening";

export interface WorkspaceProps {
  homeVisible: boolean;
  recents: RecentEntry[];
  opening: boolean;
  openFlow: (request?: OpenRequest) => Promise<void>;
  onNew: () => void;
  onHelp: () => void;
  docs: OpenDoc[];
  active: number | null;
  lost: { id: number } | null;
  dispatch: (action: TabsAction) => void;
  closeNow: (id: number) => void;
}

export function Workspace({ homeVisible, recents, opening, openFlow, onNew, onHelp, docs, active, lost, dispatch, closeNow }: WorkspaceProps) {
  // Documents opened together are counted together: each view decides once, when created.
  const legacyHolders = soleLegacyHolders(docs);
  return (
    <div className="workspace">
      {homeVisible && (
        <HomeScreen
          recents={recents}
          opening={opening}
          onOpen={() => void openFlow()}
          onOpenRecent={(idx) => void openFlow({ recent: idx })}
          onForgetRecent={(idx) => void forgetRecent(idx).catch(() => undefined)}
          onNew={onNew}
          onConvert={() => void confirmCreated(convertFile(null, "pdf", currentLanguage()))}
          onHelp={onHelp}
        />
      )}
      {docs.map((doc) => (
        <DocView
          key={doc.id}
          doc={doc}
          displayed={doc.id === active && !homeVisible}
          lost={lost}
          onOpenEnded={(name) => dispatch({ type: "openEnded", name })}
          onOpen={() => void openFlow()}
          onNew={onNew}
          onOpenFound={(found, page) => void openFlow({ found, page })}
          onDirty={(flag) => dispatch({ type: "dirty", id: doc.id, flag })}
          onSummary={(summary) => dispatch({ type: "summary", summary })}
          onClose={() => closeNow(doc.id)}
          legacyDraft={legacyHolders.has(doc.id)}
        />
      ))}
    </div>
  );
}
