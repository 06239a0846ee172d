// The dialogs of a document view that gather values for one command, and
// printing (its dialog, then the job).
import type { Decor, PageSize } from "../app/types";
import { PhotosDialog } from "../photos/PhotosDialog";
import { BookletDialog, CompressDialog, CropDialog, DecorateDialog, EnhanceDialog, ExtractDialog, PropsDialog, SplitDialog } from "./DocDialogs";
import type { PropsFields } from "./docDialogs";
import { DossierDialog } from "./DossierDialog";
import { pagesConcerned, rangeText } from "./organiser";
import { PrintDialog, PrintJob } from "./Printing";
import type { PageOp, ScanOp } from "../app/commands";
import type { Printing, ViewDialog } from "./useDocCommands";

export interface ViewDialogsProps {
  docId: number;
  pages: PageSize[];
  current: number;
  // pending edits (printing says they are not printed), unsaved changes (the booklet says so)
  pending: boolean;
  dirty: boolean;
  // the document's properties can be changed
  editable: boolean;
  selectedPages: number[];
  dialog: ViewDialog | null;
  setDialog: (dialog: ViewDialog | null) => void;
  closeDialog: () => void;
  printing: Printing;
  setPrinting: (printing: Printing) => void;
  applyProps: (fields: PropsFields) => Promise<void>;
  decorate: (decor: Decor, allPages: boolean) => Promise<void>;
  split: (every: number) => Promise<void>;
  extract: (pages: number[]) => Promise<void>;
  compress: (level: number) => Promise<void>;
  runScan: (op: ScanOp) => Promise<void>;
  runPageOp: (op: PageOp, indices: number[], to?: number, margins?: number[]) => Promise<void>;
}

export function ViewDialogs(props: ViewDialogsProps) {
  const { docId, pages, dialog, closeDialog, printing, setPrinting } = props;
  return (
    <>
      {printing === "dialog" && (
        <PrintDialog pageCount={pages.length} current={props.current} dirty={props.pending} onUse={(options) => setPrinting({ options, sizes: pages })} onClose={() => setPrinting(null)} />
      )}
      {printing !== null && printing !== "dialog" && <PrintJob docId={docId} sizes={printing.sizes} options={printing.options} onDone={() => setPrinting(null)} />}
      {dialog === "props" && <PropsDialog docId={docId} editable={props.editable} onApply={(fields) => void props.applyProps(fields)} onClose={closeDialog} />}
      {(dialog === "numbers" || dialog === "watermark") && (
        <DecorateDialog mode={dialog} selectedCount={props.selectedPages.length} pageCount={pages.length} onUse={(decor, all) => void props.decorate(decor, all)} onClose={closeDialog} />
      )}
      {dialog === "split" && <SplitDialog pageCount={pages.length} onUse={(every) => void props.split(every)} onClose={closeDialog} />}
      {dialog === "extract" && (
        <ExtractDialog pageCount={pages.length} initial={rangeText(pagesConcerned(props.selectedPages, props.current))} onUse={(chosen) => void props.extract(chosen)} onClose={closeDialog} />
      )}
      {dialog === "photos" && <PhotosDialog onClose={closeDialog} />}
      {dialog === "dossier" && <DossierDialog docId={docId} onClose={closeDialog} />}
      {dialog === "booklet" && <BookletDialog docId={docId} pages={pages.length} dirty={props.dirty} onClose={closeDialog} />}
      {dialog === "crop" && (
        <CropDialog
          onUse={(margins) => {
            props.setDialog(null);
            void props.runPageOp("crop", props.selectedPages, 0, margins);
          }}
          onClose={closeDialog}
        />
      )}
      {dialog === "enhance" && <EnhanceDialog onUse={() => void props.runScan("enhance")} onClose={closeDialog} />}
      {dialog === "compress" && <CompressDialog onUse={(level) => void props.compress(level)} onClose={closeDialog} />}
    </>
  );
}
