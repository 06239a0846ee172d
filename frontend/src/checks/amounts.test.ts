import { describe, expect, it } from "vitest";
import { amountText, checkAmounts, documentDate, findAmounts } from "./amounts";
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
  it("checks the rate against the document's date", () => {
    expect(documentDate([{ text: "Facture 4711" }, { text: "Lausanne, le 15.03.2023" }])).toBe("2023-03-15");
    expect(checks(["Date: 15.03.2023", ["TVA 8.1 % sur 1’000.00", "81.00"]])[0]).toEqual(["vatOutdated", { rate: "8.1", date: "15.03.2023", cur: "8.1" }]);
    expect(checks(["Date: 15.03.2024", ["TVA 8.1 % sur 1’000.00", "81.00"]])[0]).toEqual(["vatRateOk", { rate: "8.1" }]);
    expect(checks(["Date: 15.03.2020", ["TVA 3.8 % sur 1’000.00", "38.00"]])[0]).toEqual(["vatOutdated", { rate: "3.8", date: "15.03.2020", cur: "3.8" }]);
    expect(checks([["MwSt 5 % auf 200.00", "10.00"]])).toEqual([
      ["vatUnknown", { rate: "5" }],
      ["vatAmountOk", { rate: "5", base: "200.00", vat: "10.00", expected: "10.00" }],
    ]);
  });

  it.each([
    ["81.00", "vatAmountOk"],
    ["81.05", "vatAmountOk"],
    ["81.10", "vatAmountWrong"],
  ])("VAT of 1’000.00 at 8.1 %% written %s", (vat, code) => {
    expect(checks([["TVA 8.1 % sur 1’000.00", vat]])[1][0]).toBe(code);
  });

  it("recomputes VAT included in a total and then skips the total check", () => {
    const rows = (vat: string): [string, string][] => [
      ["Sous-total", "92.85"],
      [`dont TVA 7.7 % incluse`, vat],
      ["Total", "100.00"],
    ];
    const dated = (r: (string | [string, string])[]) => checkAmounts(invoice(["Date 01.06.2020", ...r]), "2025-06-01").map((c) => c.code);
    expect(dated(rows("7.15"))).toEqual(["vatRateOk", "vatAmountOk"]);
    expect(dated(rows("7.70"))).toEqual(["vatRateOk", "vatInclWrong"]);
  });

  it("adds up item lines and checks subtotal plus VAT against the total", () => {
    const good = checks(["Date 01.06.2025", ["Article A", "50.00"], ["Article B", "70.00"], ["Note 12.00 ailleurs", ""], ["Article C", "30.00"], ["Sous-total", "150.00"], ["TVA 8.1 %", "12.15"], ["Total CHF", "162.15"]]);
    expect(good).toEqual([
      ["vatRateOk", { rate: "8.1" }],
      ["vatAmountOk", { rate: "8.1", base: "150.00", vat: "12.15", expected: "12.15" }],
      ["totalOk", { total: "162.15", expected: "162.15" }],
      ["sumOk", { n: "3", sum: "150.00", total: "150.00" }],
    ]);
    const bad = checks([["Total intermédiaire", "10.00"], ["Article A", "50.00"], ["Article B", "70.00"], ["Sous-total", "130.00"], ["TVA 8.1 %", "10.55"], ["Total CHF", "140.00"]]);
    expect(bad.map(([code]) => code)).toEqual(["vatRateOk", "vatAmountOk", "totalWrong", "sumWrong"]);
    expect(bad[3][1]).toEqual({ n: "2", sum: "120.00", total: "130.00" });
  });
});
