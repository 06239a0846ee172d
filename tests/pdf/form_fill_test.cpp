// Form filling through the object model, checked with qpdf's JSON view of
// the form, with other viewers' drawing of the widgets and with PDFium's.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <regex>

#include "base/utf8.h"
#include "engine_harness.h"
#include "fonts/font_dirs.h"
#include "fonts/winansi.h"
#include "ipc/json_reader.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/field_appearance.h"
#include "pdf/objects.h"
#include "pdf/render.h"
#include "pdf/save/fill.h"
#include "pdf_builder.h"
#include "raster.h"

namespace kavro::pdf {
namespace {

// 1 catalog, 2 pages, 3 page, 4 text widget (kid of 5), 5 text field,
// 6 check box, 7 check-box on state, 8 off state, 9 choice, 10 read-only
// text, 11 radio button, 12 password field.
std::string form_pdf(const std::string& acroform_extra = "") {
  // Object numbers follow the order of this list, and the tests name widgets by them. FT and T of
  // the text field sit on object 5 while its only widget is object 4, so a value given for 4 has
  // to reach the parent; the other fields are merged with their widgets. The /Ff numbers are PDF
  // field flags: 131072 makes the choice a combo box, 1 is read-only, 49152 is radio plus
  // no-toggle-to-off and 8192 is password.
  return test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 9 0 R 10 0 R 11 0 R 12 0 R] "
      "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>" +
          acroform_extra + " >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
      "/Annots [4 0 R 6 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 700 300 720] /P 3 0 R >>",
      "<< /FT /Tx /T (name) /Kids [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [100 650 114 664] /AS /Off "
      "/AP << /N << /Yes 7 0 R /Off 8 0 R >> >> >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (colour) /Opt [(Red) (Blue)] "
      "/Rect [100 600 250 614] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 1 /T (locked) /V (kept) /Rect [100 550 300 570] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (radio) /Rect [100 500 114 514] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (secret) /Rect [100 450 300 470] >>",
  });
}

// Fixture whose tests fill a small PDF and then look at the written file with outside tools.
// GoogleTest builds a new fixture object for each test, while the engine library and the font
// directories are set up once for the whole suite.
class FormFillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    // A fatal assertion returns from this function at once, so the font directories are left unset
    // when the library does not load.
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
    fonts::set_font_dirs({test::pdfium_dir() + "/../fonts"});
  }

  // Runs the whole path of a save: writes the PDF, loads it, applies the values in one call,
  // writes the objects to a second file and returns that file's path. The checks are EXPECT
  // because GoogleTest's ASSERT macros only work in functions that return void. A call that
  // succeeds may still have skipped values; the tests look for those in the result.
  std::string fill(const std::vector<ipc::FieldValue>& values, const std::string& pdf = form_pdf()) {
    const std::string in = dir_ + "/form" + std::to_string(serial_) + ".pdf";
    // The increment belongs to the second name, so input and output of one call share a number:
    // form0.pdf gives filled0.pdf, and the next call uses 1.
    const std::string out = dir_ + "/filled" + std::to_string(serial_++) + ".pdf";
    test::write_file(in, pdf);
    auto doc = load_pdf_limited(in);
    EXPECT_TRUE(doc.has_value());
    auto filled = fill_form_fields(*doc, values);
    EXPECT_TRUE(filled.has_value());
    EXPECT_TRUE(write_pdf_objects(*doc, out).has_value());
    return out;
  }

  std::string dir_ = test::make_temp_dir();
  // Starts at 0 for each test and keeps apart the files of several fills within one test.
  int serial_ = 0;
};

// One call mixes values that are accepted with some that must be left out: object 10 is read-only,
// 12 is a password field and 99 does not exist. None of these makes the call fail, since fill()
// expects success.
TEST_F(FormFillTest, ValuesReachTheFileAndTheAppearances) {
  const std::string out = fill({{{4, 0}, "Jean (Dupont)\t\\ Zoë"},
                                {{6, 0}, "Yes"},
                                {{9, 0}, "Blue"},
                                {{10, 0}, "changed"},
                                {{11, 0}, "On"},
                                {{12, 0}, "hunter2"},
                                {{99, 0}, "nowhere"}});
  // In qpdf's JSON a text string starts with "u:" and a name with "/". JSON also escapes the
  // backslash, so the single one in the value is searched for as two.
  const std::string json = test::command_output("qpdf --json --json-key=acroform '" + out + "'");
  // The tab is dropped; the value goes to the field that carries FT.
  EXPECT_NE(json.find("\"value\": \"u:Jean (Dupont)\\\\ Zoë\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": \"/Yes\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": \"u:Blue\""), std::string::npos) << json;
  // The read-only field still holds its old value, and the refused text must not turn up anywhere
  // in the JSON.
  EXPECT_NE(json.find("\"value\": \"u:kept\""), std::string::npos) << json;
  EXPECT_EQ(json.find("changed"), std::string::npos);
  EXPECT_EQ(json.find("hunter2"), std::string::npos);
  // The form did not ask for new appearances before; filling it with WinAnsi values adds the
  // request.
  EXPECT_NE(json.find("\"needappearances\": true"), std::string::npos) << json;

  // Another viewer draws the new appearances.
  const std::string drawn = test::command_output("mutool draw -F txt '" + out + "' 1");
  EXPECT_NE(drawn.find("Jean (Dupont)\\ Zoë"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Blue"), std::string::npos) << drawn;
  EXPECT_NE(test::command_output("qpdf --check '" + out + "'").find("No syntax or stream encoding errors"),
            std::string::npos);
}

// A check box takes only the names of its own /AP /N states, here Yes and Off, compared with case.
// Any other value leaves the field without one.
TEST_F(FormFillTest, CheckBoxStates) {
  struct Case {
    const char* value;
    const char* want;
  };
  for (const Case c : {Case{"Yes", "/Yes"}, Case{"Off", "/Off"}, Case{"On", nullptr}, Case{"yes", nullptr}}) {
    SCOPED_TRACE(c.value);
    const std::string out = fill({{{6, 0}, c.value}});
    const std::string json = test::command_output("qpdf --json --json-key=acroform '" + out + "'");
    if (c.want == nullptr) {
      // The pattern is the start of any name value. Text values start with "u:", so no match means
      // that no button in the form got a value.
      EXPECT_EQ(json.find("\"value\": \"/"), std::string::npos) << json;
    } else {
      EXPECT_NE(json.find(std::string("\"value\": \"") + c.want + "\""), std::string::npos) << json;
      EXPECT_NE(json.find(std::string("\"appearancestate\": \"") + c.want + "\""), std::string::npos) << json;
    }
  }
}

// The expected numbers fit a size of the height less 4, held between 6 and 12, with the baseline
// at half the spare height plus 0.22 of the size. For a height of 20 that is 16, capped to 12, and
// (20 - 12) / 2 + 2.64 = 6.64. For a height of 8 it is 4, raised to 6, and 1 + 1.32 = 2.32.
TEST_F(FormFillTest, AppearanceSizesFollowTheWidgetHeight) {
  struct Case {
    const char* rect;
    const char* want;
  };
  // The last rectangle gives its upper edge first; its height still counts as 14, which gives size
  // 10.
  const Case cases[] = {{"[0 0 100 20]", "/Helv 12 Tf 0 g 2 6.64 Td"},
                        {"[0 0 100 8]", "/Helv 6 Tf 0 g 2 2.32 Td"},
                        {"[0 14 100 0]", "/Helv 10 Tf 0 g 2 4.2 Td"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect);
    const std::string pdf = test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
        std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /Rect ") + c.rect + " >>",
    });
    const std::string out = fill({{{4, 0}, "x"}}, pdf);
    // QDF form writes the streams uncompressed and the object streams are turned off, so both the
    // appearance operators and the dictionaries can be found by a plain text search.
    test::command_output("qpdf --qdf --object-streams=disable '" + out + "' '" + out + ".qdf'");
    const std::string qdf = test::read_file(out + ".qdf");
    EXPECT_NE(qdf.find(c.want), std::string::npos);
    // Without an AcroForm the document does not get one.
    EXPECT_EQ(qdf.find("NeedAppearances"), std::string::npos);
  }
}

// The limit counts entries, not widgets: 5001 values for the same widget are refused. That half
// calls fill_form_fields itself because fill() expects success.
TEST_F(FormFillTest, EmptyListChangesNothingAndTooManyAreRefused) {
  const std::string out = fill({});
  EXPECT_EQ(test::command_output("qpdf --json --json-key=acroform '" + out + "'").find("\"needappearances\": true"),
            std::string::npos);

  const std::string in = dir_ + "/many.pdf";
  test::write_file(in, form_pdf());
  auto doc = load_pdf_limited(in);
  ASSERT_TRUE(doc.has_value());
  auto refused = fill_form_fields(*doc, std::vector<ipc::FieldValue>(5001, ipc::FieldValue{{4, 0}, "x"}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::too_large);
  // The detail is a fixed word that is compared exactly, so changing it in the filling code breaks
  // this test.
  EXPECT_EQ(refused.error().detail, "champs");
}

// What qpdf's JSON view tells of each widget: its object, its field's value
// and its appearance state.
struct WidgetView {
  // The value keeps qpdf's "u:" or "/" prefix, and is empty when the field has none.
  std::string object, value, state;
};
// Returns one view per widget in qpdf's order, so a field with two widgets appears twice with the
// same value. need_appearances is written only once the JSON has been parsed; after a parse
// failure it keeps what the caller put there.
std::vector<WidgetView> widget_views(const std::string& pdf, bool& need_appearances) {
  const std::string json = test::command_output("qpdf --json --json-key=acroform '" + pdf + "'");
  ipc::JsonValue root;
  ipc::JsonError error;
  std::vector<WidgetView> views;
  if (!ipc::parse_json_value(json, root, error)) {
    ADD_FAILURE() << error.text();
    return views;
  }
  const ipc::JsonValue* form = root.find("acroform");
  const ipc::JsonValue* need = form ? form->find("needappearances") : nullptr;
  // A missing form or a missing key counts as false.
  need_appearances = need != nullptr && need->boolean;
  const ipc::JsonValue* fields = form ? form->find("fields") : nullptr;
  if (fields == nullptr) return views;
  for (const ipc::JsonValue& field : fields->items) {
    const ipc::JsonValue* annotation = field.find("annotation");
    const ipc::JsonValue* value = field.find("value");
    // A field without a value has a JSON null here, which becomes the empty string.
    views.push_back({annotation->find("object")->text, value->kind == ipc::JsonKind::string ? value->text : "",
                     annotation->find("appearancestate")->text});
  }
  return views;
}

// The lines another viewer reads from the drawn widgets.
std::vector<std::string> drawn_lines(const std::string& pdf) {
  const std::string text = test::command_output("mutool draw -F txt '" + pdf + "' 1 2>/dev/null");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each line ends at a line feed; text after the last one is not returned.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    // Blank lines and the form feed that ends a page are left out, so the tests compare only lines
    // with text.
    if (!line.empty() && line != "\f") lines.push_back(line);
  }
  return lines;
}

// Dark pixels inside a box given in points from the top-left corner, as
// PDFium draws the page at 72 dpi with its form fields.
int pdfium_ink(const std::string& pdf, int x0, int y0, int x1, int y1) {
  // A file that cannot be opened or drawn gives -1, which no real count can be, so a comparison
  // with another renderer's ink fails.
  auto doc = open_with_pdfium(pdf, std::nullopt);
  if (!doc) return -1;
  auto bitmap = render_page_bitmap(*doc, 0, 4000, 72);
  if (!bitmap) return -1;
  int ink = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Three bytes per pixel, rows stored from the top without gaps. The box is not clipped, so
      // it must lie within the page.
      const std::size_t at = (static_cast<std::size_t>(y) * bitmap->width + static_cast<std::size_t>(x)) * 3;
      // A pixel is dark when its three channels add up to less than 384, an average below 128:
      // 100, 120 and 130 make 350 and count, while 128 three times does not.
      ink += bitmap->pixels[at] + bitmap->pixels[at + 1] + bitmap->pixels[at + 2] < 3 * 128 ? 1 : 0;
    }
  }
  return ink;
}

// Object 4 is both the field and its only widget, and the argument adds entries to its dictionary.
// Its own /DA of 12 points goes before the form's automatic size. A /DA in the argument comes
// later in the same dictionary, and qpdf keeps the last of two equal keys, so it replaces the 12
// points.
std::string one_field_pdf(const std::string& field) {
  return test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) "
      "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /T (f) /DA (/Helv 12 Tf 0 g) /P 3 0 R " + field + " >>",
  });
}

TEST_F(FormFillTest, MultiLineFieldsKeepTheirLines) {
  struct Case {
    const char* name;
    const char* field;
    const char* value;
    const char* stored;
    std::vector<std::string> drawn;
  };
  // Flag 4096 is the multi-line one. With 2 points of padding on each side the 80 point box leaves
  // 76: "alpha beta" takes about 56 in 12 point Helvetica and "gamma" would bring it to 99. The 40
  // point box leaves 36: "abcde" takes 32.7 and the f would bring it to 36.02, so the word is cut
  // before it. A one-line field drops the line feed without putting a space in its place.
  const Case cases[] = {
      {"line feed",
       "/FT /Tx /Ff 4096 /Rect [100 600 400 700]",
       "Line one\nLine two",
       "Line one\nLine two",
       {"Line one", "Line two"}},
      {"CR LF and a lone CR", "/FT /Tx /Ff 4096 /Rect [100 600 400 700]", "A\r\nB\rC", "A\nB\nC", {"A", "B", "C"}},
      {"words wrapped in the box",
       "/FT /Tx /Ff 4096 /Rect [100 600 180 700]",
       "alpha beta gamma delta",
       "alpha beta gamma delta",
       {"alpha beta", "gamma delta"}},
      {"a word wider than the box",
       "/FT /Tx /Ff 4096 /Rect [100 600 140 700]",
       "abcdefghijkl",
       "abcdefghijkl",
       {"abcde", "fghijkl"}},
      {"one-line field",
       "/FT /Tx /Rect [100 600 400 700]",
       "Line one\nLine two",
       "Line oneLine two",
       {"Line oneLine two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = fill({{{4, 0}, c.value}}, one_field_pdf(c.field));
    bool need = false;
    const auto views = widget_views(out, need);
    // Stops here when the count is wrong, since the next line indexes the list.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].value, std::string("u:") + c.stored);
    EXPECT_EQ(drawn_lines(out), c.drawn);
  }
}

TEST_F(FormFillTest, EveryWidgetOfACheckBoxShowsTheValue) {
  // A field of two widgets (4 and 5), whose on-states are given per case.
  const auto two_widgets = [](const char* first, const char* second) {
    // Object 6 holds the type and the value, while each widget holds its own state. Both states of
    // a widget use the same empty stream, because only the names matter here.
    return test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
        std::string("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [100 650 114 664] /AS /Off "
                    "/AP << /N << /") +
            first + " 7 0 R /Off 7 0 R >> >> >>",
        std::string("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [100 550 114 564] /AS /Off "
                    "/AP << /N << /") +
            second + " 7 0 R /Off 7 0 R >> >> >>",
        "<< /FT /Btn /T (agree) /Kids [4 0 R 5 0 R] >>",
        "<< /Length 0 >>\nstream\n\nendstream",
    });
  };
  struct Case {
    const char* name;
    const char* first_on;
    const char* second_on;
    std::vector<ipc::FieldValue> values;
    const char* value;
    const char* first_state;
    const char* second_state;
  };
  // Values are applied in the order given, so the later Off wins over the earlier Yes. In the last
  // case the field's value is /A; the second widget has no state of that name and goes to /Off.
  const Case cases[] = {
      {"ticked through the first", "Yes", "Yes", {{{4, 0}, "Yes"}}, "/Yes", "/Yes", "/Yes"},
      {"ticked through the second", "Yes", "Yes", {{{5, 0}, "Yes"}}, "/Yes", "/Yes", "/Yes"},
      {"ticked, then cleared through the other",
       "Yes",
       "Yes",
       {{{4, 0}, "Yes"}, {{5, 0}, "Off"}},
       "/Off",
       "/Off",
       "/Off"},
      {"on-states of their own", "A", "B", {{{4, 0}, "A"}}, "/A", "/A", "/Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = fill(c.values, two_widgets(c.first_on, c.second_on));
    bool need = false;
    const auto views = widget_views(out, need);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].value, c.value);
    EXPECT_EQ(views[0].state, c.first_state);
    EXPECT_EQ(views[1].state, c.second_state);
  }
}

TEST_F(FormFillTest, TextFieldsOfTwoWidgetsShowTheValueInBoth) {
  const std::string pdf = test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [100 650 300 670] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [100 550 300 570] >>",
      "<< /FT /Tx /T (name) /Kids [4 0 R 5 0 R] >>",
  });
  // Only object 5 is named, yet the name must be drawn twice, once for each widget under the
  // parent.
  EXPECT_EQ(drawn_lines(fill({{{5, 0}, "Ada Lovelace"}}, pdf)),
            (std::vector<std::string>{"Ada Lovelace", "Ada Lovelace"}));
}

TEST_F(FormFillTest, ChoicesShowTheirTextAndStoreTheirValue) {
  const char* field = "/FT /Ch /Ff 131072 /Opt [[(DE) (Germany)] [(FR) (France)] (Other)] /Rect [100 650 300 670]";
  struct Case {
    const char* chosen;
    const char* stored;
    const char* drawn;
  };
  // An option is either a pair of stored value and shown text, or one string that serves as both.
  // The choice may be given by either half: "Germany" stores DE, and "FR" draws France. A text
  // that is not in the list is stored and drawn as typed.
  const Case cases[] = {{"Germany", "u:DE", "Germany"},
                        {"FR", "u:FR", "France"},
                        {"Other", "u:Other", "Other"},
                        {"Typed in", "u:Typed in", "Typed in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const std::string out = fill({{{4, 0}, c.chosen}}, one_field_pdf(field));
    bool need = false;
    const auto views = widget_views(out, need);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].value, c.stored);
    EXPECT_EQ(drawn_lines(out), (std::vector<std::string>{c.drawn}));
  }
}

TEST_F(FormFillTest, ValuesBeyondWinAnsiAreDrawnInEmbeddedFaces) {
  struct Case {
    const char* name;
    const char* field;
    std::string value;
    std::vector<std::string> drawn;
    bool need_appearances;
    // The default reads the member before it, so need_appearances has to stay declared first. Only
    // the case with blocks sets the two independently.
    bool embedded = !need_appearances;
  };
  const Case cases[] = {
      {"Greek", "/FT /Tx /Rect [100 700 300 720]", "Καλημέρα κόσμε", {"Καλημέρα κόσμε"}, false},
      {"Cyrillic on two lines", "/FT /Tx /Ff 4096 /Rect [100 640 300 720]", "Привет\nмир", {"Привет", "мир"}, false},
      {"Polish choice",
       "/FT /Ch /Ff 131072 /Opt [[(PL) <FEFF0141006F0064017A>]] /Rect [100 700 300 720]",
       "Łodź",
       {"Łodź"},
       false},
      {"WinAnsi stays in Helvetica", "/FT /Tx /Rect [100 700 300 720]", "Zoë Œuvre", {"Zoë Œuvre"}, true},
      // A value a redaction masked: its blocks are boxes beside Helvetica,
      // no face embedded for them, and viewers still leave it alone.
      {"blocks are boxes", "/FT /Tx /Rect [100 700 300 720]", "Zoë ████████ end", {"Zoë ", " end"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = fill({{{4, 0}, c.value}}, one_field_pdf(c.field));
    EXPECT_EQ(drawn_lines(out), c.drawn);
    // Viewers that rebuild appearances from the field's Helvetica would lose
    // the letters: they are asked to only while every value is WinAnsi.
    bool need = false;
    widget_views(out, need);
    EXPECT_EQ(need, c.need_appearances);
    // pdffonts lists an embedded composite TrueType face as "CID TrueType"; Helvetica alone does
    // not produce that type.
    const std::string fonts = test::command_output("pdffonts '" + out + "' 2>&1");
    EXPECT_EQ(fonts.find("CID TrueType") != std::string::npos, c.embedded) << fonts;
    // PDFium, which this program draws with, shows the drawn letters too,
    // as poppler does: close to the same amount of ink in the field.
    const int pdfium = pdfium_ink(out, 100, 72, 300, 152);
    // The box is counted from the top of a 792 point page: 792 - 720 = 72 and 792 - 640 = 152, so
    // it covers the tallest field of the cases.
    const int poppler = test::render_page(out, 1).count(100, 72, 300, 152, &test::Raster::is_ink);
    // Two blank drawings would agree with each other, so a minimum amount of ink is required
    // before the comparison.
    EXPECT_GT(poppler, 100);
    EXPECT_NEAR(pdfium, poppler, poppler / 3) << pdfium << " against " << poppler;
    EXPECT_NE(test::command_output("qpdf --check '" + out + "' 2>&1").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

TEST_F(FormFillTest, AValueBeyondWinAnsiKeepsItsAppearanceThroughLaterSaves) {
  // A Greek value saved earlier, then a Latin one in the other field: the
  // form keeps asking viewers to leave appearances alone, and a widget that
  // has none gets one.
  const std::string pdf = test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /NeedAppearances true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V <FEFF03930395> /Rect [100 700 300 720] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [100 600 300 620] >>",
  });
  const std::string out = fill({{{5, 0}, "Latin"}}, pdf);
  // Starts at the opposite of what is expected, so a JSON view that could not be read does not
  // pass as false.
  bool need = true;
  widget_views(out, need);
  EXPECT_FALSE(need);
  EXPECT_EQ(drawn_lines(out), (std::vector<std::string>{"ΓΕ", "Latin"}));
}

// What a stored text appearance draws, read back with mutool: its font size
// and each string shown with where it starts in the box (Td moves added up).
struct DrawnText {
  // Stays 0 when the appearance sets no size for /Helv.
  float size = 0;
  std::vector<std::pair<std::string, std::array<float, 2>>> pieces;
};
DrawnText stored_appearance(const std::string& pdf, int object) {
  const std::string content =
      test::command_output("mutool show -b '" + pdf + "' " + std::to_string(object) + "/AP/N 2>/dev/null");
  DrawnText drawn;
  std::smatch match;
  // Only the first size is taken, so the appearance is expected to use one size throughout.
  if (std::regex_search(content, match, std::regex(R"(/Helv ([0-9.]+) Tf)"))) drawn.size = std::stof(match[1]);
  // Matches a move followed at once by a literal string. Backslash pairs are stepped over, so an
  // escaped parenthesis does not end the string, but the captured text keeps its backslashes.
  const std::regex shown(R"((-?[0-9.]+) (-?[0-9.]+) Td \(((?:\\.|[^)\\])*)\) Tj)");
  float x = 0, y = 0;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), shown); it != std::sregex_iterator(); ++it) {
    // Td moves from the start of the previous line, not from the box's corner: moves of (2, 20)
    // and then (0, -14) put the second string at (2, 6).
    x += std::stof((*it)[1]);
    y += std::stof((*it)[2]);
    drawn.pieces.push_back({(*it)[3], {x, y}});
  }
  return drawn;
}

float helvetica_width(const std::string& text, float size) {
  return fonts::text_width(text, fonts::kFamilyHelvetica, false, false, size);
}

TEST_F(FormFillTest, CombFieldsPutOneCharacterInEachCell) {
  // Five cells of 20 points; the digits are all 556 units wide.
  struct Case {
    const char* name;
    const char* field;
    const char* value;
    const char* drawn;
  };
  const Case cases[] = {
      {"fixed size", "/DA (/Helv 12 Tf 0 g)", "12345", "12345"},
      {"fewer characters than cells", "/DA (/Helv 12 Tf 0 g)", "123", "123"},
      {"a longer value is cut at MaxLen", "/DA (/Helv 12 Tf 0 g)", "1234567", "12345"},
      {"automatic size", "/DA (/Helv 0 Tf 0 g)", "12345", "12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out =
        fill({{{4, 0}, c.value}},
             one_field_pdf(std::string("/FT /Tx /Ff 16777216 /MaxLen 5 /Rect [100 600 200 620] ") + c.field));
    bool need = false;
    EXPECT_EQ(widget_views(out, need).at(0).value, std::string("u:") + c.drawn);
    const DrawnText drawn = stored_appearance(out, 4);
    // One string per character is required, which also keeps the index into the expected text
    // within its length.
    ASSERT_EQ(drawn.pieces.size(), std::strlen(c.drawn));
    EXPECT_GE(drawn.size, 6.0f);
    for (std::size_t i = 0; i < drawn.pieces.size(); ++i) {
      EXPECT_EQ(drawn.pieces[i].first, std::string(1, c.drawn[i]));
      // The middle of a digit is its start plus half its width. At 12 points a digit is 6.672
      // wide, so the one in the third cell starts at 46.664 and has its middle at 50, which is 20
      // * 2 + 10.
      const float centre = drawn.pieces[i].second[0] + 0.556f * drawn.size / 2;
      EXPECT_NEAR(centre, 20.0f * static_cast<float>(i) + 10, 0.01f) << i;
    }
  }
}

TEST_F(FormFillTest, AutomaticSizesShrinkTheValueIntoTheBox) {
  const std::string words = "Forty-two words would not fit here at all, not even close";
  struct Case {
    const char* name;
    const char* field;
    std::string value;
    float smallest, largest;  // the size expected
    bool inside;              // every line within the box's padding
  };
  const Case cases[] = {
      {"one line, short: the usual size", "/FT /Tx /Rect [100 600 200 620]", "Short", 12, 12, true},
      {"one line, long", "/FT /Tx /Rect [100 600 200 620]", "A value rather long for its box", 6, 11, true},
      {"one line, far too long: the floor", "/FT /Tx /Rect [100 600 200 620]", words, 4, 4, false},
      {"several lines", "/FT /Tx /Ff 4096 /Rect [100 600 200 640]", words, 8, 11.5f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A size of 0 in /DA means automatic.
    const std::string out = fill({{{4, 0}, c.value}}, one_field_pdf(std::string(c.field) + " /DA (/Helv 0 Tf 0 g)"));
    const DrawnText drawn = stored_appearance(out, 4);
    EXPECT_GE(drawn.size, c.smallest);
    EXPECT_LE(drawn.size, c.largest);
    ASSERT_FALSE(drawn.pieces.empty());
    std::string joined;
    float widest = 0;
    for (const auto& [text, at] : drawn.pieces) {
      // A wrapped line loses the space it was cut at, so joining the lines with one space has to
      // give back the value with no word lost.
      joined += (joined.empty() ? "" : " ") + text;
      widest = std::max(widest, at[0] + helvetica_width(text, drawn.size));
      if (c.inside) {
        // Takes 0.22 of the size as the depth below the baseline, so at 10 points the baseline
        // must be at 4.2 or higher to keep the 2 points of padding.
        EXPECT_GE(at[1] - 0.22f * drawn.size, 2) << text;
      }
    }
    EXPECT_EQ(joined, c.value);
    // The box is 100 points wide: a shrunk value fills it to its padding.
    if (c.inside) {
      EXPECT_LE(widest, 98.01f);
    }
    // Checks that a shrunk single line is no smaller than it needs to be. Values at the usual
    // size, values at the floor and wrapped ones are left out, as they need not fill the width.
    if (c.smallest < 12 && c.inside && drawn.pieces.size() == 1) {
      EXPECT_GE(widest, 97.5f);
    }
  }
}

TEST_F(FormFillTest, ValuesLongerThanMaxLenKeepTheirFirstCharacters) {
  struct Case {
    const char* field;
    const char* value;
    const char* stored;
  };
  // MaxLen counts characters, not bytes: "Zoë " is 4 characters in 5 bytes. Line ends are made one
  // line feed before the cut, so CR LF uses up one place: a, b, line feed, c, d. A MaxLen of 0
  // sets no limit.
  const Case cases[] = {
      {"/FT /Tx /MaxLen 4 /Rect [100 600 300 620]", "Zoë Œuvre", "Zoë "},
      {"/FT /Tx /Ff 4096 /MaxLen 5 /Rect [100 600 300 660]", "ab\r\ncdef", "ab\ncd"},
      {"/FT /Tx /MaxLen 0 /Rect [100 600 300 620]", "no limit", "no limit"},
      // MaxLen is no rule of a choice.
      {"/FT /Ch /Ff 131072 /MaxLen 2 /Opt [(Long option)] /Rect [100 600 300 620]", "Long option", "Long option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string out = fill({{{4, 0}, c.value}}, one_field_pdf(c.field));
    bool need = false;
    EXPECT_EQ(widget_views(out, need).at(0).value, std::string("u:") + c.stored);
  }
}

TEST_F(FormFillTest, AFormExportedByAnOfficeSuiteKeepsItsRulesAndValues) {
  // tests/fixtures/office_form.pdf, made by LibreOffice 7.4 from
  // tests/fixtures/office_form.html (soffice --headless --convert-to pdf):
  // fields name (object 4), code (10, MaxLen 6) and notes (11, several
  // lines), each filled, with an empty appearance and NeedAppearances true.
  const std::string exported = test::read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/office_form.pdf");
  const std::string out = fill({{{10, 0}, "ABCDEFGHIJ"}, {{4, 0}, "Ἀριστοτέλης"}}, exported);
  bool need = true;
  std::vector<std::string> values;
  for (const WidgetView& view : widget_views(out, need)) values.push_back(view.value);
  // The order is that of the form's fields, not of the values given. The notes field was not
  // filled, so its value keeps the CR LF that a newly filled value would lose.
  EXPECT_EQ(values, (std::vector<std::string>{"u:Ἀριστοτέλης", "u:ABCDEF", "u:First line\r\nSecond line"}));
  // The Greek value keeps viewers from drawing the form, so the values they
  // drew are drawn into the file.
  EXPECT_FALSE(need);
  std::vector<std::string> notes;
  // The notes were given no new value, yet their appearance has to be drawn, with CR LF taken as a
  // single line break.
  for (const auto& piece : stored_appearance(out, 11).pieces) notes.push_back(piece.first);
  EXPECT_EQ(notes, (std::vector<std::string>{"First line", "Second line"}));
}

TEST(WordWrap, CutsLinesAtSpacesAndWordsBetweenCharacters) {
  // Each character one unit wide, marks included.
  const auto characters = [](std::string_view text) { return static_cast<float>(base::utf8_char_count(text)); };
  struct Case {
    const char* text;
    float limit;
    std::vector<std::string_view> lines;
  };
  // A line may be exactly as wide as the limit: "aa bb" is 5. The space at a cut disappears, while
  // leading spaces and empty lines stay. With a limit of 0 each line still takes one character, so
  // the wrapping always moves forward. A letter with its mark measures 2 and stays whole under a
  // limit of 1.
  const Case cases[] = {
      {"aa bb cc", 5, {"aa bb", "cc"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"x abcdefgh y", 3, {"x", "abc", "def", "gh", "y"}},
      {"a\n\nb c", 9, {"a", "", "b c"}},
      {"  a", 9, {"  a"}},
      {"", 9, {""}},
      {"ab", 0, {"a", "b"}},
      // A combining mark stays with its letter.
      {"e\xCC\x81"
       "e\xCC\x81",
       1,
       {"e\xCC\x81", "e\xCC\x81"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WordWrap(c.text, characters).lines(c.limit), c.lines);
  }
}

}  // namespace
}  // namespace kavro::pdf
