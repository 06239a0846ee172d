// Filling in with the user's profile: the profile's form first when it is
// empty, then the recognised places with the value each would get.
import { useEffect, useState } from "react";
import type { Ann, Ch, FormField } from "../app/types";
import { translate, type Key } from "../i18n";
import { Dialog } from "../shell/Dialog";
import { readPageChars } from "./pageText";
import { findFlatBlanks, matchFormFields, maxProfileValue, profileFields, proposalEdits, readProfile, valueNow, writeProfile, type Profile, type Proposal } from "./profile";
import { toggled } from "./parts";
import "./checks.css";

const wide = new Set(["street", "email", "iban", "employer"]);
const placeholders: Partial<Record<string, Key>> = { birth: "pfp_birth", avs: "pfp_avs", country: "pfp_country" };
export const maxFlatPages = 30;

interface ProfileDialogProps {
  docId: number;
  pageCount: number;
  fields: readonly FormField[];
  values: Record<string, string>;
  onApply: (values: Record<string, string>, anns: Ann[]) => void;
  onClose: () => void;
}

async function proposalsFor(docId: number, pageCount: number, fields: readonly FormField[], profile: Profile): Promise<Proposal[]> {
  const pages = fields.length > 0 ? [...new Set(fields.map((f) => f.page))].sort((a, b) => a - b) : Array.from({ length: Math.min(pageCount, maxFlatPages) }, (_, i) => i);
  const glyphs = new Map<number, Ch[]>();
  for (const page of pages) glyphs.set(page, await readPageChars(docId, page));
  if (fields.some((f) => f.kind === "text")) return matchFormFields(fields, glyphs, profile);
  return pages.flatMap((page) => findFlatBlanks(page, glyphs.get(page) ?? [], profile));
}

export function ProfileDialog(props: ProfileDialogProps) {
  const { docId, pageCount, fields } = props;
  const [profile, setProfile] = useState<Profile>(readProfile);
  const [editing, setEditing] = useState(() => !profileFields.some((f) => (profile[f] ?? "").trim() !== ""));
  const [proposals, setProposals] = useState<Proposal[] | null>(null);
  const [unticked, setUnticked] = useState<ReadonlySet<string>>(new Set());

  // Each time the profile's form is left, the places are found again; those
  // that already hold a value start unticked.
  useEffect(() => {
    if (editing) return;
    let open = true;
    setProposals(null);
    void proposalsFor(docId, pageCount, fields, profile).then((found) => {
      if (!open) return;
      setUnticked(new Set(found.filter((p) => valueNow(p, props.values).trim() !== "").map((p) => p.key)));
      setProposals(found);
    });
    return () => {
      open = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editing]);

  if (editing)
    return (
      <ProfileForm
        profile={profile}
        onChange={setProfile}
        onSave={() => {
          try {
            writeProfile(profile);
          } catch {
            // the profile then lives as long as the dialog
          }
          setEditing(false);
        }}
        onClose={props.onClose}
      />
    );

  const ticked = (proposals ?? []).filter((p) => !unticked.has(p.key));
  const apply = () => {
    const { values, anns } = proposalEdits(ticked);
    props.onApply(values, anns);
  };
  return (
    <Dialog title={translate("pfTitle")} className="check-dialog profile-dialog">
      <Proposals proposals={proposals} hasFields={fields.length > 0} values={props.values} unticked={unticked} onToggle={(key) => setUnticked(toggled(unticked, key))} />
      <div className="dialog-buttons">
        <button type="button" onClick={() => setEditing(true)}>
          {translate("pfEdit")}
        </button>
        <button type="button" data-cancel="" onClick={props.onClose}>
          {translate("cancel")}
        </button>
        <button type="button" className="primary" disabled={ticked.length === 0} onClick={apply}>
          {translate("pfApply", { n: ticked.length })}
        </button>
      </div>
    </Dialog>
  );
}

function ProfileForm(props: { profile: Profile; onChange: (profile: Profile) => void; onSave: () => void; onClose: () => void }) {
  const { profile } = props;
  return (
    <Dialog title={translate("pfTitle")} className="check-dialog profile-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          props.onSave();
        }}
      >
        <p className="muted">{translate("pfHint")}</p>
        <div className="profile-grid">
          {profileFields.map((field) => (
            <label key={field} className={`field${wide.has(field) ? " wide" : ""}`}>
              <span>{translate(`pf_${field}` as Key)}</span>
              <input
                name={field}
                maxLength={maxProfileValue}
                placeholder={placeholders[field] ? translate(placeholders[field]) : undefined}
                value={profile[field] ?? ""}
                onChange={(event) => props.onChange({ ...profile, [field]: event.target.value })}
              />
            </label>
          ))}
        </div>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onClose}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary">
            {translate("pfSave")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

// The places found, each with the value it would get and the one it replaces.
function Proposals(props: { proposals: Proposal[] | null; hasFields: boolean; values: Record<string, string>; unticked: ReadonlySet<string>; onToggle: (key: string) => void }) {
  const { proposals, hasFields } = props;
  if (proposals === null) return <p className="muted">{translate("working")}</p>;
  if (proposals.length === 0) return <p>{translate(hasFields ? "pfNoMatch" : "pfNoFlat")}</p>;
  return (
    <>
      <p>{translate(hasFields ? "pfFound" : "pfFoundFlat", { n: proposals.length })}</p>
      <ul className="check-list profile-list">
        {proposals.map((p) => {
          const now = valueNow(p, props.values);
          return (
            <li key={p.key}>
              <label>
                <input type="checkbox" checked={!props.unticked.has(p.key)} onChange={() => props.onToggle(p.key)} />
                <span className="muted">{translate("pageN", { n: p.page + 1 })}</span>
                <span>
                  {p.label} → <b>{p.value}</b>
                  {now.trim() !== "" && ` (${translate("pfReplaces", { v: now })})`}
                </span>
              </label>
            </li>
          );
        })}
      </ul>
    </>
  );
}
