// Redaction, form values and retyped lines saved through the real, confined
// engine, and the written file checked with poppler, qpdf and mutool: a
// redacted word survives nowhere, a radio group keeps its widget on another
// page, filled values show in other viewers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

// Page 0 shows "Public" and "Secret"; the zone covers "Secret" and one
// widget of a radio group whose other widget is on page 1. The word is also
// in the document information, an outline title, notes (one held directly in
// Annots), a subject held behind a reference and a field value.
std::string secret_pdf() {
  return build_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /AcroForm << /Fields [12 0 R 15 0 R] >> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 6 0 R /Annots [13 0 R 9 0 R << /Type /Annot /Subtype /Text /Rect [400 300 420 320] "
          "/Contents (a direct secret note) >>] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 7 0 R /Annots [14 0 R 15 0 R] >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Length 86 >>\nstream\nBT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Secret) Tj ET\n"
          "\nendstream",
          "<< /Length 42 >>\nstream\nBT /F1 14 Tf 72 700 Td (Page two) Tj ET\nendstream",
          "<< /Title (Secret plans) >>",
          "<< /Type /Annot /Subtype /Square /Rect [72 300 200 400] /Contents (The SECRET is here) /Subj 17 0 R >>",
          "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
          "<< /Title (Secret chapter) /Parent 10 0 R /Dest [3 0 R /Fit] >>",
          "<< /FT /Btn /Ff 49152 /T (pick) /Kids [13 0 R 14 0 R] /V /Off >>",
          "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /P 3 0 R /Rect [300 650 314 664] "
          "/AP << /N << /A 16 0 R /Off 16 0 R >> >> /AS /Off >>",
          "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /P 4 0 R /Rect [72 600 86 614] "
          "/AP << /N << /B 16 0 R /Off 16 0 R >> >> /AS /Off >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (a secret value) /P 4 0 R /Rect [72 500 300 520] >>",
          "<< /Length 0 >>\nstream\n\nendstream",
          "(Secret by reference)",
      },
      "/Info 8 0 R");
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class RedactSaveTest : public ::testing::Test {
 protected:
  std::string save(const std::string& source, const std::string& members) {
    const std::string opened = engine_.request("{\"Open\":{\"path\":" + json_quote(source) + ",\"password\":null}}");
    EXPECT_EQ(opened.rfind("{\"Opened\":", 0), 0u) << opened;
    return engine_.request("{\"Save\":{\"out\":" + json_quote(out_) + "," + members + "}}");
  }

  EngineProcess engine_;
  std::string dir_ = make_temp_dir();
  // The confined engine writes only inside its private directory.
  std::string out_ = engine_.private_dir() + "/out.pdf";
};

TEST_F(RedactSaveTest, RedactedWordSurvivesNowhere) {
  const std::string source = dir_ + "/secret.pdf";
  write_file(source, secret_pdf());
  ASSERT_EQ(save(source, R"("add":[{"k":"rd","page":0,"x":290,"y":70,"w":120,"h":90,"mode":"black"}],)"
                         R"("remove":[],"fields":[],"images":[],"texts":[])"),
            "\"Done\"");

  const std::string text = command_output("pdftotext '" + out_ + "' -");
  EXPECT_EQ(lower(text).find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find("Public"), std::string::npos) << text;
  // Decompressed, and with every string decoded by qpdf: content,
  // annotations, outline titles, metadata and field values alike.
  command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
  EXPECT_EQ(lower(read_file(out_ + ".qdf")).find("secret"), std::string::npos);
  const std::string json = command_output("qpdf --json '" + out_ + "'");
  EXPECT_EQ(lower(json).find("secret"), std::string::npos);
  EXPECT_NE(json.find("u:The ██████ is here"), std::string::npos);
  EXPECT_NE(json.find("u:██████ chapter"), std::string::npos);
  EXPECT_NE(json.find("u:a direct ██████ note"), std::string::npos);
  EXPECT_NE(json.find("u:██████ by reference"), std::string::npos);

  // The radio widget under the zone went; the group keeps its other widget
  // and its place in the form.
  const std::string form = command_output("qpdf --json --json-key=acroform '" + out_ + "'");
  EXPECT_NE(form.find("\"fullname\": \"pick\""), std::string::npos) << form;
  EXPECT_NE(form.find("\"fullname\": \"note\""), std::string::npos) << form;
  EXPECT_NE(form.find("\"pageposfrom1\": 2"), std::string::npos) << form;
  EXPECT_EQ(form.find("\"pageposfrom1\": 1,"), std::string::npos) << form;
  EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
            std::string::npos);
}

TEST_F(RedactSaveTest, FilledValuesAndRetypedLinesReachOtherViewers) {
  const std::string source = dir_ + "/form.pdf";
  write_file(source, secret_pdf());
  ASSERT_EQ(save(source, R"("add":[],"remove":[],"fields":[[[15,0],"Filled in"]],"images":[],)"
                         R"("texts":[{"page":1,"ids":[0],"text":"Второй лист"}])"),
            "\"Done\"");
  const std::string form = command_output("qpdf --json --json-key=acroform '" + out_ + "'");
  EXPECT_NE(form.find("\"value\": \"u:Filled in\""), std::string::npos) << form;
  EXPECT_NE(command_output("mutool draw -F txt '" + out_ + "' 2").find("Filled in"), std::string::npos);
  EXPECT_NE(command_output("pdftotext -f 2 -l 2 '" + out_ + "' -").find("Второй лист"), std::string::npos);
  EXPECT_NE(command_output("pdffonts '" + out_ + "'").find("DejaVuSans"), std::string::npos);
}

TEST_F(RedactSaveTest, LineRetypedToNothingIsEmptied) {
  const std::string source = dir_ + "/form.pdf";
  write_file(source, secret_pdf());
  // Empty, and empty once its control characters are cleaned out.
  for (const char* text : {R"("")", R"("\n\t")"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(save(source, std::string(R"("add":[],"remove":[],"fields":[],"images":[],)") +
                               R"("texts":[{"page":0,"ids":[1],"text":)" + text + "}]"),
              "\"Done\"");
    const std::string page = command_output("pdftotext -f 1 -l 1 '" + out_ + "' -");
    EXPECT_EQ(lower(page).find("secret"), std::string::npos) << page;
    EXPECT_NE(page.find("Public"), std::string::npos) << page;
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

// A real form from the benchmark corpus, when it is installed.
TEST_F(RedactSaveTest, RealFormFromTheCorpus) {
  const std::string corpus = "/work/corpus/pdf/form_english.pdf";
  if (!std::ifstream(corpus)) GTEST_SKIP() << "no corpus";
  const std::string source = dir_ + "/form_english.pdf";
  write_file(source, read_file(corpus));
  const std::string opened = engine_.request("{\"Open\":{\"path\":" + json_quote(source) + ",\"password\":null}}");
  ASSERT_EQ(opened.rfind("{\"Opened\":", 0), 0u);
  const std::string listed = engine_.request("\"ListForms\"");
  ASSERT_NE(listed.find("\"text\""), std::string::npos) << listed;
  // The first text widget the listing offers.
  const std::size_t kind = listed.find("\"text\"");
  const std::size_t oid = listed.rfind("[", listed.rfind("\"oid\"", kind) + 6);
  const std::string ref = listed.substr(oid, listed.find("]", oid) - oid + 1);
  ASSERT_EQ(save(source,
                 "\"add\":[],\"remove\":[],\"fields\":[[" + ref + ",\"Kavro test value\"]],\"images\":[],\"texts\":[]"),
            "\"Done\"");
  EXPECT_NE(command_output("qpdf --json --json-key=acroform '" + out_ + "'").find("u:Kavro test value"),
            std::string::npos);
  EXPECT_NE(command_output("mutool draw -F txt '" + out_ + "'").find("Kavro test value"), std::string::npos);
}

}  // namespace
}  // namespace kavro::test
