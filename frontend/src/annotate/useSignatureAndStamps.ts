// The signature and stamps the tools place: the stored signature, the
// built-in and custom stamps with the one chosen, and the dialog that makes
// a new signature or stamp. What is made is stored at once.
import { useMemo, useState } from "react";
import { translate } from "../i18n";
import { parseSignature, type SignatureRecord } from "../settings/signature";
import { addStamp, parseStamps, readStored, writeStored, type CustomStamp } from "../settings/storage";
import { builtinStamps, stampList } from "./extras";

export type MarkDialog = "pad" | "stamp" | null;

export function useSignatureAndStamps() {
  const [stampIndex, setStampIndex] = useState(0);
  const [custom, setCustom] = useState(() => parseStamps(readStored("stamps")));
  const [signature, setSignature] = useState(() => parseSignature(readStored("sig")));
  const [dialog, setDialog] = useState<MarkDialog>(null);
  const stamps = useMemo(() => stampList(custom, translate), [custom]);

  const takeSignature = (record: SignatureRecord) => {
    writeStored("sig", JSON.stringify(record));
    setSignature(record);
    setDialog(null);
  };
  const addCustomStamp = (stamp: CustomStamp) => {
    const next = addStamp(custom, stamp);
    writeStored("stamps", JSON.stringify(next));
    setCustom(next);
    setStampIndex(builtinStamps.length + next.length - 1);
    setDialog(null);
  };
  return { stamps, stampIndex, setStampIndex, signature, dialog, setDialog, takeSignature, addStamp: addCustomStamp };
}
