// The search box's query and what it runs: search in the document and its
// partner, and search across a folder.
import { useRef, useState } from "react";
import { useDocumentSearch, type SearchTargets } from "./useDocumentSearch";
import { useFolderSearch } from "./useFolderSearch";

export function useSearch(targets: SearchTargets) {
  const [query, setQuery] = useState("");
  const searchBox = useRef<HTMLInputElement>(null);
  const { searched, ...inDocument } = useDocumentSearch(targets);
  const inFolder = useFolderSearch(query, searchBox);
  return {
    query,
    setQuery,
    searched: searched !== null && searched === query && inDocument.hits !== null,
    searchBox,
    ...inDocument,
    ...inFolder,
  };
}

export type SearchState = ReturnType<typeof useSearch>;
