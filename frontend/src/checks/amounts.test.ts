import { describe, expect, it } from "vitest";
import { amountText, checkAmounts, findAmounts, shownVars } from "./amounts";
import { documentDate } from "./dates";
import { contractGlyphs } from "./sampleContract";
import { buildPageLines } from "./pageText";
import { glyphs } from "./sampleGlyphs";

const values = (text: string) => findAmounts({ text, x1: 0 }).map((a) => a.value);
// An invoice page: one text line per entry, amounts set right-aligned at x = 400.
function invoice(rows: readonly (string | [string, string])[]) {
  const chars = rows.flatMap((row, i) => {
    const [label, amount] = typeof row === "string" ? [row, ""] : row;
    return [...glyphs(label, 50, 100 + i * 20), ...glyphs(amount, 400 - amount.replace(/ /g, "").length * 5, 100 + i * 20)];
  });
  return buildPageLines(0, chars);
}
const checks = (rows: readonly (string | [string, string])[]) => checkAmounts(invoice(rows), "2025-06-01").map((c) => [c.code, c.vars]);

describe("findAmounts", () => {
  it.each([
    ["Prix 12.– net", [12]],
    ["1'250.50 et 1’250,50 et 1 250.50", [1250.5, 1250.5, 1250.5]],
    ["TVA 8.10 % sur 100.00", [100]],
    ["taux 8.1 %, -35.20 CHF", [-35.2]],
    ["1.234.56 et 12.345", []],
  ])("%s", (text, expected) => {
    expect(values(text)).toEqual(expected);
  });

  it("writes amounts with two decimals and Swiss thousands", () => {
    expect([amountText(1250.5), amountText(-1234567), amountText(0.05)]).toEqual(["1’250.50", "-1’234’567.00", "0.05"]);
  });
});

describe("checkAmounts", () => {
  it.each([
    ["Date: 15.03.2024", "8.1", ["vatRateOk", { rate: "8.1" }]],
    ["Date: 15.03.2023", "8.1", ["vatNotYet", { rate: "8.1", date: "15.03.2023", cur: "7.7" }]],
    ["Date: 15.03.2025", "7.7", ["vatOutdated", { rate: "7.7", date: "15.03.2025", cur: "8.1" }]],
    ["Date: 15.03.2020", "3.8", ["vatOutdated", { rate: "3.8", date: "15.03.2020", cur: "3.7" }]],
    ["Date: 15.03.2014", "3.8", ["vatRateOk", { rate: "3.8" }]],
    ["Date: 15.03.1998", "8.1", ["vatNoRate", { rate: "8.1", date: "15.03.1998" }]],
  ])("checks the rate against the document's date: %s, %s %%", (date, rate, expected) => {
    expect(checks([date, [`TVA ${rate} % sur 1’000.00`, "81.00"]])[0]).toEqual(expected);
  });

  it("recomputes an unusual rate and writes rates in the language's way", () => {
    expect(checks([["MwSt 5 % auf 200.00", "10.00"]])).toEqual([
      ["vatUnknown", { rate: "5" }],
      ["vatAmountOk", { rate: "5", base: "200.00", vat: "10.00", expected: "10.00" }],
    ]);
    const vars = { rate: "8.1", date: "15.03.2023", cur: "7.7", base: "1’000.50" };
    expect(shownVars(vars, "fr")).toEqual({ rate: "8,1", date: "15.03.2023", cur: "7,7", base: "1’000.50" });
    expect(shownVars(vars, "en")).toBe(vars);
  });

  it.each([
    ["81.00", "vatAmountOk"],
    ["81.05", "vatAmountOk"],
    ["81.10", "vatAmountWrong"],
  ])("VAT of 1’000.00 at 8.1 %% written %s", (vat, code) => {
    expect(checks([["TVA 8.1 % sur 1’000.00", vat]])[1][0]).toBe(code);
  });

  it("recomputes VAT included in a total and accepts the total with or without it", () => {
    const rows = (vat: string, sub = "92.85"): [string, string][] => [
      ["Sous-total", sub],
      [`dont TVA 7.7 % incluse`, vat],
      ["Total", "100.00"],
    ];
    const dated = (r: (string | [string, string])[]) => checkAmounts(invoice(["Date 01.06.2020", ...r]), "2025-06-01").map((c) => c.code);
    expect(dated(rows("7.15"))).toEqual(["vatRateOk", "vatAmountOk", "totalOk"]);
    expect(dated(rows("7.70"))).toEqual(["vatRateOk", "vatInclWrong", "totalWrong"]);
    expect(dated(rows("7.15", "100.00"))).toEqual(["vatRateOk", "vatAmountOk", "totalOk"]);
    expect(dated(rows("7.15", "90.00"))).toEqual(["vatRateOk", "vatAmountOk", "totalWrong"]);
  });

  it("adds up item lines and checks subtotal plus VAT against the total", () => {
    const good = checks(["Date 01.06.2025", ["Article A", "50.00"], ["Article B", "70.00"], ["Note 12.00 ailleurs", ""], ["Article C", "30.00"], ["Sous-total", "150.00"], ["TVA 8.1 %", "12.15"], ["Total CHF", "162.15"]]);
    expect(good).toEqual([
      ["sumOk", { n: "3", sum: "150.00", total: "150.00" }],
      ["vatRateOk", { rate: "8.1" }],
      ["vatAmountOk", { rate: "8.1", base: "150.00", vat: "12.15", expected: "12.15" }],
      ["totalOk", { total: "162.15", expected: "162.15" }],
    ]);
    const bad = checks([["Total intermédiaire", "10.00"], ["Article A", "50.00"], ["Article B", "70.00"], ["Sous-total", "130.00"], ["TVA 8.1 %", "10.55"], ["Total CHF", "140.00"]]);
    expect(bad.map(([code]) => code)).toEqual(["sumWrong", "vatRateOk", "vatAmountOk", "totalWrong"]);
    expect(bad[0][1]).toEqual({ n: "2", sum: "120.00", total: "130.00" });
  });

  it("checks every total against its own lines, a wrong one among right ones", () => {
    const found = checks([["Frais A", "10.00"], ["Frais B", "20.00"], ["Total frais", "30.00"], ["Poste C", "5.00"], ["Poste D", "6.00"], ["Total postes", "12.00"], ["Poste E", "1.00"], ["Poste F", "2.00"], ["Total", "3.00"]]);
    expect(found).toEqual([
      ["sumOk", { n: "2", sum: "30.00", total: "30.00" }],
      ["sumWrong", { n: "2", sum: "11.00", total: "12.00" }],
      ["sumOk", { n: "2", sum: "3.00", total: "3.00" }],
    ]);
  });
});

describe("a contract checked whole", () => {
  const lines = buildPageLines(0, contractGlyphs());

  it("dates it by its letter, not by a date of birth, and finds the planted error among right totals", () => {
    expect(documentDate(lines)).toBe("2026-12-14");
    expect(checkAmounts(lines, "2030-01-01").map((c) => [c.code, c.vars])).toEqual([
      ["sumWrong", { n: "3", sum: "1’850.00", total: "1’580.00" }],
      ["sumOk", { n: "2", sum: "1’500.00", total: "1’500.00" }],
      ["vatRateOk", { rate: "8.1" }],
      ["vatAmountOk", { rate: "8.1", base: "1’500.00", vat: "121.50", expected: "121.50" }],
      ["totalOk", { total: "1’621.50", expected: "1’621.50" }],
      ["vatRateOk", { rate: "8.1" }],
    ]);
  });
});

describe("documentDate", () => {
  it.each([
    [["Zoé Favre, born 14.03.1978", "Zurich, 14 December 2026"], "2026-12-14"],
    [["Date of birth: 14.03.1978", "Datum: 02.05.2025"], "2025-05-02"],
    [["Due date: 01.02.2025", "Invoice date: 03.01.2025"], "2025-01-03"],
    [["Payable by 31.01.2027", "Facture 4711 du 15.01.2025"], "2025-01-15"],
    [["Facture 4711", "Lausanne, le lundi 15.03.2023"], "2023-03-15"],
    [["Expéditeur SA          Genève, 2 juin 2025"], "2025-06-02"],
    [["Date limite: 30.04.2025", "Rapport du projet 3.3.25"], "2025-03-03"],
    [["Geburtsdatum 01.01.1970", "née le 02.02.1980"], null],
  ])("%j", (texts, expected) => {
    expect(documentDate(texts.map((text) => ({ text })))).toBe(expected);
  });
});
