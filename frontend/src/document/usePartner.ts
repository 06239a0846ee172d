// The side-by-side partner: a second document opened next to this one, closed
// with it, and dropped when its engine was lost.
import { useEffect, useRef, useState } from "react";
import { closePdf, openPdf } from "../app/commands";
import type { DocSummary } from "../app/types";
import { notifyFailure } from "../messages/messages";
import { forgetFirstImage, pageImages } from "./imageCache";

// `lost` names a document whose engine failed; a new object each time.
export function usePartner(docId: number, lost: { id: number } | null, onOpenEnded?: (name?: string) => void) {
  const [partner, setPartner] = useState<DocSummary | null>(null);
  const partnerRef = useRef<DocSummary | null>(null);
  partnerRef.current = partner;

  // The partner the user chooses, or null when none was.
  const choosePartner = (): Promise<DocSummary | null> =>
    openPdf({ password: null, retry: false }).then(
      (next) => {
        if (!next) return null;
        onOpenEnded?.(next.name);
        setPartner(next);
        return next;
      },
      (failure: unknown) => {
        onOpenEnded?.();
        notifyFailure(failure);
        return null;
      },
    );

  const toggleSplit = () => {
    if (partner) {
      pageImages.purge(partner.id);
      closePdf(partner.id).catch(() => undefined);
      setPartner(null);
      return;
    }
    void choosePartner();
  };

  useEffect(
    () => () => {
      pageImages.purge(docId);
      forgetFirstImage(docId);
      const other = partnerRef.current;
      if (other) {
        pageImages.purge(other.id);
        closePdf(other.id).catch(() => undefined);
      }
    },
    [docId],
  );

  useEffect(() => {
    const other = partnerRef.current;
    if (lost && other && lost.id === other.id) {
      pageImages.purge(other.id);
      setPartner(null);
    }
  }, [lost]);

  return { partner, toggleSplit, choosePartner };
}
