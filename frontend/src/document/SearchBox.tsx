// The search field of the reading ribbon: the query, the hit count, stepping
// through the hits and the search across a folder.
import { ChevronDown, ChevronUp, FolderSearch } from "lucide-react";
import { translate } from "../i18n";
import type { SearchState } from "./useSearch";

export function SearchBox({ search }: { search: SearchState }) {
  const { query, setQuery, hits, hitIndex, runSearch, step, searchBox, runFolderSearch } = search;
  return (
    <div className="search-box">
      <input
        ref={searchBox}
        type="search"
        maxLength={256}
        placeholder={translate("search")}
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          if (event.target.value === "") runSearch("");
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") runSearch(query);
        }}
      />
      {hits && <span className="search-count">{hits.length > 0 ? translate("res", { i: hitIndex + 1, n: hits.length }) : translate("none")}</span>}
      {hits && hits.length > 1 && (
        <>
          <button type="button" className="icon" title={translate("prev")} aria-label={translate("prev")} data-act="prev" onClick={() => step(-1)}>
            <ChevronUp size={16} />
          </button>
          <button type="button" className="icon" title={translate("next")} aria-label={translate("next")} data-act="next" onClick={() => step(1)}>
            <ChevronDown size={16} />
          </button>
        </>
      )}
      <button type="button" className="icon" title={translate("folderSearch")} aria-label={translate("folderSearch")} data-act="folderSearch" onClick={runFolderSearch}>
        <FolderSearch size={16} />
      </button>
    </div>
  );
}
