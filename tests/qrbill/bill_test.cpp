#include "qrbill/bill.h"

#include <gtest/gtest.h>

#include <functional>

#include "qrbill/draw.h"

namespace kavro::qrbill {
namespace {

using ipc::Issue;

constexpr const char* kIban = "CH9300762011623852957";
constexpr const char* kQrIban = "CH0430000001234567890";  // institution id 30000

ipc::Address creditor() { return {"S", "Robert Schneider AG", "Rue du Lac", "1268", "2501", "Biel", "CH"}; }

ipc::Bill valid_bill() {
  ipc::Bill bill;
  bill.iban = kIban;
  bill.creditor = creditor();
  bill.amount = "1949.75";
  bill.currency = "CHF";
  bill.ref_type = "NON";
  return bill;
}

std::vector<Issue> blocking(std::string field, std::string code) { return {{std::move(field), std::move(code), true}}; }

TEST(QrBillValidation, TableOfBills) {
  struct Case {
    const char* name;
    std::function<void(ipc::Bill&)> change;
    std::vector<Issue> issues;
  };
  const std::string long100(100, 'a');
  const Case cases[] = {
      {"valid, no reference", [](ipc::Bill&) {}, {}},
      {"valid QR reference with QR-IBAN typed loosely",
       [](ipc::Bill& b) {
         b.iban = "ch04 3000 0001 2345 6789 0";
         b.ref_type = "QRR";
         b.reference = "21 00000 00003 13947 14300 09017";
       },
       {}},
      {"valid creditor reference, lower case",
       [](ipc::Bill& b) {
         b.ref_type = "SCOR";
         b.reference = "rf18 5390 0754 7034";
       },
       {}},
      {"Liechtenstein IBAN", [](ipc::Bill& b) { b.iban = "LI050881000002324013A"; }, {}},
      {"payer and two alternative schemes",
       [](ipc::Bill& b) {
         b.debtor = {"", "Pia Rutschmann", "Marktgasse", "28", "9400", "Rorschach", "CH"};
         b.alt = {std::string(100, 'x'), "eBill/B/x"};
       },
       {}},
      {"empty bill",
       [](ipc::Bill& b) { b = {}; },
       {{"iban", "iban", true},
        {"creditor", "addressMissing", true},
        {"currency", "currency", true},
        {"reference", "refType", true}}},
      {"bad check digits", [](ipc::Bill& b) { b.iban = "CH9400762011623852957"; }, blocking("iban", "iban")},
      {"German IBAN", [](ipc::Bill& b) { b.iban = "DE89370400440532013000"; }, blocking("iban", "ibanCountry")},
      {"QR-IBAN without QR reference", [](ipc::Bill& b) { b.iban = kQrIban; }, blocking("reference", "qrIbanNeedsQrr")},
      {"QR reference without QR-IBAN",
       [](ipc::Bill& b) {
         b.ref_type = "QRR";
         b.reference = "210000000003139471430009017";
       },
       blocking("reference", "qrrNeedsQrIban")},
      {"QR reference one digit short",
       [](ipc::Bill& b) {
         b.iban = kQrIban;
         b.ref_type = "QRR";
         b.reference = "21000000000313947143000901";
       },
       blocking("reference", "qrr")},
      {"invalid QR-IBAN still counts for the reference rule",
       [](ipc::Bill& b) {
         b.iban = "CH0530000001234567890";
         b.ref_type = "QRR";
         b.reference = "210000000003139471430009017";
       },
       blocking("iban", "iban")},
      {"bad creditor reference",
       [](ipc::Bill& b) {
         b.ref_type = "SCOR";
         b.reference = "RF19539007547034";
       },
       blocking("reference", "scor")},
      {"reference with NON", [](ipc::Bill& b) { b.reference = "123"; }, blocking("reference", "nonWithRef")},
      {"unknown reference type", [](ipc::Bill& b) { b.ref_type = "non"; }, blocking("reference", "refType")},
      {"combined address only", [](ipc::Bill& b) { b.creditor.kind = "K"; }, blocking("creditor", "combinedAddress")},
      {"creditor parts missing and too long",
       [](ipc::Bill& b) {
         b.creditor.name = " ";
         b.creditor.street = std::string(71, 's');
         b.creditor.number = std::string(17, '1');
         b.creditor.postcode = "";
         b.creditor.town = std::string(36, 't');
         b.creditor.country = "ch";
       },
       {{"creditor.name", "required", true},
        {"creditor.street", "tooLong", true},
        {"creditor.number", "tooLong", true},
        {"creditor.postcode", "required", true},
        {"creditor.town", "tooLong", true},
        {"creditor.country", "country", true}}},
      {"debtor with only a kind is no debtor", [](ipc::Bill& b) { b.debtor.kind = "S"; }, {}},
      {"debtor country with a space", [](ipc::Bill& b) { b.debtor = {"S", "P", "", "", "8000", "Zürich", "CH "}; },
       blocking("debtor.country", "country")},
      {"currency in lower case", [](ipc::Bill& b) { b.currency = "chf"; }, blocking("currency", "currency")},
      {"message and bill information over 140",
       [](ipc::Bill& b) {
         b.message = std::string(100, 'm');
         b.bill_info = "//" + std::string(39, 'b');
       },
       blocking("message", "tooLong")},
      {"bill information without //", [](ipc::Bill& b) { b.bill_info = "/x"; }, {{"billInfo", "billInfo", false}}},
      {"three alternative schemes",
       [](ipc::Bill& b) {
         b.alt = {"a", "b", "c"};
       },
       blocking("alt", "tooLong")},
      {"line breaks in two texts give one issue",
       [](ipc::Bill& b) {
         b.message = "a\r\nb";
         b.creditor.town = "Biel\tBienne";
       },
       blocking("text", "charset")},
      {"euro sign and accents are allowed", [](ipc::Bill& b) { b.message = "€ Größe ș"; }, {}},
      {"payload over 997 bytes though under every field limit",
       [](ipc::Bill& b) {
         // Two-byte letters: 70 characters are 140 bytes.
         std::string name, town;
         for (int i = 0; i < 70; ++i) name += "é";
         for (int i = 0; i < 35; ++i) town += "é";
         b.creditor.name = b.creditor.street = b.debtor.name = b.debtor.street = name;
         b.debtor.postcode = "8000";
         b.debtor.town = b.creditor.town = town;
         b.debtor.country = "CH";
         b.message = name;
         b.bill_info = "//" + std::string(68, 'b');
       },
       blocking("text", "tooLong")},
  };
  for (const Case& c : cases) {
    ipc::Bill bill = valid_bill();
    c.change(bill);
    EXPECT_EQ(validate_qr_bill(bill), c.issues) << c.name;
  }
}

TEST(QrBillValidation, AmountForms) {
  const struct {
    const char* amount;
    bool valid;
  } cases[] = {
      {"", true},
      {"  ", true},
      {"0.01", true},
      {"999999999.99", true},
      {"12.5", true},
      {" 12.50 ", true},
      {"0012", true},
      {"+12", false},
      {"12.", false},
      {"1e3", false},
      {".5", false},
      {"-1", false},
      {"0", false},
      {"0.00", false},
      {"0.001", false},
      {"999999999.995", false},
      {"1000000000", false},
      {"12,50", false},
      {"12 CHF", false},
      {"inf", false},
      {"nan", false},
      {"1.5e2", false},
      {"1 000", false},
  };
  for (const auto& c : cases) {
    ipc::Bill bill = valid_bill();
    bill.amount = c.amount;
    const auto issues = validate_qr_bill(bill);
    EXPECT_EQ(issues.empty(), c.valid) << '"' << c.amount << '"';
    if (!c.valid) {
      EXPECT_EQ(issues, blocking("amount", "amount")) << c.amount;
    }
  }
}

std::vector<std::string> split_crlf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(QrBillPayload, Lines) {
  ipc::Bill bill = valid_bill();
  bill.iban = "ch93 0076 2011 6238 5295 7";
  bill.creditor.kind = "";
  bill.amount = " 12.5 ";
  bill.message = "a\r\nb";
  bill.reference = "ab 12";
  auto lines = split_crlf(qr_bill_payload(bill));
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0], "SPC");
  EXPECT_EQ(lines[1], "0200");
  EXPECT_EQ(lines[2], "1");
  EXPECT_EQ(lines[3], kIban);
  EXPECT_EQ(lines[4], "S");
  EXPECT_EQ(lines[5], "Robert Schneider AG");
  EXPECT_EQ(lines[18], "12.5");
  EXPECT_EQ(lines[20], "");  // an empty debtor has no type either
  EXPECT_EQ(lines[27], "NON");
  EXPECT_EQ(lines[28], "AB12");
  EXPECT_EQ(lines[29], "a  b");
  EXPECT_EQ(lines[30], "EPD");

  bill.alt = {"one"};
  lines = split_crlf(qr_bill_payload(bill));
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[31], "");
  EXPECT_EQ(lines[32], "one");
  bill.alt = {"one", "two", "three"};
  bill.bill_info = "//S1";
  lines = split_crlf(qr_bill_payload(bill));
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines[31], "//S1");
  EXPECT_EQ(lines[33], "two");
}

TEST(QrBillDrawing, DisplayForms) {
  EXPECT_EQ(format_grouped("QRR", "210000000003139471430009017"), "21 00000 00003 13947 14300 09017");
  EXPECT_EQ(format_grouped("SCOR", "rf18539007547034"), "RF18 5390 0754 7034");
  EXPECT_EQ(format_grouped("IBAN", kIban), "CH93 0076 2011 6238 5295 7");
  EXPECT_EQ(format_amount("1234567.5"), "1 234 567.50");
  EXPECT_EQ(format_amount("12"), "12.00");
  EXPECT_EQ(format_amount("0.5"), "0.50");
  EXPECT_EQ(format_amount("12,50"), "12,50");
}

TEST(QrBillDrawing, QrCodeFitsUpToTheByteLimit) {
  // Level M throughout; the versions whose alignment pattern lies under the
  // Swiss cross in a way readers mistake (9 to 13, 22, 24) give way to the
  // next one.
  const std::pair<std::size_t, int> versions[] = {{60, 4},
                                                  {152, 8},
                                                  {153, 14},
                                                  {331, 14},
                                                  {362, 14},
                                                  {363, 15},
                                                  {711, 21},
                                                  {712, 23},
                                                  {857, 23},
                                                  {858, 25},
                                                  {kMaxPayloadBytes, 25}};
  for (const auto& [bytes, version] : versions) {
    const auto code = encode_qr(std::string(bytes, 'x'));
    ASSERT_TRUE(code.has_value()) << bytes;
    EXPECT_EQ(code->version, version) << bytes;
    EXPECT_EQ(code->size, 17 + 4 * version) << bytes;
  }
  const auto too_big = encode_qr(std::string(kMaxPayloadBytes + 1, 'x'));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().code, ipc::ErrorCode::too_large);
}

TEST(QrBillDrawing, LabelsFollowTheLanguage) {
  ipc::Bill bill = valid_bill();
  const auto french = draw_qr_bill(bill, "fr");
  ASSERT_TRUE(french.has_value());
  EXPECT_NE(french->content.find("(R\xE9"
                                 "c\xE9piss\xE9)"),
            std::string::npos);
  EXPECT_NE(french->content.find("(Section paiement)"), std::string::npos);
  for (const char* lang : {"FR", "en", "", "fr-CH"}) {
    const auto english = draw_qr_bill(bill, lang);
    ASSERT_TRUE(english.has_value());
    EXPECT_NE(english->content.find("(Receipt)"), std::string::npos) << lang;
  }
  // No amount: both amount boxes are drawn as corner marks.
  bill.amount = "";
  const auto open = draw_qr_bill(bill, "de");
  ASSERT_TRUE(open.has_value());
  EXPECT_NE(open->content.find("(Empfangsschein)"), std::string::npos);
  std::size_t marks = 0;
  for (std::size_t at = 0; (at = open->content.find("q 0.75 w", at)) != std::string::npos; ++at) ++marks;
  EXPECT_EQ(marks, 4u);  // two amount boxes, two payer boxes
}

}  // namespace
}  // namespace kavro::qrbill
