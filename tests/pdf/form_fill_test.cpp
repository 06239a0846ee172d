// Form filling through the object model, checked with qpdf's JSON view of
// the form and with another viewer's drawing of the widgets.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "pdf/objects.h"
#include "pdf/save/fill.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

// 1 catalog, 2 pages, 3 page, 4 text widget (kid of 5), 5 text field,
// 6 check box, 7 check-box on state, 8 off state, 9 choice, 10 read-only
// text, 11 radio button, 12 password field.
std::string form_pdf(const std::string& acroform_extra = "") {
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

class FormFillTest : public ::testing::Test {
 protected:
  std::string fill(const std::vector<ipc::FieldValue>& values, const std::string& pdf = form_pdf()) {
    const std::string in = dir_ + "/form" + std::to_string(serial_) + ".pdf";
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
  int serial_ = 0;
};

TEST_F(FormFillTest, ValuesReachTheFileAndTheAppearances) {
  const std::string out = fill({{{4, 0}, "Jean (Dupont)\t\\ Zoë"},
                                {{6, 0}, "Yes"},
                                {{9, 0}, "Blue"},
                                {{10, 0}, "changed"},
                                {{11, 0}, "On"},
                                {{12, 0}, "hunter2"},
                                {{99, 0}, "nowhere"}});
  const std::string json = test::command_output("qpdf --json --json-key=acroform '" + out + "'");
  // The tab is dropped; the value goes to the field that carries FT.
  EXPECT_NE(json.find("\"value\": \"u:Jean (Dupont)\\\\ Zoë\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": \"/Yes\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": \"u:Blue\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": \"u:kept\""), std::string::npos) << json;
  EXPECT_EQ(json.find("changed"), std::string::npos);
  EXPECT_EQ(json.find("hunter2"), std::string::npos);
  EXPECT_NE(json.find("\"needappearances\": true"), std::string::npos) << json;

  // Another viewer draws the new appearances.
  const std::string drawn = test::command_output("mutool draw -F txt '" + out + "' 1");
  EXPECT_NE(drawn.find("Jean (Dupont)\\ Zoë"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Blue"), std::string::npos) << drawn;
  EXPECT_NE(test::command_output("qpdf --check '" + out + "'").find("No syntax or stream encoding errors"),
            std::string::npos);
}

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
      EXPECT_EQ(json.find("\"value\": \"/"), std::string::npos) << json;
    } else {
      EXPECT_NE(json.find(std::string("\"value\": \"") + c.want + "\""), std::string::npos) << json;
      EXPECT_NE(json.find(std::string("\"appearancestate\": \"") + c.want + "\""), std::string::npos) << json;
    }
  }
}

TEST_F(FormFillTest, AppearanceSizesFollowTheWidgetHeight) {
  struct Case {
    const char* rect;
    const char* want;
  };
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
    test::command_output("qpdf --qdf --object-streams=disable '" + out + "' '" + out + ".qdf'");
    const std::string qdf = test::read_file(out + ".qdf");
    EXPECT_NE(qdf.find(c.want), std::string::npos);
    // Without an AcroForm the document does not get one.
    EXPECT_EQ(qdf.find("NeedAppearances"), std::string::npos);
  }
}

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
  EXPECT_EQ(refused.error().detail, "champs");
}

}  // namespace
}  // namespace kavro::pdf
