// The ready-to-send checklist: what the privacy report, the personal-data
// finder, the amounts check and the file size say about a document before
// it leaves, each point with the dialog that deals with it.
import type { Ch, Report } from "../app/types";
import type { Key, Params } from "../i18n";
import { checkAmounts } from "./amounts";
import { pageTextWithOwners, type TextLine } from "./pageText";
import { findPersonalData } from "./pii";

export type ReadyLevel = "ok" | "warn" | "error" | "info";
export type ReadyTarget = "privacy" | "pii" | "amounts" | "compress" | "protect";

export interface ReadyItem {
  level: ReadyLevel;
  text: string;
  action?: { label: string; open: ReadyTarget };
}

export interface ReadyFacts {
  // changes the application made to the document since it was saved, which
  // the checks read; edits still pending in the page, which they do not
  modified: boolean;
  pending: boolean;
  locked: boolean;
  // null when the report or the properties could not be had
  report: Report | null;
  size: number | null;
  lines: readonly TextLine[];
  chars: readonly (readonly Ch[])[];
}

export const bigFileBytes = 10 * 1048576;

export function readyChecklist(facts: ReadyFacts, t: (key: Key, params?: Params) => string, sizeText: (bytes: number) => string): ReadyItem[] {
  const items: ReadyItem[] = [];
  const fix = (open: ReadyTarget) => ({ label: t("rdyFix"), open });
  const review = (open: ReadyTarget) => ({ label: t("rdyReview"), open });
  if (facts.modified) items.push({ level: "warn", text: t("rdyUnsaved") });
  if (facts.pending) items.push({ level: "warn", text: t("rdyPending") });
  const report = facts.report;
  if (report) {
    const covered = report.covered.length + report.pending_redactions;
    if (covered > 0) items.push({ level: "error", text: t("rdyCovered", { n: covered }), action: fix("privacy") });
    const kinds = [
      report.info.length > 0 || report.xmp.length > 0,
      report.revisions.length > 0,
      report.hidden.length > 0,
      report.attachments.length > 0,
      report.actions.length > 0,
      report.images_gps > 0,
      report.authors.length > 0,
      report.hidden_notes.length > 0,
      report.source_document > 0,
    ].filter(Boolean).length;
    if (kinds > 0) items.push({ level: "warn", text: t("rdyHidden", { n: kinds }), action: fix("privacy") });
    // What could not be read is not vouched for.
    if (report.structure_unread) items.push({ level: "warn", text: t("pvUnread"), action: review("privacy") });
    else if (report.undrawn_pages > 0 || report.unread_pages > 0 || report.unread_images > 0) {
      if (report.undrawn_pages > 0) items.push({ level: "warn", text: t("pvUndrawn", { n: report.undrawn_pages }), action: review("privacy") });
      if (report.unread_pages > 0) items.push({ level: "warn", text: t("pvUnreadPages", { n: report.unread_pages }), action: review("privacy") });
      if (report.unread_images > 0) items.push({ level: "warn", text: t("pvUnreadPhotos", { n: report.unread_images }), action: review("privacy") });
    } else if (kinds === 0) items.push({ level: "ok", text: t("rdyNoHidden") });
    for (const signature of report.signatures) {
      const s = signature.signer || "?";
      if (signature.integrity === "altered") items.push({ level: "error", text: t("rdySigAltered", { s }) });
      else if (signature.later_updates > 0) items.push({ level: "warn", text: t("rdySigLater", { s, n: signature.later_updates }) });
      else items.push({ level: "ok", text: t("rdySigOk", { s }) });
    }
    if (report.signatures.length > 0) items.push({ level: "info", text: t("rdySigKeep") });
  }
  const personal = facts.chars.reduce((sum, chars) => sum + findPersonalData(pageTextWithOwners(chars).text).filter((f) => f.kind !== "date").length, 0);
  if (personal > 0) items.push({ level: "warn", text: t("rdyPii", { n: personal }), action: review("pii") });
  else items.push({ level: "ok", text: t("rdyNoPii") });
  const errors = checkAmounts(facts.lines).filter((check) => check.level === "error").length;
  if (errors > 0) items.push({ level: "error", text: t("rdyAmounts", { n: errors }), action: review("amounts") });
  if (facts.size !== null) {
    const s = sizeText(facts.size);
    if (facts.size / 1048576 > 10) items.push({ level: "warn", text: t("rdyBig", { s }), action: { label: t("compress"), open: "compress" } });
    else items.push({ level: "ok", text: t("rdySize", { s }) });
  }
  if (personal > 0 && !facts.locked) items.push({ level: "info", text: t("rdyProtect"), action: { label: t("protect"), open: "protect" } });
  return items;
}
