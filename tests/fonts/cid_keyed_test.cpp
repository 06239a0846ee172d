// Text set in a CID-keyed CFF font (a few glyphs of Noto Sans CJK whose
// outlines stay CID-keyed, installed for the engine in ~/.fonts) by the real
// engine's writers: each written file is read back by MuPDF and poppler, and
// both draw about as much ink, so both find the glyphs the codes name.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine_harness.h"
#include "font_fixtures.h"
#include "pdf_builder.h"
#include "scoped_env.h"
#include "zip_files.h"

namespace kavro::test {
namespace {

const std::string kFamily = "Kavro CID Sample";
const std::string kTyped = "東京都 中文 한국어";

// Dark pixels of a PGM file: those below half grey.
int dark_pixels(const std::string& pgm_path) {
  const std::string pgm = read_file(pgm_path);
  std::size_t at = 0;
  std::string fields[4];
  for (auto& field : fields) {
    while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at]))) ++at;
    while (at < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[at]))) field += pgm[at++];
  }
  if (fields[0] != "P5") return -1;
  int dark = 0;
  for (std::size_t i = at + 1; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 128 ? 1 : 0;
  return dark;
}

class CidKeyedFont : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_ + "/.fonts");
    write_file(home_ + "/.fonts/cid-keyed-sample.otf",
               read_file(KAVRO_SOURCE_DIR "/tests/fixtures/cid-keyed-sample.otf"));
    write_file(blank_, simple_pdf({PageSpec{}}));
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::string out(const std::string& name) const { return engine_->private_dir() + "/" + name; }

  std::string save(const std::string& source, const std::string& dest, const std::string& add,
                   const std::string& texts) {
    const std::string opened = engine_->request(open_request(source));
    if (opened.rfind("{\"Opened\":", 0) != 0) return opened;
    return engine_->request("{\"Save\":{\"out\":" + json_quote(dest) + ",\"add\":[" + add +
                            "],\"remove\":[],\"fields\":[],\"images\":[],\"texts\":[" + texts + "]}}");
  }

  // A document of one paragraph in the sample family, converted.
  std::string office_file(const std::string& dest) {
    const std::string docx =
        make_zip(home_, "cid.docx",
                 {{"word/document.xml", "<w:document><w:body><w:p><w:r><w:rPr><w:rFonts w:ascii=\"" + kFamily +
                                            "\"/><w:sz w:val=\"48\"/></w:rPr><w:t>" + kTyped +
                                            "</w:t></w:r></w:p></w:body></w:document>"}});
    return engine_->request("{\"ToPdf\":{\"files\":[" + json_quote(docx) + "],\"dest\":" + json_quote(dest) +
                            ",\"lang\":\"fr\"}}");
  }

  std::string home_ = make_temp_dir();
  std::string blank_ = home_ + "/blank.pdf";
  // The engine scans ~/.fonts of the HOME it starts with.
  ScopedEnv home_env_{"HOME", home_};
  ScopedEnv data_env_{"XDG_DATA_HOME", std::nullopt};
  std::unique_ptr<EngineProcess> engine_ = std::make_unique<EngineProcess>();
};

TEST_F(CidKeyedFont, EveryWriterIsReadAsTypedByOtherReaders) {
  struct Writer {
    const char* name;
    std::string read;  // the text the written file gives back
    std::function<std::string(const std::string& dest)> write;
  };
  const Writer writers[] = {
      {"free text", kTyped,
       [&](const std::string& dest) {
         return save(blank_, dest,
                     R"({"k":"tx","page":0,"x":72,"y":100,"size":24,"text":)" + json_quote(kTyped) + R"(,"font":)" +
                         json_quote("sys:" + kFamily) + "}",
                     "");
       }},
      {"office file", kTyped, [&](const std::string& dest) { return office_file(dest); }},
      // The first piece of the converted line ("東京都", object 0) retyped
      // with its own characters keeps the embedded font and its codes.
      {"retyped line", "京都東京",
       [&](const std::string& dest) {
         const std::string converted = out("to-retype.pdf");
         const std::string reply = office_file(converted);
         if (reply != "\"Done\"") return reply;
         return save(converted, dest, "", R"({"page":0,"ids":[0],"text":"京都東京"})");
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const std::string pdf = out("written.pdf");
    ASSERT_EQ(writer.write(pdf), "\"Done\"");

    const std::string fonts = command_output("pdffonts '" + pdf + "'");
    const std::size_t row = fonts.find("+cidkeyedsample ");
    ASSERT_NE(row, std::string::npos) << fonts;
    EXPECT_NE(fonts.substr(row, fonts.find('\n', row) - row).find("CID Type 0C"), std::string::npos) << fonts;

    const std::string mupdf = command_output("mutool draw -F txt '" + pdf + "' 1 2>&1");
    EXPECT_NE(mupdf.find(writer.read), std::string::npos) << mupdf;
    EXPECT_EQ(mupdf.find("error"), std::string::npos) << mupdf;
    const std::string poppler = command_output("pdftotext '" + pdf + "' - 2>&1");
    EXPECT_NE(poppler.find(writer.read), std::string::npos) << poppler;

    command_output("mutool draw -q -r 72 -c gray -o '" + home_ + "/mupdf.pgm' '" + pdf + "' 1");
    command_output("pdftoppm -gray -r 72 -singlefile '" + pdf + "' '" + home_ + "/poppler'");
    const int by_mupdf = dark_pixels(home_ + "/mupdf.pgm");
    const int by_poppler = dark_pixels(home_ + "/poppler.pgm");
    EXPECT_GT(by_poppler, 300);
    EXPECT_GT(by_mupdf, 0.8 * by_poppler) << by_poppler;
    EXPECT_LT(by_mupdf, 1.25 * by_poppler) << by_poppler;
  }
}

}  // namespace
}  // namespace kavro::test
