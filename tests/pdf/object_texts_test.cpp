// The text of every object read in one pass over a page's characters is what
// PDFium gives object by object, on pages where the objects' characters meet:
// spaces and line breaks between objects, gaps that make a space, objects
// read out of drawing order, right-to-left text and ligatures.
#include "pdf/object_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

class ObjectTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  // Each text object's text, read both ways.
  void expect_same_texts(const std::string& pdf) {
    static const std::string dir = test::make_temp_dir();
    static int serial = 0;
    const std::string path = dir + "/page" + std::to_string(serial++) + ".pdf";
    test::write_file(path, pdf);
    auto doc = open_with_pdfium(path, std::nullopt);
    ASSERT_TRUE(doc.has_value());
    auto loaded = load_page(*doc, 0);
    ASSERT_TRUE(loaded.has_value());
    auto api = pdfium();
    const TextPageHandle text_page(api->FPDFText_LoadPage(loaded->get()));
    ASSERT_TRUE(text_page);
    const ObjectTexts texts(api, text_page.get());
    int compared = 0;
    for (int index = 0; index < api->FPDFPage_CountObjects(loaded->get()); ++index) {
      FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(loaded->get(), index);
      if (api->FPDFPageObj_GetType(object) != 1) continue;
      const unsigned long bytes = api->FPDFTextObj_GetText(object, text_page.get(), nullptr, 0);
      std::vector<unsigned short> one_by_one(bytes / 2);
      api->FPDFTextObj_GetText(object, text_page.get(), one_by_one.data(), bytes);
      if (!one_by_one.empty()) one_by_one.pop_back();  // the terminator
      EXPECT_EQ(texts.of(object), one_by_one) << "object " << index;
      ++compared;
    }
    EXPECT_GT(compared, 1);
  }
};

TEST_F(ObjectTextsTest, EachObjectReadsAsPdfiumReadsItAlone) {
  struct Case {
    const char* name;
    std::string pdf;
  };
  const std::string hebrew = "3 beginbfchar <61> <05D0> <62> <05D1> <63> <05D2> endbfchar";
  const Case cases[] = {
      {"words of one line, spaces in and between objects",
       test::simple_pdf({{612, 792, 0,
                          "BT /F1 12 Tf 72 700 Td (Hello ) Tj (big ) Tj /F2 12 Tf (world) Tj ET\n"
                          "BT /F1 12 Tf 200 700 Td (again) Tj ET\n",
                          ""}})},
      {"lines apart, objects drawn right to left and bottom up",
       test::simple_pdf({{612, 792, 0,
                          test::text_at(300, 500, 12, "right") + test::text_at(72, 500, 12, "left") +
                              test::text_at(72, 100, 12, "bottom") + test::text_at(72, 700, 12, "top") +
                              test::text_at(90, 700, 12, "over"),
                          ""}})},
      {"a wide gap inside one object, and an object alone on a line between two others",
       test::simple_pdf({{612, 792, 0,
                          "BT /F1 12 Tf 72 700 Td [(Wide) -3000 (gap)] TJ ET\n"
                          "BT /F1 12 Tf 72 686 Td (middle) Tj ET\n"
                          "BT /F1 12 Tf 72 672 Td [(next) -250 (line)] TJ ET\n"
                          "BT /F1 12 Tf 72 672 Td 0 5 Td (raised) Tj ET\n",
                          ""}})},
      {"right-to-left words beside left-to-right ones",
       test::mapped_font_pdf("BT /F3 12 Tf 72 700 Td (abc) Tj ( ) Tj (cab) Tj ET\n"
                             "BT /F3 12 Tf 160 700 Td (Latin) Tj ET\n"
                             "BT /F3 12 Tf 220 700 Td (bb) Tj ET\n",
                             hebrew)},
      {"a ligature that reads as two letters, and a code with no text",
       test::mapped_font_pdf("BT /F3 12 Tf 72 700 Td (xyz) Tj ET\nBT /F3 12 Tf 120 700 Td (plain) Tj ET\n",
                             "2 beginbfchar <78> <FB01> <79> <0000> endbfchar")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_texts(c.pdf);
  }
}

}  // namespace
}  // namespace kavro::pdf
