// The documents of a folder search that contain the query, each with its number of hits.
import type { FolderMatch } from "../app/types";
import { translate } from "../i18n";

export function FolderResults({ matches, onChoose, onClose }: { matches: FolderMatch[]; onChoose: (match: FolderMatch) => void; onClose: () => void }) {
  return (
    <div className="folder-results" role="listbox">
      {matches.length === 0 && <div className="muted">{translate("none")}</div>}
      {matches.map((match) => (
        <button type="button" key={match.idx} onClick={() => onChoose(match)}>
          <span>{match.name}</span> <span className="muted">{match.total}</span>
        </button>
      ))}
      <button type="button" onClick={onClose}>
        {translate("close")}
      </button>
    </div>
  );
}
