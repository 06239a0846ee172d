import { describe, expect, it } from "vitest";
import { effectiveBill, emptyBill, formatIban, formatReference, isQrIban, issueText, parseRemembered, reusedForm } from "./qrbill";

describe("QR-bill forms", () => {
  it("groups IBANs and references", () => {
    expect(formatIban("ch93 0076201162385 2957")).toBe("ch93 0076 2011 6238 5295 7");
    expect(formatReference("QRR", "210000000003139471430009017")).toBe("21 00000 00003 13947 14300 09017");
    expect(formatReference("SCOR", "RF18539007547034")).toBe("RF18 5390 0754 7034");
  });

  it.each([
    ["CH44 3199 9123 0008 8901 2", true],
    ["CH4430000123000889012", true],
    ["CH4432000123000889012", false],
    ["CH9300762011623852957", false],
    ["CH443199912300088901", false],
  ])("%s is a QR-IBAN: %s", (iban, expected) => expect(isQrIban(iban)).toBe(expected));

  it("cleans the amount and drops an unticked payer", () => {
    const form = { ...emptyBill(), amount: "1'250,50", debtor: { ...emptyBill().debtor, name: "P" } };
    const sent = effectiveBill(form, false);
    expect(sent.amount).toBe("1250.50");
    expect(sent.debtor).toEqual({ kind: "S", name: "", street: "", number: "", postcode: "", town: "", country: "" });
    expect(effectiveBill(form, true).debtor.name).toBe("P");
    expect(effectiveBill({ ...form, amount: " 1 000’000 " }, true).amount).toBe("1000000");
  });

  it("reuses only the creditor of a found bill, as a structured address, in its currency or francs", () => {
    const found = { ...emptyBill(), iban: "CH44 3199 9123 0008 8901 2", creditor: { ...emptyBill().creditor, kind: "K", name: "Firma" }, currency: "EUR", amount: "12.50", message: "m" };
    expect(reusedForm(found)).toEqual({ ...emptyBill(), iban: found.iban, creditor: { ...found.creditor, kind: "S" }, currency: "EUR" });
    expect(reusedForm({ ...found, currency: "" }).currency).toBe("CHF");
  });

  it("reads only a well-formed remembered creditor", () => {
    expect(parseRemembered(null)).toBeNull();
    expect(parseRemembered("[1]")).toBeNull();
    expect(parseRemembered('{"iban":1,"creditor":{}}')).toBeNull();
    const read = parseRemembered(JSON.stringify({ iban: "X".repeat(50), creditor: { name: "N".repeat(90), town: 3, country: "" } }));
    expect(read?.iban).toHaveLength(40);
    expect(read?.creditor).toEqual({ kind: "S", name: "N".repeat(80), street: "", number: "", postcode: "", town: "", country: "CH" });
  });

  it("names an issue by its field's last part and its code", () => {
    expect(issueText({ field: "creditor.town", code: "required", error: true })).toBe("Town : required");
    expect(issueText({ field: "iban", code: "iban", error: true })).toBe("IBAN : invalid IBAN (check digits)");
  });
});
