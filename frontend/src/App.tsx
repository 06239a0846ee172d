import { useEffect, useState } from "react";
import { FileText } from "lucide-react";
import { invoke, listen } from "./ipc";

interface DocSummary {
  id: number;
  name: string;
  pages: { w: number; h: number }[];
}

export default function App() {
  const [opened, setOpened] = useState<DocSummary[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const stopOpened = listen("pdf-opened", (doc) => setOpened((docs) => [...docs, doc as DocSummary]));
    const stopError = listen("pdf-error", (payload) => setError((payload as { message: string }).message));
    invoke<{ opened: DocSummary[] }>("take_launch_files")
      .then((result) => setOpened((docs) => [...docs, ...(result.opened ?? [])]))
      .catch(() => undefined);
    return () => {
      stopOpened();
      stopError();
    };
  }, []);

  return (
    <main className="home">
      <h1>
        <FileText aria-hidden="true" /> PDF Kavro
      </h1>
      <ul id="documents">
        {opened.map((doc) => (
          <li key={doc.id} data-doc-id={doc.id}>
            {doc.name} ({doc.pages.length})
          </li>
        ))}
      </ul>
      {error && <p role="alert">{error}</p>}
    </main>
  );
}
