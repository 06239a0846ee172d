// The bar under the tab bar that asks whether to check for new versions, or
// offers the newer version the check found.
import { X } from "lucide-react";
import { openSite } from "../app/commands";
import { translate } from "../i18n";
import { notify } from "../messages/messages";
import { writeStored } from "../settings/storage";
import { productFolder, type UpdateOffer } from "./update";

const siteName = new URL(productFolder).host;

export function UpdateQuestion(props: { onAnswer: (on: boolean) => void }) {
  return (
    <div className="update-bar" role="status">
      <span>{translate("upAsk", { site: siteName })}</span>
      <button type="button" className="primary" data-update="yes" onClick={() => props.onAnswer(true)}>
        {translate("upYes")}
      </button>
      <button type="button" data-update="no" onClick={() => props.onAnswer(false)}>
        {translate("upNo")}
      </button>
    </div>
  );
}

export function UpdateOfferBar(props: { offer: UpdateOffer; running: string; onHide: () => void }) {
  const { offer } = props;
  const download = () => {
    openSite(offer.page).catch(() => notify({ code: "info", message: translate("upOpenFail", { url: offer.page }) }));
  };
  const skip = () => {
    writeStored("updateSkip", offer.version);
    props.onHide();
  };
  return (
    <div className="update-bar" role="status">
      <span>{translate("upNew", { v: offer.version, cur: props.running })}</span>
      <button type="button" className="primary" data-update="get" onClick={download}>
        {translate("upGet")}
      </button>
      <button type="button" data-update="skip" onClick={skip}>
        {translate("upSkip")}
      </button>
      <button type="button" className="icon-button" data-update="close" aria-label={translate("close")} title={translate("close")} onClick={props.onHide}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
