// Search across a folder for the query of the search box, under a ticket of
// its own: the application reports its progress by it, and a blank query
// under a newer ticket cancels it.
import { useEffect, useRef, useState, type RefObject } from "react";
import { searchFolder } from "../app/commands";
import type { FolderMatch } from "../app/types";
import { listen } from "../ipc";
import { notifyUnlessCancelled } from "../messages/messages";
import { nextRequest } from "./imageCache";
import { isSearchProgress, searchProgressEvent, type Progress } from "./searchProgress";

export function useFolderSearch(query: string, searchBox: RefObject<HTMLInputElement | null>) {
  const [folder, setFolder] = useState<FolderMatch[] | null>(null);
  const [folderProgress, setFolderProgress] = useState<Progress | null>(null);
  const folderTicket = useRef<number | null>(null);

  useEffect(
    () =>
      listen(searchProgressEvent, (value) => {
        if (isSearchProgress(value) && value.command === "search_folder" && value.req === folderTicket.current) setFolderProgress({ done: value.done, total: value.total });
      }),
    [],
  );

  const runFolderSearch = () => {
    const text = query.trim();
    if (text === "") {
      searchBox.current?.focus();
      return;
    }
    const req = nextRequest();
    folderTicket.current = req;
    setFolderProgress({ done: 0, total: 0 });
    searchFolder(query, req).then(
      (matches) => {
        if (folderTicket.current !== req) return;
        folderTicket.current = null;
        setFolderProgress(null);
        setFolder(matches);
      },
      (failure: unknown) => {
        if (folderTicket.current !== req) return;
        folderTicket.current = null;
        setFolderProgress(null);
        notifyUnlessCancelled(failure);
      },
    );
  };

  const cancelFolderSearch = () => {
    if (folderTicket.current === null) return;
    folderTicket.current = null;
    setFolderProgress(null);
    searchFolder("", nextRequest()).catch(() => undefined);
  };

  return { folder, setFolder, runFolderSearch, cancelFolderSearch, folderProgress };
}
