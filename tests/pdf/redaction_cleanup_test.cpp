// The object-model side of redaction and page replacement, on small
// hand-written files: which annotations a zone takes with it,
// the masking of redacted terms, and pages replaced by a picture. Results are
// read back with qpdf.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <random>

#include "base/utf8.h"
#include "engine_harness.h"
#include "memory_cap.h"
#include "pdf/objects.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/page_images.h"
#include "pdf/save/text_scrub.h"
#include "pdf/save/zone_cleanup.h"
#include "pdf/used_resources.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

class RedactionCleanupTest : public ::testing::Test {
 protected:
  // Runs `change` on the loaded file, writes it, and returns qpdf's
  // uncompressed rewrite of the result.
  template <class Change>
  std::string changed(const std::string& pdf, Change change) {
    const std::string in = dir_ + "/in" + std::to_string(serial_) + ".pdf";
    const std::string out = dir_ + "/out" + std::to_string(serial_++) + ".pdf";
    test::write_file(in, pdf);
    auto doc = load_pdf_limited(in);
    EXPECT_TRUE(doc.has_value());
    change(*doc);
    prune_unreachable(*doc);
    EXPECT_TRUE(write_pdf_objects(*doc, out).has_value());
    test::command_output("qpdf --qdf --object-streams=disable '" + out + "' '" + out + ".qdf'");
    return test::read_file(out + ".qdf");
  }

  std::string dir_ = test::make_temp_dir();
  int serial_ = 0;
};

PageMap pages_of(PdfObjects& doc) { return build_page_map(doc).value_or(PageMap{}); }

// One page (object 3) with the annotations given as objects 5 onwards.
std::string page_with(const std::vector<std::string>& annots, const std::string& page_extra = "",
                      const std::string& catalog_extra = "") {
  std::string list;
  for (std::size_t i = 0; i < annots.size(); ++i) list += std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Im1 4 0 R /Im2 4 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + list + "] " + page_extra + ">>",
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length 1 >>\nstream\nA\nendstream",
  };
  objects.insert(objects.end(), annots.begin(), annots.end());
  return test::build_pdf(objects);
}

TEST_F(RedactionCleanupTest, AnnotationsMeetingAZoneGoWithTheirPopupsAndReplies) {
  // The zone (display 100, 100, 100 x 100) is x 100..200, y 592..692 on the page.
  const std::string qdf = changed(
      page_with(
          {
              "<< /Type /Annot /Subtype /Square /Rect [150 600 160 610] /Contents (hit) /Popup 8 0 R >>",
              "<< /Type /Annot /Subtype /Square /Rect [200 600 260 610] /Contents (edge only) >>",
              "<< /Type /Annot /Subtype /Square /Rect [10 10 20] /Contents (three numbers) >>",
              "<< /Type /Annot /Subtype /Popup /Parent 5 0 R /Rect [300 300 400 400] /Contents (its popup) >>",
              "<< /Type /Annot /Subtype /Text /IRT 5 0 R /Rect [300 500 320 520] /Contents (a reply) >>",
              "<< /Type /Annot /Subtype /Text /IRT 9 0 R /Rect [300 550 320 570] /Contents (a reply to the reply) >>",
              "<< /Type /Annot /Subtype /Square /Rect [180 680 (x) 700] /Contents (not a number) >>",
          },
          "/Thumb 4 0 R /StructParents 3 /Contents 12 0 R",
          " /StructTreeRoot << /Type /StructTreeRoot >> /MarkInfo << /Marked true >>") +
          "",
      [](PdfObjects& doc) {
        materialize_page_resources(doc);
        ASSERT_TRUE(clean_zone_pages(doc, pages_of(doc), {{100, 100, 100, 100, 0, false}}).has_value());
        ASSERT_TRUE(keep_used_resources(doc).has_value());
      });
  // A Rect that cannot be read may place the annotation anywhere: it goes.
  for (const char* gone : {"(hit)", "(its popup)", "(a reply)", "(three numbers)", "(not a number)", "/Thumb",
                           "/StructParents", "/StructTreeRoot", "/MarkInfo"}) {
    EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
  }
  for (const char* kept : {"(edge only)", "(a reply to the reply)"}) {
    EXPECT_NE(qdf.find(kept), std::string::npos) << kept;
  }
  // No content draws an image: the page's own copy of the inherited
  // resources has an empty XObject dictionary, and the image is gone.
  EXPECT_EQ(qdf.find("/Subtype /Image"), std::string::npos);
}

// A copying save leaves the burnt page's objects in their own document,
// numbered like the file's: taking the note over the zone (object 5) must
// not take the page's graphics state that is object 5 of the other one.
TEST_F(RedactionCleanupTest, AnObjectOfAnotherDocumentNumberedLikeARemovedNoteStays) {
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/page.pdf",
                   test::build_pdf({
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>",
                       "<< /Length 21 >>\nstream\n/FXE1 gs 0 0 1 1 re f\nendstream",
                       "<< /Type /Annot /Subtype /Square /Rect [150 600 160 610] /Contents (hit) >>",
                   }));
  test::write_file(dir + "/burnt.pdf", test::build_pdf({
                                           "<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [] /Count 0 >>",
                                           "null",
                                           "null",
                                           "<< /Type /ExtGState /ca 0.4 >>",
                                       }));
  auto doc = load_pdf_limited(dir + "/page.pdf");
  auto burnt = load_pdf_limited(dir + "/burnt.pdf");
  ASSERT_TRUE(doc.has_value() && burnt.has_value());
  QPDFObjectHandle state = burnt->qpdf().getObject(5, 0);
  QPDFObjectHandle page = doc->qpdf().getObject(3, 0);
  QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
  states.replaceKey("/FXE1", state);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/ExtGState", states);
  page.replaceKey("/Resources", resources);

  ASSERT_TRUE(clean_zone_pages(*doc, pages_of(*doc), {{100, 100, 100, 100, 0, false}}).has_value());
  EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 0);
  EXPECT_TRUE(doc->qpdf().getObject(5, 0).isNull());
  QPDFObjectHandle kept = page.getKey("/Resources").getKey("/ExtGState").getKey("/FXE1");
  ASSERT_TRUE(kept.isDictionary());
  EXPECT_EQ(kept.getOwningQPDF(), &burnt->qpdf());
  EXPECT_EQ(kept.getKey("/ca").getNumericValue(), 0.4);
}

// Masked strings that name something elsewhere are masked the same way on
// both sides, so the lookup still finds its entry.
TEST_F(RedactionCleanupTest, LookupsSurviveTheMasking) {
  const std::string pdf = test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) "
      "/XFA 6 0 R >> /Names << /Dests << /Kids [7 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest (Budget) /RC (<p>Budget</p>) "
      "/A << /S /JavaScript /JS 8 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (pick) /V /Budget /AS /Budget /Rect [0 0 9 9] "
      "/AP << /N << /Budget 9 0 R /Off 9 0 R >> >> /DA (/Budget 9 Tf 0 g) >>",
      "<< /Length 11 >>\nstream\n<xdp:xdp/>\nendstream",
      "<< /Limits [(Alpha) (Budget)] /Names [(Alpha) [3 0 R /Fit] (Budget) [3 0 R /Fit]] >>",
      "<< /Length 22 >>\nstream\napp.alert('Budget');\nendstream",
      "<< /Length 0 >>\nstream\n\nendstream",
  });
  const std::string qdf =
      changed(pdf, [](PdfObjects& doc) { ASSERT_TRUE(scrub_redacted_text(doc, {"budget"}).has_value()); });
  // The state is renamed where it is chosen and where it is drawn, to the
  // masked word and its tag.
  const std::string state = "/#e2#96#88#e2#96#88#e2#96#88#e2#96#88#e2#96#88#e2#96#88-";
  const std::size_t chosen = qdf.find("/V " + state);
  ASSERT_NE(chosen, std::string::npos) << qdf;
  const std::string renamed = qdf.substr(chosen + 3, qdf.find_first_of(" \n", chosen + 3) - chosen - 3);
  EXPECT_EQ(renamed.size(), state.size() + 16) << renamed;
  EXPECT_NE(qdf.find("/AS " + renamed + "\n"), std::string::npos);
  EXPECT_NE(qdf.find(renamed + " "), std::string::npos);  // the key of its appearance
  // One sorted leaf, the masked key after Alpha; the link names it.
  const std::string leaf = "(Alpha)\n        [\n          3 0 R\n          /Fit\n        ]\n        <e29688";
  const std::size_t key = qdf.find(leaf);
  ASSERT_NE(key, std::string::npos);
  const std::size_t from = key + leaf.size() - 7;
  const std::string masked = qdf.substr(from, qdf.find('>', from) + 1 - from);
  EXPECT_NE(qdf.find("/Dest " + masked), std::string::npos) << masked;
  EXPECT_EQ(qdf.find("/Limits"), std::string::npos);
  EXPECT_NE(qdf.find("/DA (/Budget 9 Tf 0 g)"), std::string::npos);
  for (const char* gone : {"/RC", "/XFA", "xdp", "alert('Budget"}) EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
}

// The matcher finds what a plain search for each term finds: terms inside
// others, sharing prefixes and suffixes, overlapping, repeated, in any
// order, over texts of few letters so that every case turns up (two of them
// share their first byte).
TEST(TermMatcher, FindsWhatAPlainSearchFinds) {
  std::mt19937 random(11);
  const auto word = [&](int longest) {
    static constexpr const char* kLetters[] = {"a", "b", "\xC3\xA9", "\xC3\xAA"};
    std::string out;
    for (int n = std::uniform_int_distribution<int>(1, longest)(random); n > 0; --n) {
      out += kLetters[std::uniform_int_distribution<int>(0, 3)(random)];
    }
    return out;
  };
  for (int round = 0; round < 200; ++round) {
    RedactionTerms terms;
    for (int n = std::uniform_int_distribution<int>(0, 12)(random); n > 0; --n) terms.push_back(word(5));
    const TermMatcher matcher(terms);
    for (int text = 0; text < 20; ++text) {
      const std::string lowered = word(30);
      std::vector<std::string_view> expected;
      for (const auto& term : terms) {
        if (lowered.find(term) != std::string::npos &&
            std::find(expected.begin(), expected.end(), term) == expected.end()) {
          expected.push_back(term);
        }
      }
      auto found = matcher.found_in(lowered);
      // In the order given, each once.
      EXPECT_EQ(found, expected) << lowered;
      EXPECT_EQ(matcher.occurs_in(lowered), !expected.empty()) << lowered;
    }
  }
  // Masking blacks out every character that some occurrence of a term
  // covers, and nothing else (here "é" is one character of two bytes).
  for (int round = 0; round < 300; ++round) {
    RedactionTerms terms;
    const auto plain_word = [&](int longest) {
      std::u32string out;
      for (int n = std::uniform_int_distribution<int>(1, longest)(random); n > 0; --n) {
        out += U"ab\u00E9"[std::uniform_int_distribution<int>(0, 2)(random)];
      }
      return out;
    };
    std::vector<std::u32string> wide;
    for (int n = std::uniform_int_distribution<int>(1, 6)(random); n > 0; --n) {
      wide.push_back(plain_word(4));
      terms.push_back(base::encode_utf8(wide.back()));
    }
    std::u32string text = plain_word(24);
    std::u32string want = text;
    bool any = false;
    for (const auto& term : wide) {
      for (auto at = text.find(term); at != std::u32string::npos; at = text.find(term, at + 1)) {
        std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(at), term.size(), U'\u2588');
        any = true;
      }
    }
    const auto masked = masked_text(base::encode_utf8(text), TermMatcher(terms));
    if (!any) {
      EXPECT_FALSE(masked.has_value());
    } else {
      EXPECT_EQ(masked.value_or(""), base::encode_utf8(want)) << base::encode_utf8(text);
    }
  }
  // Tags: the same for the same key, another for another, from one matcher.
  const TermMatcher matcher({"secret"});
  EXPECT_EQ(matcher.key_tag("Secret"), matcher.key_tag("Secret"));
  EXPECT_NE(matcher.key_tag("Secret"), matcher.key_tag("SECRET"));
  EXPECT_NE(matcher.key_tag("Secret"), TermMatcher({"secret"}).key_tag("Secret"));
}

// What the annotations a zone takes showed or held: a note's contents and
// rich contents, an open pop-up's note, a field's value wherever the field
// keeps it, a caption, the text of appearances; not what lies outside.
TEST_F(RedactionCleanupTest, AnnotationsTakenByAZoneGiveTheirTexts) {
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 100 20] ";
  const std::string pdf = test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R 10 0 R "
      "<< /Type /Annot /Subtype /Square /Rect [0 780 10 790] /Contents (Direct square) >>] >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 100 30 120] /Contents (Note outside) "
      "/RC (<p>Rich <b>note</b></p>) /Popup 5 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Rect [300 600 400 700] /Open true >>",
      "<< /FT /Tx /T (city) /V 11 0 R /Kids [7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [40 700 140 720] /AP << /N 12 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (pick) /V [(One) (Two)] /Rect [150 700 250 720] "
      "/MK << /CA (Caption) >> >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [260 700 360 720] /AP << /N 13 0 R >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 100 30 120] /Contents (Stays out) >>",
      "<< /Length 17 >>\nstream\nValue in a stream\nendstream",
      "<< " + form + "/Length 22 >>\nstream\nBT (Drawn value) Tj ET\nendstream",
      "<< " + form +
          "/Resources << /Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
          "/Encoding << /Differences [1 /S /t /a /m /p] >> >> >> >> /Length 30 >>\nstream\n"
          "BT /F2 9 Tf <0102030405> Tj ET\nendstream",
  });
  std::vector<std::string> taken;
  changed(pdf, [&](PdfObjects& doc) {
    ASSERT_TRUE(clean_zone_pages(doc, pages_of(doc), {{0, 0, 612, 200, 0, false}}, nullptr, &taken).has_value());
  });
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{"Caption", "Direct square", "Drawn value", "Note outside", "One",
                                             "Rich note", "Stamp", "Two", "Value in a stream"}));
}

TEST_F(RedactionCleanupTest, TermsAreMaskedWhereverTheyAreWritten) {
  struct Case {
    const char* name;
    std::string value;  // a PDF string or other value under /Contents
    std::vector<std::string> terms;
    std::string want;  // the masked text, or the value left as it was
  };
  const Case cases[] = {
      {"a word among others", "(Annual BUDGET plan)", {"budget"}, "Annual ██████ plan"},
      {"white space inside a term stays", "(Budget Plan)", {"budget plan"}, "██████ ████"},
      {"no term: unchanged", "(Nothing here)", {"budget"}, "(Nothing here)"},
      {"found only after full lower-casing", "<FEFF0130>", {"i̇"}, "█"},
      // Compared caseless and composed; the characters written are masked,
      // a letter with the marks that combine with it.
      {"a decomposed letter, a composed term",
       "<FEFF005600690073006900740020004E00750308007200E9006E0062006500720067>",
       {"nürénberg"},
       "Visit ██████████"},
      {"a composed letter, a decomposed term", "(N\\374rnberg)", {"nu\u0308rnberg"}, "████████"},
      {"folded, not only lowered", "(STRASSE 5)", {"straße"}, "███████ 5"},
      {"a final sigma", "<FEFF039F0394039F03A3>", {"οδος"}, "████"},
      // Written back in UTF-16BE, their other characters kept.
      {"PDFDocEncoding", "(Budget\\220s plan \\240 5 \\204 end)", {"budget"}, "██████’s plan € 5 — end"},
      {"UTF-8", "<EFBBBF436166C3A920427564676574>", {"budget"}, "Café ██████"},
      {"UTF-16LE", "<FFFE4200750064006700650074002000AC20>", {"budget"}, "██████ €"},
      {"a name is not text", "/Budget", {"budget"}, "/Budget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string qdf =
        changed(page_with({"<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /Contents " + c.value + " /RC (rich) >>"}),
                [&](PdfObjects& doc) { ASSERT_TRUE(scrub_redacted_text(doc, c.terms).has_value()); });
    const std::string json =
        test::command_output("qpdf --json '" + dir_ + "/out" + std::to_string(serial_ - 1) + ".pdf'");
    if (c.want.front() == '(' || c.want.front() == '/') {
      EXPECT_NE(qdf.find("/Contents " + c.want), std::string::npos) << qdf;
    } else {
      EXPECT_NE(json.find("\"u:" + c.want + "\""), std::string::npos) << json;
      EXPECT_EQ(qdf.find("/RC"), std::string::npos);
    }
  }
}

// A font subset's glyph names are bytes, not text: masked where a term is
// in them, they keep their encoding and their length.
TEST_F(RedactionCleanupTest, GlyphNamesAreMaskedInTheirOwnEncoding) {
  struct Case {
    const char* name;
    std::string charset;
    std::string want;  // as qpdf writes it back
  };
  const Case cases[] = {
      {"PDFDocEncoding", "(/one/two/three/T/w/o)", "(/one/***/three/T/w/o)"},
      {"UTF-16BE", "<FEFF002F00740077006F>", "<feff002f258825882588>"},
      {"UTF-8", "<EFBBBF2F74776F>", "<efbbbf2fe29688e29688e29688>"},
      {"no term: unchanged", "(/one/three)", "(/one/three)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string qdf =
        changed(page_with({"<< /Type /FontDescriptor /FontName /ABCDEF+Times /CharSet " + c.charset + " >>"}),
                [&](PdfObjects& doc) { ASSERT_TRUE(scrub_redacted_text(doc, RedactionTerms{"two"}).has_value()); });
    EXPECT_NE(qdf.find("/CharSet " + c.want), std::string::npos) << qdf;
  }
}

TEST_F(RedactionCleanupTest, ScrubDropsWhatMayRepeatTheText) {
  const std::string pdf = test::build_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OpenAction << /S /JavaScript /JS (x) >> "
          "/Names << /EmbeddedFiles << /Names [] >> /JavaScript << /Names [] >> /Dests 6 0 R >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /PieceInfo << >> /Annots [4 0 R] >>",
          "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS (a.txt) >>",
          "<< /Type /Metadata /Subtype /XML /Length 5 >>\nstream\n<x/>\nendstream",
          "<< /Names [] >>",
          "<< /Title (Info title) >>",
      },
      "/Info 7 0 R");
  const std::string qdf = changed(pdf, [](PdfObjects& doc) { ASSERT_TRUE(scrub_redacted_text(doc, {}).has_value()); });
  for (const char* gone : {"/Info", "/Metadata", "/OpenAction", "/EmbeddedFiles", "/JavaScript", "/PieceInfo",
                           "/FileAttachment", "Info title"}) {
    EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
  }
  EXPECT_NE(qdf.find("/Dests"), std::string::npos);

  // An explicit destination opening the document stays.
  const std::string kept = changed(test::build_pdf({"<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /Fit] >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}),
                                   [](PdfObjects& doc) { ASSERT_TRUE(scrub_redacted_text(doc, {}).has_value()); });
  EXPECT_NE(kept.find("/OpenAction"), std::string::npos);
}

TEST_F(RedactionCleanupTest, PagesReplacedByPictures) {
  // A real JPEG of a page, from poppler.
  test::write_file(dir_ + "/blank.pdf", test::simple_pdf({test::PageSpec{}}));
  test::command_output("pdftoppm -jpeg -r 10 -singlefile '" + dir_ + "/blank.pdf' '" + dir_ + "/shot'");
  const std::string jpeg = test::read_file(dir_ + "/shot.jpg");
  ASSERT_FALSE(jpeg.empty());

  struct Case {
    std::string box;
    int rotate;
    std::string want;
  };
  const Case cases[] = {
      {"0 0 612 792", 0, "q 612 0 0 792 0 0 cm /Im0 Do Q"},
      {"0 0 612 792", 90, "q 0 792 -612 0 612 0 cm /Im0 Do Q"},
      {"-5 -7.5 300.25 400", 0, "q 305.25 0 0 407.5 -5 -7.5 cm /Im0 Do Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Page 1 (object 3) is replaced; a radio group has one widget on it and
    // one on page 2, and a text field only on page 1.
    const std::string pdf = test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 8 0 R] >> /StructTreeRoot << >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + c.box + "] /Rotate " + std::to_string(c.rotate) +
            " /Annots [6 0 R 8 0 R] /Thumb 9 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
        "<< /FT /Btn /Ff 49152 /T (group) /Kids [6 0 R 7 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [0 0 10 10] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 4 0 R /Rect [0 0 10 10] /T (keeps) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (only-on-one) /P 3 0 R /Rect [0 0 10 10] >>",
        "<< /Length 1 >>\nstream\nA\nendstream",
    });
    const std::string qdf = changed(pdf, [&](PdfObjects& doc) {
      const PageMap pages = pages_of(doc);
      const std::vector<PageJpeg> images{{jpeg, 85, 110, 0}};
      const auto replaced = pages_for_images(images, pages);
      const auto annotations = collect_page_annotation_ids(doc, replaced);
      ASSERT_TRUE(replace_page_with_image(doc, pages, images[0]).has_value());
      drop_replaced_page_structure(doc, replaced, annotations, 1);
    });
    EXPECT_NE(qdf.find(c.want), std::string::npos);
    EXPECT_NE(qdf.find("/Filter /DCTDecode"), std::string::npos);
    EXPECT_EQ(qdf.find("/Thumb"), std::string::npos);
    EXPECT_EQ(qdf.find("only-on-one"), std::string::npos);
    EXPECT_EQ(qdf.find("/StructTreeRoot"), std::string::npos);
    // The group keeps its widget on the other page and its place in the form.
    EXPECT_NE(qdf.find("(group)"), std::string::npos);
    EXPECT_NE(qdf.find("(keeps)"), std::string::npos);
    EXPECT_NE(qdf.find("/Rotate " + std::to_string(c.rotate)), std::string::npos);
  }
  // A picture for a page the document does not have.
  const std::string in = dir_ + "/short.pdf";
  test::write_file(in, test::simple_pdf({test::PageSpec{}}));
  auto doc = load_pdf_limited(in);
  ASSERT_TRUE(doc.has_value());
  auto refused = replace_page_with_image(*doc, pages_of(*doc), PageJpeg{jpeg, 85, 110, 4});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::corrupted);
}

// Memory running out while masking the terms or putting a picture in place
// of a page is a limit, as everywhere else: too_large "mémoire".
TEST_F(RedactionCleanupTest, MemoryRunningOutIsALimit) {
  if (!test::kMemoryCapWorks) GTEST_SKIP() << "no failing allocation under the sanitizers";
  // 0 for too_large "mémoire", 1 for another error, 2 for success.
  const auto without_memory = [](const std::function<Status()>& work) {
    return test::exit_status_with_little_memory([&] {
      const Status done = work();
      if (done) return 2;
      return done.error() == EngineError::out_of_memory() ? 0 : 1;
    });
  };
  // A note of 40 MB that holds the term, read before memory runs short:
  // masking it takes several times that, in blocks the allocator maps anew.
  const std::string in = dir_ + "/long-note.pdf";
  test::write_file(in, page_with({"<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /Contents (" +
                                  std::string(40'000'000, 'a') + " budget) >>"}));
  auto noted = read_edit_source(in);
  ASSERT_TRUE(noted.has_value());
  EXPECT_EQ(without_memory([&] { return scrub_redacted_text(*noted, {"budget"}); }), 0);

  auto page = load_pdf_limited(in);
  ASSERT_TRUE(page.has_value());
  const PageMap pages = pages_of(*page);
  const PageJpeg jpeg{std::string(64'000'000, 'J'), 85, 110, 0};
  EXPECT_EQ(without_memory([&] { return replace_page_with_image(*page, pages, jpeg); }), 0);
}

}  // namespace
}  // namespace kavro::pdf
