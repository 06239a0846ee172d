// The search field of the reading ribbon: the query, the hit count, stepping
// through the hits (buttons, Enter and Shift+Enter), the search across a
// folder, and the progress of a running search with its stop button.
import { ChevronDown, ChevronUp, FolderSearch, X } from "lucide-react";
import { translate } from "../i18n";
import { searchFieldKey } from "./keymap";
import type { Progress } from "./searchProgress";
import type { SearchState } from "./useSearch";

function progressText(progress: Progress, key: "searchingPages" | "searchingFiles"): string {
  return progress.total > 0 ? translate(key, { done: progress.done, total: progress.total }) : translate("searching");
}

function StopButton({ act, onStop }: { act: string; onStop: () => void }) {
  return (
    <button type="button" className="icon" title={translate("stopSearch")} aria-label={translate("stopSearch")} data-act={act} onClick={onStop}>
      <X size={16} />
    </button>
  );
}

export function SearchBox({ search }: { search: SearchState }) {
  const { query, setQuery, hits, hitIndex, hitTotal, runSearch, step, searchBox, runFolderSearch, progress, folderProgress } = search;
  return (
    <div className="search-box">
      <input
        ref={searchBox}
        type="search"
        maxLength={256}
        placeholder={translate("search")}
        value={query}
        data-view-undo={query.trim() === "" || search.searched ? "" : undefined}
        onChange={(event) => {
          setQuery(event.target.value);
          if (event.target.value === "") runSearch("");
        }}
        onKeyDown={(event) => {
          const action = searchFieldKey(event, { searched: search.searched });
          if (action === null) return;
          event.preventDefault();
          if (action === "search") runSearch(query);
          else step(action === "next" ? 1 : -1);
        }}
      />
      {progress && (
        <>
          <span className="search-count" role="status">{progressText(progress, "searchingPages")}</span>
          <StopButton act="stopSearch" onStop={search.cancelSearch} />
        </>
      )}
      {!progress && hits && <span className="search-count">{hitTotal > 0 ? translate("res", { i: hitIndex + 1, n: hitTotal }) : translate("none")}</span>}
      {!progress && hits && hitTotal > 1 && (
        <>
          <button type="button" className="icon" title={`${translate("prev")} (⇧Enter)`} aria-label={translate("prev")} data-act="prev" onClick={() => step(-1)}>
            <ChevronUp size={16} />
          </button>
          <button type="button" className="icon" title={`${translate("next")} (Enter)`} aria-label={translate("next")} data-act="next" onClick={() => step(1)}>
            <ChevronDown size={16} />
          </button>
        </>
      )}
      {folderProgress ? (
        <>
          <span className="search-count" role="status">{progressText(folderProgress, "searchingFiles")}</span>
          <StopButton act="stopFolderSearch" onStop={search.cancelFolderSearch} />
        </>
      ) : (
        <button type="button" className="icon" title={translate("folderSearch")} aria-label={translate("folderSearch")} data-act="folderSearch" onClick={runFolderSearch}>
          <FolderSearch size={16} />
        </button>
      )}
    </div>
  );
}
