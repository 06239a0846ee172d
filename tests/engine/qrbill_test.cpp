// Swiss QR bills through the real engine: a bill added to a page is read back
// by the engine and by an independent reader (zbarimg) line for line, its
// labels follow the language, its QR code lies where the layout puts it, and
// the refusals leave the output unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine_harness.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

constexpr float kA4W = 595.28f, kA4H = 841.89f;

// The payload's lines as the bill below gives them (CR LF between them).
const std::vector<std::string> kPayload = {"SPC",
                                           "0200",
                                           "1",
                                           "CH4431999123000889012",
                                           "S",
                                           "Robert Schneider AG",
                                           "Rue du Lac",
                                           "1268",
                                           "2501",
                                           "Biel",
                                           "CH",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "1949.75",
                                           "CHF",
                                           "S",
                                           "Pia-Maria Rutschmann-Schnyder",
                                           "Grosse Marktgasse",
                                           "28",
                                           "9400",
                                           "Rorschach",
                                           "CH",
                                           "QRR",
                                           "210000000003139471430009017",
                                           "Order of 15 June 2020",
                                           "EPD",
                                           "//S1/10/10201409/11/200701",
                                           "eBill/B/x"};

const char* kBill =
    R"({"iban":"CH44 3199 9123 0008 8901 2","creditor":{"kind":"S","name":"Robert Schneider AG","street":"Rue du Lac",)"
    R"("number":"1268","postcode":"2501","town":"Biel","country":"CH"},"amount":"1949.75","currency":"CHF",)"
    R"("debtor":{"kind":"S","name":"Pia-Maria Rutschmann-Schnyder","street":"Grosse Marktgasse","number":"28",)"
    R"("postcode":"9400","town":"Rorschach","country":"CH"},"ref_type":"QRR",)"
    R"("reference":"21 00000 00003 13947 14300 09017","message":"Order of 15 June 2020",)"
    R"("bill_info":"//S1/10/10201409/11/200701","alt":["eBill/B/x"]})";

std::string add_request(const std::string& bill, const std::string& lang, const std::string& place, int page,
                        const std::string& out) {
  return "{\"QrAdd\":{\"bill\":" + bill + ",\"lang\":" + json_quote(lang) + ",\"place\":" + json_quote(place) +
         ",\"page\":" + std::to_string(page) + ",\"out\":" + json_quote(out) + "}}";
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// A grey image of one page at 10 pixels a millimetre.
struct Grey {
  int width = 0, height = 0;
  std::string pixels;
  bool dark(int x, int y) const {
    return static_cast<unsigned char>(
               pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]) <
           128;
  }
};

Grey render_page(const std::string& pdf, int page, const std::string& dir) {
  const std::string base = dir + "/page";
  const std::string command = "pdftoppm -q -gray -r 254 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                              " -singlefile '" + pdf + "' '" + base + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string pgm = read_file(base + ".pgm");
  Grey grey;
  std::size_t at = 0;
  std::vector<int> header;
  while (header.size() < 3) {
    while (at < pgm.size() && (std::isspace(static_cast<unsigned char>(pgm[at])) || pgm[at] == 'P')) {
      if (pgm[at] == 'P')
        at += 2;
      else
        ++at;
    }
    std::size_t end = at;
    while (end < pgm.size() && std::isdigit(static_cast<unsigned char>(pgm[end]))) ++end;
    header.push_back(std::stoi(pgm.substr(at, end - at)));
    at = end;
  }
  grey.width = header[0];
  grey.height = header[1];
  grey.pixels = pgm.substr(at + 1);
  return grey;
}

class EngineQrBill : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    a4_ = dir_ + "/a4.pdf";
    PageSpec page{kA4W, kA4H, 0, text_at(72, 760, 14, "Invoice 2020-06 total CHF 1'949.75"), ""};
    write_file(a4_, simple_pdf({page, PageSpec{kA4W, kA4H}, PageSpec{kA4W, kA4H}}));
  }

  std::string open_and(const std::string& source, const std::string& request) {
    EXPECT_EQ(engine_.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
    return engine_.request(request);
  }

  EngineProcess engine_;
  std::string dir_, a4_;
};

TEST_F(EngineQrBill, AddedBillReadsBackLineForLine) {
  const std::string out = engine_.private_dir() + "/bill.pdf";
  ASSERT_EQ(open_and(a4_, add_request(kBill, "de", "bottom", 0, out)), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(out));
  EXPECT_NE(tool_output("pdfinfo '" + out + "'").find("Pages:           3"), std::string::npos);

  // An independent reader decodes the same payload from the page as drawn,
  // the Swiss cross included.
  ASSERT_EQ(std::system(("pdftoppm -q -r 200 -f 1 -l 1 -singlefile -png '" + out + "' '" + dir_ + "/p1'").c_str()), 0);
  const std::string decoded = tool_output("zbarimg -q --raw -Sbinary '" + dir_ + "/p1.png' 2>/dev/null");
  std::vector<std::string> lines = split(decoded, "\r\n");
  ASSERT_FALSE(lines.empty());
  // zbarimg ends its output with a line feed of its own.
  if (lines.back().ends_with('\n')) lines.back().pop_back();
  EXPECT_EQ(lines, kPayload);

  // The engine finds it too, valid, with the account and amount printed on the page.
  const std::string found = open_and(out, R"({"QrRead":{"pages":[]}})");
  EXPECT_NE(found.find(R"("page":0)"), std::string::npos) << found;
  EXPECT_NE(found.find(R"("issues":[],"iban_in_text":true,"amount_in_text":true)"), std::string::npos) << found;
  EXPECT_NE(found.find(R"("iban":"CH4431999123000889012")"), std::string::npos) << found;
  std::string payload;
  for (std::size_t i = 0; i < kPayload.size(); ++i) payload += (i ? "\\r\\n" : "") + kPayload[i];
  EXPECT_NE(found.find("\"payload\":\"" + payload + "\""), std::string::npos) << found;

  // Listed pages: repeats read once, a page outside the document refused.
  const std::string twice = engine_.request(R"({"QrRead":{"pages":[0,0,1]}})");
  EXPECT_EQ(twice.find(R"("page":0)"), twice.rfind(R"("page":0)")) << twice;
  EXPECT_EQ(engine_.request(R"({"QrRead":{"pages":[3]}})"), R"({"Err":"bad_range"})");
}

// Fields of a given length made of a repeated word, as long texts are typed.
std::string words(std::size_t length, const std::string& word) {
  std::string text;
  while (text.size() < length) text += (text.empty() ? "" : " ") + word;
  text.resize(length);
  while (text.ends_with(' ')) text.pop_back();
  return text;
}

std::string address(const std::string& name, const std::string& street, const std::string& number,
                    const std::string& postcode, const std::string& town, const std::string& country) {
  return "{\"kind\":\"S\",\"name\":" + json_quote(name) + ",\"street\":" + json_quote(street) +
         ",\"number\":" + json_quote(number) + ",\"postcode\":" + json_quote(postcode) +
         ",\"town\":" + json_quote(town) + ",\"country\":" + json_quote(country) + "}";
}

const std::string kNoAddress = address("", "", "", "", "", "");

struct BillFields {
  std::string iban, creditor, amount, currency, debtor, ref_type, reference, message, bill_info;
  std::vector<std::string> alt;

  std::string json() const {
    std::string alts;
    for (const auto& a : alt) alts += (alts.empty() ? "" : ",") + json_quote(a);
    return "{\"iban\":" + json_quote(iban) + ",\"creditor\":" + creditor + ",\"amount\":" + json_quote(amount) +
           ",\"currency\":" + json_quote(currency) + ",\"debtor\":" + debtor + ",\"ref_type\":" + json_quote(ref_type) +
           ",\"reference\":" + json_quote(reference) + ",\"message\":" + json_quote(message) +
           ",\"bill_info\":" + json_quote(bill_info) + ",\"alt\":[" + alts + "]}";
  }
};

// Every kind of bill, short and long payloads (QR versions 5 to 25), with and
// without amount and payer, in each language, read from the page as drawn by
// zbar at three resolutions and by the engine's own reader, byte for byte.
TEST_F(EngineQrBill, EveryAddedBillDecodesWithAnIndependentReader) {
  const std::string qr_iban = "CH4431999123000889012", iban = "CH5800791123000889012";
  const std::string qrr = "210000000003139471430009017", scor = "RF18539007547034";
  const std::string creditor = address("Robert Schneider AG", "Rue du Lac", "1268", "2501", "Biel", "CH");
  const std::string debtor =
      address("Pia-Maria Rutschmann-Schnyder", "Grosse Marktgasse", "28", "9400", "Rorschach", "CH");
  const std::string long_creditor = address(words(70, "Gläubigerin"), words(70, "Bahnhofstrasse"), "1234567890123456",
                                            "1234567890123456", words(35, "Stadt"), "CH");
  const std::string long_debtor = address(words(70, "Schuldnerin"), words(70, "Hauptgasse"), "1234567890123456",
                                          "D-12345-67890123", words(35, "Ortschaft"), "DE");
  struct Case {
    const char* what;
    const char* lang;
    BillFields bill;
  };
  const std::vector<Case> cases = {
      {"QR reference, every field", "en", {}},
      {"QR reference, no amount, no payer", "de", {qr_iban, creditor, "", "CHF", kNoAddress, "QRR", qrr, "", "", {}}},
      {"creditor reference, amount, no payer",
       "fr",
       {iban, creditor, "12.5", "EUR", kNoAddress, "SCOR", scor, "", "", {}}},
      {"creditor reference, long addresses",
       "it",
       {iban, long_creditor, "1949.75", "CHF", long_debtor, "SCOR", scor, words(120, "Rechnung"), "", {}}},
      {"no reference, shortest",
       "en",
       {iban, address("A", "", "", "1", "B", "CH"), "", "CHF", kNoAddress, "NON", "", "", "", {}}},
      {"no reference, a one-word name as wide as the page",
       "de",
       {iban,
        address(std::string(70, 'W'), "", "", "2501", "Biel", "CH"),
        "0.01",
        "CHF",
        debtor,
        "NON",
        "",
        "",
        "",
        {}}},
      {"no reference, about 750 bytes",
       "fr",
       {iban,
        long_creditor,
        "",
        "CHF",
        long_debtor,
        "NON",
        "",
        words(60, "Mitteilung"),
        "//S1/10/" + words(50, "1"),
        {"eBill/B/" + words(80, "x")}}},
      {"QR reference, about 900 bytes",
       "it",
       {qr_iban,
        long_creditor,
        "1000000.00",
        "CHF",
        long_debtor,
        "QRR",
        qrr,
        words(70, "Näächricht"),
        "//S1/10/" + words(62, "2"),
        {"eBill/B/" + words(90, "y"), "Name:" + words(95, "zz")}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bill = c.bill.iban.empty() ? std::string(kBill) : c.bill.json();
    const std::string out = engine_.private_dir() + "/table" + std::to_string(n++) + ".pdf";
    ASSERT_EQ(open_and(a4_, add_request(bill, c.lang, "new", 0, out)), "\"Done\"");
    const std::string found = open_and(out, R"({"QrRead":{"pages":[3]}})");
    ASSERT_NE(found.find(R"("issues":[])"), std::string::npos) << found;
    // No text of the bill runs over the code (67 to 113 mm across, 17 to 63 mm
    // below the bill's top edge).
    const double mm = 72 / 25.4;
    const PageWords page = words_by_page(out)[3];
    const double bill_top = page.height - 105 * mm;
    for (const Word& w : page.words) {
      const bool over = w.x1 > 67 * mm && w.x0 < 113 * mm && w.y1 > bill_top + 17 * mm && w.y0 < bill_top + 63 * mm;
      EXPECT_FALSE(over) << w.text;
    }
    for (const int dpi : {150, 300, 600}) {
      // The code's column of the bill area (62 to 118 mm, quiet zone and the
      // neighbouring text included), in grey as a scanner would read it.
      const auto px = [&](double points) { return std::to_string(static_cast<int>(points / 72 * dpi)); };
      const std::string pgm = dir_ + "/bill" + std::to_string(dpi);
      ASSERT_EQ(std::system(("pdftoppm -q -gray -r " + std::to_string(dpi) + " -f 4 -l 4 -x " + px(62 * mm) + " -y " +
                             px(bill_top) + " -W " + px(56 * mm) + " -H " + px(105 * mm) + " -singlefile '" + out +
                             "' '" + pgm + "'")
                                .c_str()),
                0);
      std::string decoded = tool_output("zbarimg -q --raw -Sbinary '" + pgm + ".pgm' 2>/dev/null");
      ASSERT_FALSE(decoded.empty()) << dpi << " dpi: nothing decoded";
      // zbarimg may end its output with a line feed of its own.
      if (decoded.ends_with('\n')) decoded.pop_back();
      EXPECT_NE(found.find("\"payload\":" + json_quote(decoded) + ","), std::string::npos)
          << dpi << " dpi: " << decoded << "\n"
          << found;
    }
  }
}

TEST_F(EngineQrBill, LabelsAndPlacesOfThePaymentPart) {
  const std::string out = engine_.private_dir() + "/new.pdf";
  ASSERT_EQ(open_and(a4_, add_request(kBill, "fr", "new", 0, out)), "\"Done\"");
  const auto pages = words_by_page(out);
  ASSERT_EQ(pages.size(), 4u);
  const PageWords& last = pages[3];
  EXPECT_NEAR(last.width, kA4W, 0.5);
  for (const char* label : {"Récépissé", "Section", "paiement", "Monnaie", "Montant", "dépôt"})
    EXPECT_NE(last.find(label), nullptr) << label;
  EXPECT_EQ(last.find("Receipt"), nullptr);
  // Every word lies in the bottom 105 mm, bar the cutting note just above it.
  const double top = last.height - 105 * 72 / 25.4;
  for (const Word& w : last.words) {
    // The cutting note sits above the top line, and the scissors on it.
    if (w.text == "À" || w.text == "détacher" || w.text == "avant" || w.text == "le" || w.text == "versement" ||
        w.text == "✂")
      continue;
    EXPECT_GE(w.y0, top - 0.5) << w.text;
  }
  // The payment part's title starts at 67 mm, the right column at 118 mm.
  const double mm = 72 / 25.4;
  ASSERT_NE(last.find("Section"), nullptr);
  EXPECT_NEAR(last.find("Section")->x0, 67 * mm, 1);
  double right_column = 0;
  for (const Word& w : last.words) {
    if (w.text == "Compte") right_column = std::max(right_column, w.x0);
  }
  EXPECT_NEAR(right_column, 118 * mm, 1);

  // The QR code: 46 mm square, its top-left corner at (67, 17) mm in the bill area.
  const Grey grey = render_page(out, 4, dir_);
  const int bill_top = grey.height - 1050;
  int x0 = grey.width, y0 = grey.height, x1 = -1, y1 = -1;
  for (int y = bill_top + 100; y < bill_top + 660; ++y) {
    for (int x = 630; x < 1170; ++x) {
      if (!grey.dark(x, y)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  EXPECT_NEAR(x0, 670, 3);
  EXPECT_NEAR(y0 - bill_top, 170, 3);
  EXPECT_NEAR(x1 - x0 + 1, 460, 3);
  EXPECT_NEAR(y1 - y0 + 1, 460, 3);
  // A quiet zone of 5 mm around it: nothing dark from 62.5 to 67 mm and from
  // 113 to 118 mm across, from 12 to 17 mm and from 63 to 67 mm down.
  const auto blank = [&](int xa, int xb, int ya, int yb) {
    for (int y = bill_top + ya; y < bill_top + yb; ++y) {
      for (int x = xa; x < xb; ++x) {
        if (grey.dark(x, y)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(blank(627, 668, 120, 670));
  EXPECT_TRUE(blank(1132, 1178, 120, 670));
  EXPECT_TRUE(blank(627, 1178, 120, 168));
  EXPECT_TRUE(blank(627, 1178, 632, 670));
  // The Swiss cross at the code's centre (90, 40) mm: a 7 mm white square
  // whose 0.5 mm border frames a 6 mm black one with a white cross in it.
  const int cx = 900, cy = bill_top + 400;
  for (int d = -33; d <= 33; d += 11) {
    for (const auto& [x, y] : {std::pair{cx + d, cy - 33}, {cx + d, cy + 33}, {cx - 33, cy + d}, {cx + 33, cy + d}})
      EXPECT_FALSE(grey.dark(x, y)) << x - cx << "," << y - cy;
  }
  for (const auto& [x, y] : {std::pair{cx - 27, cy - 27}, {cx + 27, cy + 27}, {cx - 12, cy - 24}, {cx + 24, cy + 12}})
    EXPECT_TRUE(grey.dark(x, y)) << x - cx << "," << y - cy;
  for (const auto& [x, y] : {std::pair{cx, cy}, {cx, cy - 16}, {cx + 16, cy}, {cx - 5, cy + 16}})
    EXPECT_FALSE(grey.dark(x, y)) << x - cx << "," << y - cy;
}

TEST_F(EngineQrBill, NamesBeyondWinAnsiArePrintedWithTheirLetters) {
  // Latin Extended-A and the comma-below letters the bill allows, on the
  // bottom of a page that has text of its own and on a new page.
  BillFields fields{"CH5800791123000889012",
                    address("Łukasz Wąsik", "Strada Ștefan cel Mare", "7", "500001", "Brașov", "RO"),
                    "234.50",
                    "CHF",
                    address("Zoë Œhler", "Țara Oașului", "3", "8001", "Zürich", "CH"),
                    "NON",
                    "",
                    "Façture Đorđe",
                    "",
                    {}};
  for (const char* place : {"bottom", "new"}) {
    SCOPED_TRACE(place);
    const std::string out = engine_.private_dir() + "/" + place + ".pdf";
    ASSERT_EQ(open_and(a4_, add_request(fields.json(), "fr", place, 0, out)), "\"Done\"");
    EXPECT_TRUE(qpdf_check_clean(out));
    const int page = std::string(place) == "new" ? 4 : 1;
    const std::string text = tool_output("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                         out + "' - 2>/dev/null");
    for (const char* expected : {"Łukasz Wąsik", "Strada Ștefan cel Mare 7", "500001 Brașov", "Zoë Œhler",
                                 "Țara Oașului 3", "Façture Đorđe", "Récépissé", "Invoice 2020-06"}) {
      if (page == 4 && std::string(expected) == "Invoice 2020-06") continue;
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
    const std::string fonts = tool_output("pdffonts '" + out + "' 2>&1");
    EXPECT_NE(fonts.find("+DejaVuSans"), std::string::npos) << fonts;
    // The code, read by another reader from the page as drawn and by the
    // engine, holds the same names, and the amount is found on the page.
    ASSERT_EQ(std::system(("pdftoppm -q -r 200 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                           " -singlefile -png '" + out + "' '" + dir_ + "/names'")
                              .c_str()),
              0);
    const std::string decoded = tool_output("zbarimg -q --raw -Sbinary '" + dir_ + "/names.png' 2>/dev/null");
    EXPECT_NE(decoded.find("Łukasz Wąsik\r\nStrada Ștefan cel Mare\r\n7\r\n500001\r\nBrașov"), std::string::npos)
        << decoded;
    const std::string found = open_and(out, "{\"QrRead\":{\"pages\":[" + std::to_string(page - 1) + "]}}");
    EXPECT_NE(found.find(R"("issues":[],"iban_in_text":true,"amount_in_text":true)"), std::string::npos) << found;
    EXPECT_NE(found.find("Țara Oașului"), std::string::npos) << found;
  }
}

// Each receipt text of the slip at a letter's foot, read back from the Word
// export: whole in one paragraph, either of the page's width or in the
// receipt's own table column, in a cell at least as wide as the text is on
// the page.
TEST_F(EngineQrBill, WordExportKeepsTheReceiptInOneColumnWideEnoughForItsText) {
  const std::string letter = dir_ + "/letter.pdf";
  std::string content = text_at(72, 770, 10, "Robert Schneider AG, Rue du Lac 1268, 2501 Biel") +
                        text_at(340, 700, 10, "Pia-Maria Rutschmann-Schnyder") +
                        text_at(340, 686, 10, "Grosse Marktgasse 28") + text_at(340, 672, 10, "9400 Rorschach") +
                        text_at(72, 600, 12, "Invoice 2020-06", "F2");
  for (int i = 0; i < 4; ++i) {
    content += text_at(72, 570 - 14 * static_cast<float>(i), 10,
                       "We thank you for your order and ask you to pay the amount below within 30 days.");
  }
  write_file(letter, simple_pdf({PageSpec{kA4W, kA4H, 0, content, ""}}));
  const std::string billed = engine_.private_dir() + "/billed.pdf";
  ASSERT_EQ(open_and(letter, add_request(kBill, "en", "bottom", 0, billed)), "\"Done\"");
  const std::string docx = engine_.private_dir() + "/billed.docx";
  ASSERT_EQ(open_and(billed, R"({"FromPdf":{"kind":"docx","dest":)" + json_quote(docx) + "}}"), "\"Done\"");

  const std::vector<std::string> receipt = {"Receipt",
                                            "Account / Payable to",
                                            "CH44 3199 9123 0008 8901 2",
                                            "Robert Schneider AG",
                                            "Rue du Lac 1268",
                                            "2501 Biel",
                                            "Reference",
                                            "21 00000 00003 13947 14300 09017",
                                            "Payable by",
                                            "Pia-Maria Rutschmann-Schnyder",
                                            "Grosse Marktgasse 28",
                                            "9400 Rorschach",
                                            "Acceptance point"};
  // Per text: its width on the page left of the slip's dividing line, then
  // "table,column,cell width" for each table cell with a paragraph holding
  // it and "body" for each paragraph outside tables holding it.
  const std::string script = dir_ + "/receipt.py";
  write_file(script, R"(import subprocess, sys, docx
import xml.etree.ElementTree as ET
pdf, path, texts = sys.argv[1], sys.argv[2], sys.argv[3:]
page = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"], capture_output=True, text=True).stdout
words = [(w.text, float(w.get("xMin")), float(w.get("xMax")), float(w.get("yMin")))
         for w in ET.fromstring(page).iter("{http://www.w3.org/1999/xhtml}word")]
receipt = [w for w in words if w[2] < 175.75]
document = docx.Document(path)
for text in texts:
    n = len(text.split())
    widths = [receipt[i + n - 1][2] - receipt[i][1] for i in range(len(receipt) - n + 1)
              if " ".join(w[0] for w in receipt[i:i + n]) == text and receipt[i][3] == receipt[i + n - 1][3]]
    places = []
    for t, table in enumerate(document.tables):
        for row in table.rows:
            for c, cell in enumerate(row.cells):
                if any(text in p.text for p in cell.paragraphs):
                    places.append("%d,%d,%.1f" % (t, c, cell.width.pt))
    places += ["body" for p in document.paragraphs if text in p.text]
    print("\t".join([text, "%.1f" % max(widths, default=0)] + places))
)");
  std::string command = "/usr/bin/python3 '" + script + "' '" + billed + "' '" + docx + "'";
  for (const std::string& text : receipt) command += " '" + text + "'";
  const std::vector<std::string> lines = split(tool_output(command), "\n");
  ASSERT_GE(lines.size(), receipt.size());
  std::string column;
  for (std::size_t i = 0; i < receipt.size(); ++i) {
    const std::vector<std::string> fields = split(lines[i], "\t");
    ASSERT_EQ(fields[0], receipt[i]);
    const float width = std::stof(fields[1]);
    EXPECT_GT(width, 0) << receipt[i] << " is not on the receipt";
    // The receipt's column is the one its heading lies in.
    if (i == 0 && fields.size() > 2) column = fields[2].substr(0, fields[2].rfind(','));
    const bool whole = std::any_of(fields.begin() + 2, fields.end(), [&](const std::string& place) {
      const std::size_t comma = place.rfind(',');
      return place == "body" || (comma != std::string::npos && place.substr(0, comma) == column &&
                                 std::stof(place.substr(comma + 1)) >= width);
    });
    EXPECT_TRUE(whole) << lines[i] << " (receipt column " << column << ")";
  }
}

// The payment part covers the bottom 105 mm of a page with white: a page that
// shows anything there (a letter's closing, a rule, a note) is refused with
// the reason, and nothing is written; white paint there, or text just above
// the cutting note, leaves the bottom free.
TEST_F(EngineQrBill, BottomThatShowsContentIsRefused) {
  const std::string head = text_at(72, 760, 11, "Invoice 42");
  struct Case {
    const char* name;
    std::string content, extra, reply;
  };
  const std::string covers = R"({"Err":"unsupported:covers"})";
  const Case cases[] = {
      {"closing", head + text_at(72, 240, 11, "Kind regards") + text_at(72, 200, 11, "Anna Muster"), "", covers},
      {"rule", head + "0.5 w 72 120 m 520 120 l S\n", "", covers},
      {"note", head, "/Annots [<< /Type /Annot /Subtype /Square /Rect [100 60 220 120] /C [1 0 0] /F 4 >>]", covers},
      {"white", head + "1 g 0 0 595.28 330 re f 0 g\n" + text_at(72, 318, 11, "Thank you for your order."), "",
       R"("Done")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_ + "/" + c.name + ".pdf";
    write_file(source, simple_pdf({PageSpec{kA4W, kA4H, 0, c.content, c.extra}}));
    const std::string out = engine_.private_dir() + "/" + c.name + "-billed.pdf";
    EXPECT_EQ(open_and(source, add_request(kBill, "en", "bottom", 0, out)), c.reply);
    const bool written = c.reply == R"("Done")";
    EXPECT_EQ(std::system(("test -e '" + out + "'").c_str()) == 0, written);
    if (written) {
      EXPECT_NE(tool_output("pdftotext '" + out + "' -").find("Thank you for your order."), std::string::npos);
    }
    // A new page at the end takes the bill whatever the page shows.
    EXPECT_EQ(open_and(source, add_request(kBill, "en", "new", 0, out)), R"("Done")");
  }
}

TEST_F(EngineQrBill, RefusalsLeaveNoOutput) {
  const std::string letter = dir_ + "/letter.pdf";
  write_file(letter, simple_pdf({PageSpec{}}));
  const std::string wide = dir_ + "/wide.pdf";
  write_file(wide, simple_pdf({PageSpec{600, 800}}));
  std::string invalid = kBill;
  invalid.replace(invalid.find("\"CHF\""), 5, "\"USD\"");
  struct Case {
    std::string source, bill, place;
    int page;
    std::string reply;
  };
  const Case cases[] = {
      {a4_, kBill, "end", 0, R"({"Err":"unsupported"})"},   {a4_, kBill, "", 0, R"({"Err":"unsupported"})"},
      {a4_, kBill, "bottom", 3, R"({"Err":"bad_range"})"},  {letter, kBill, "bottom", 0, R"({"Err":"unsupported"})"},
      {a4_, invalid, "new", 0, R"({"Err":"unsupported"})"}, {wide, kBill, "bottom", 0, R"("Done")"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = engine_.private_dir() + "/out" + std::to_string(n++) + ".pdf";
    EXPECT_EQ(open_and(c.source, add_request(c.bill, "en", c.place, c.page, out)), c.reply) << c.place << c.page;
    const bool written = c.reply == R"("Done")";
    EXPECT_EQ(std::system(("test -e '" + out + "'").c_str()) == 0, written) << out;
  }
  // No temporary file is left behind.
  for (const std::string& name : dir_entries(engine_.private_dir())) EXPECT_NE(name.front(), '.') << name;
}

}  // namespace
}  // namespace kavro::test
