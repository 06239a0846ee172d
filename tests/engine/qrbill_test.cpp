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

  // An independent reader decodes the same payload. zbar samples the code
  // through its centre alignment pattern, which the Swiss cross covers, so it
  // reads a copy whose cross operators are blanked out (found in qpdf's
  // uncompressed form); the engine's own reader below reads the real page.
  const std::string qdf = dir_ + "/bill-qdf.pdf";
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + out + "' '" + qdf + "'").c_str()), 0);
  std::string bytes = read_file(qdf);
  const std::size_t cross = bytes.find(" 1 g 245.197 174.331");
  ASSERT_NE(cross, std::string::npos);
  const std::size_t cross_end = bytes.find(" Q", cross);
  bytes.replace(cross, cross_end - cross, std::string(cross_end - cross, ' '));
  write_file(qdf, bytes);
  ASSERT_EQ(std::system(("pdftoppm -q -r 200 -f 1 -l 1 -singlefile -png '" + qdf + "' '" + dir_ + "/p1'").c_str()), 0);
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
