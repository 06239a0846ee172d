// Word packages written by the tests, converted by the real converter and
// checked with pdftotext, pdfimages, pdffonts and a rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "base/utf8.h"
#include "corpus.h"
#include "docx_fixture.h"
#include "drawn_text.h"
#include "engine_harness.h"
#include "utf16_text.h"

namespace kavro::test {
namespace {

// A 4 × 4 red PNG; its size comes from the literal, whose bytes include NULs.
constexpr char kRedPngBytes[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x02\x00"
    "\x00\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x47\x0c\xc4\x71\x00\xae"
    "\x93\x0f\xf1\xd0\x5f\x23\x9e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
const std::string kRedPng(kRedPngBytes, sizeof kRedPngBytes - 1);

std::string para(const std::string& text, const std::string& ppr = "", const std::string& rpr = "") {
  return "<w:p><w:pPr>" + ppr + "</w:pPr><w:r><w:rPr>" + rpr + "</w:rPr><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

std::string squeeze(std::string text) {
  text = std::regex_replace(text, std::regex("[ \t]+"), " ");
  return text;
}

class DocxConvert : public ::testing::Test {
 protected:
  std::string dir_ = make_temp_dir();
  std::string docx_ = dir_ + "/in.docx";
  std::string pdf_ = dir_ + "/out.pdf";

  std::string convert(const DocxParts& parts) {
    write_docx(docx_, parts);
    const std::string error = convert_docx_file(docx_, pdf_);
    EXPECT_EQ(error, "");
    return pdf_text(pdf_);
  }
};

// The main part is the one the package's relationships name, whatever its
// name, and a part may be written in UTF-16 as XML allows: each reads as the
// usual UTF-8 word/document.xml does.
TEST_F(DocxConvert, TheMainPartIsFoundByItsRelationshipAndReadInUtf16) {
  const std::string body = para("Données lues en entier") + para("Second paragraphe");
  const std::string expected = squeeze(convert({{"word/document.xml", document_xml(body)}}));
  ASSERT_NE(expected.find("Données lues en entier"), std::string::npos) << expected;
  const std::string renamed = relationships_xml({{"rId1", {"officeDocument", "/word/document22.xml"}}});
  struct Row {
    const char* name;
    DocxParts parts;
  };
  const Row rows[] = {
      {"named by its relationship", {{"word/document22.xml", document_xml(body)}, {"_rels/.rels", renamed}}},
      {"in UTF-16, little-endian", {{"word/document.xml", utf16_bytes(document_xml(body))}}},
      {"in UTF-16, big-endian, no mark", {{"word/document.xml", utf16_bytes(document_xml(body), false, false)}}},
      {"both, with the relationships in UTF-16",
       {{"word/document22.xml", utf16_bytes(document_xml(body), false)}, {"_rels/.rels", utf16_bytes(renamed)}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(squeeze(convert(row.parts)), expected);
  }
}

TEST_F(DocxConvert, NumberingLabelsCountPerLevel) {
  const std::string numbering = R"x(<w:numbering xmlns:w="w">
    <w:abstractNum w:abstractNumId="7">
      <w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>
      <w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%1.%2)"/></w:lvl>
      <w:lvl w:ilvl="2"><w:numFmt w:val="upperRoman"/><w:lvlText w:val="%3:"/></w:lvl>
    </w:abstractNum>
    <w:num w:numId="3"><w:abstractNumId w:val="7"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="4"/></w:lvlOverride></w:num>
  </w:numbering>)x";
  const auto item = [](const std::string& text, int level) {
    return para(text, "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"3\"/></w:numPr>");
  };
  const std::string text = squeeze(convert({
      {"word/document.xml", document_xml(item("Apples", 0) + item("Red", 1) + item("Green", 1) + item("Deep", 2) +
                                         item("Pears", 0) + item("Ripe", 1))},
      {"word/numbering.xml", numbering},
  }));
  for (const char* expected : {"4. Apples", "4.a) Red", "4.b) Green", "I: Deep", "5. Pears", "5.a) Ripe"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

// A list that redefines a level of its definition numbers that level its
// own way; another list of the same definition keeps the definition's.
TEST_F(DocxConvert, NumberingOverrideRedefinesItsLevel) {
  const std::string numbering = R"x(<w:numbering xmlns:w="w">
    <w:abstractNum w:abstractNumId="1">
      <w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>
    </w:abstractNum>
    <w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>
    <w:num w:numId="2"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0">
      <w:lvl w:ilvl="0"><w:start w:val="2"/><w:numFmt w:val="upperLetter"/><w:lvlText w:val="(%1)"/></w:lvl>
    </w:lvlOverride></w:num>
  </w:numbering>)x";
  const auto item = [](const std::string& text, int list) {
    return para(text, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(list) + "\"/></w:numPr>");
  };
  const std::string text = squeeze(convert({
      {"word/document.xml", document_xml(item("One", 1) + item("Alpha", 2) + item("Two", 1) + item("Beta", 2))},
      {"word/numbering.xml", numbering},
  }));
  for (const char* expected : {"1. One", "(B) Alpha", "2. Two", "(C) Beta"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // As an office suite saves it (make_office_fixtures.py), each redefined
  // item in a list of its own: each starts from B.
  ASSERT_EQ(convert_docx_file(KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-list-override.docx", pdf_), "");
  const std::string saved = squeeze(pdf_text(pdf_));
  for (const char* expected : {"1. One", "(B) Alpha", "2. Two", "(B) Beta"}) {
    EXPECT_NE(saved.find(expected), std::string::npos) << expected << "\n" << saved;
  }
}

// Characters set in the symbol faces by code, as symbols or as text in the
// face's private-use codes, print as the signs the faces draw there.
TEST_F(DocxConvert, SymbolFaceCharactersPrintTheirSigns) {
  const auto sym = [](const std::string& font, const std::string& code) {
    return "<w:r><w:sym w:font=\"" + font + "\" w:char=\"" + code + "\"/></w:r>";
  };
  std::string symbols = "<w:p><w:r><w:t xml:space=\"preserve\">Signs: </w:t></w:r>";
  for (const char* code : {"F061", "F062", "F0B1", "F0A3", "F0A5", "F0B4", "F0D6", "F0B0", "44"})
    symbols += sym("Symbol", code);
  symbols += sym("Wingdings", "F0FC") + "</w:p>";
  // Private-use codes in runs set in the face: alpha, beta; a check mark.
  const std::string typed =
      "<w:p><w:r><w:t xml:space=\"preserve\">Typed: </w:t></w:r>"
      "<w:r><w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\"/></w:rPr><w:t>\xEF\x81\xA1\xEF\x81\xA2</w:t></w:r>"
      "<w:r><w:rPr><w:rFonts w:ascii=\"Wingdings\" w:hAnsi=\"Wingdings\"/></w:rPr><w:t>\xEF\x83\xBC</w:t></w:r></w:p>";
  // Bullets of both faces: Symbol's bullet, Wingdings' diamond of four.
  const auto bullet_level = [](int n, const std::string& code, const std::string& font) {
    return "<w:lvl w:ilvl=\"" + std::to_string(n) + "\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"" + code +
           "\"/><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/></w:rPr></w:lvl>";
  };
  const std::string numbering = "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"1\">" +
                                bullet_level(0, "\xEF\x82\xB7", "Symbol") +
                                bullet_level(1, "\xEF\x81\xB6", "Wingdings") +
                                "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>"
                                "</w:numbering>";
  const auto item = [](const std::string& text, int level) {
    return para(text, "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"1\"/></w:numPr>");
  };
  const std::string text = squeeze(convert({
      {"word/document.xml", document_xml(symbols + typed + item("Outer", 0) + item("Inner", 1))},
      {"word/numbering.xml", numbering},
  }));
  for (const char* expected : {"Signs: \u03B1\u03B2\u00B1\u2264\u221E\u00D7\u221A\u00B0\u0394\u2714",
                               "Typed: \u03B1\u03B2\u2714", "\u2022 Outer", "\u2756 Inner"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The same signs as an office suite saves them: in the faces' private-use
  // codes (make_office_fixtures.py).
  ASSERT_EQ(convert_docx_file(KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-symbols.docx", pdf_), "");
  const std::string saved = squeeze(pdf_text(pdf_));
  for (const char* expected :
       {"Signs: \u03B1\u03B2\u00B1\u2264\u221E\u00D7\u221A\u00B0", "Typed: \u03B1\u03B2\u2714"}) {
    EXPECT_NE(saved.find(expected), std::string::npos) << expected << "\n" << saved;
  }
}

TEST_F(DocxConvert, StylesInheritThroughTheChain) {
  const std::string styles = R"x(<w:styles xmlns:w="w">
    <w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>
    <w:style w:type="paragraph" w:styleId="Base"><w:rPr><w:b/><w:rFonts w:ascii="Courier New"/></w:rPr></w:style>
    <w:style w:type="paragraph" w:styleId="Child"><w:basedOn w:val="Base"/><w:rPr><w:i/></w:rPr></w:style>
    <w:style w:type="paragraph" w:styleId="Loop"><w:basedOn w:val="Loop"/></w:style>
  </w:styles>)x";
  convert({
      {"word/document.xml",
       document_xml(para("Inherited", "<w:pStyle w:val=\"Child\"/>") + para("Looping", "<w:pStyle w:val=\"Loop\"/>") +
                    para("Heading", "<w:pStyle w:val=\"Heading2\"/>"))},
      {"word/styles.xml", styles},
  });
  const std::string fonts = command_output("pdffonts '" + pdf_ + "' 2>/dev/null");
  // Bold from Base, italic from Child, the family class from Base's font.
  EXPECT_NE(fonts.find("Courier-BoldOblique"), std::string::npos) << fonts;
  // An undefined heading style is bold.
  EXPECT_NE(fonts.find("Helvetica-Bold"), std::string::npos) << fonts;
}

TEST_F(DocxConvert, HeaderAndFooterPerSectionWithPageFields) {
  const auto rels = relationships_xml(
      {{"h1", {"header", "header1.xml"}}, {"h2", {"header", "header2.xml"}}, {"f1", {"footer", "footer1.xml"}}});
  const std::string hdr = R"x(<w:hdr xmlns:w="w"><w:p><w:r><w:t>Header )x";
  const std::string body =
      para("First section") +
      "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"h1\"/>"
      "<w:footerReference w:type=\"default\" r:id=\"f1\"/></w:sectPr></w:pPr></w:p>" +
      para("Second section") +
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"h2\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>";
  const std::string text = convert({
      {"word/document.xml", document_xml(body)},
      {"word/_rels/document.xml.rels", rels},
      {"word/header1.xml", hdr + "One</w:t></w:r></w:p></w:hdr>"},
      {"word/header2.xml", hdr + "Two</w:t></w:r></w:p></w:hdr>"},
      {"word/footer1.xml",
       R"x(<w:ftr xmlns:w="w"><w:p><w:r><w:t>Page </w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>9</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:t> of </w:t></w:r><w:fldSimple w:instr=" NUMPAGES "><w:r><w:t>9</w:t></w:r></w:fldSimple></w:p></w:ftr>)x"},
  });
  const std::size_t split = text.find('\f');
  ASSERT_NE(split, std::string::npos) << text;
  const std::string first = text.substr(0, split);
  const std::string second = text.substr(split);
  EXPECT_NE(first.find("Header One"), std::string::npos) << first;
  EXPECT_NE(first.find("Page 1 of 2"), std::string::npos) << first;
  EXPECT_NE(second.find("Header Two"), std::string::npos) << second;
  EXPECT_NE(second.find("Page 2 of 2"), std::string::npos) << second;  // the footer carries over
  EXPECT_LT(first.find("Header One"), first.find("First section"));
  const std::string sizes = command_output("pdfinfo -f 1 -l 2 '" + pdf_ + "' 2>/dev/null");
  EXPECT_NE(sizes.find("Page    1 size:  595.3 x 841.9"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  612 x 792"), std::string::npos) << sizes;
}

// A continuous section's header and footer take over from the page after
// the one it starts on.
TEST_F(DocxConvert, ContinuousSectionHeaderFromTheNextPage) {
  const auto rels = relationships_xml({{"h1", {"header", "header1.xml"}}, {"h2", {"header", "header2.xml"}}});
  const std::string hdr = R"x(<w:hdr xmlns:w="w"><w:p><w:r><w:t>Header )x";
  std::string body =
      para("Opening section") +
      "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"h1\"/></w:sectPr></w:pPr></w:p>";
  for (int i = 0; i < 80; ++i) body += para("Continuous line " + std::to_string(i));
  body += "<w:sectPr><w:type w:val=\"continuous\"/><w:headerReference w:type=\"default\" r:id=\"h2\"/></w:sectPr>";
  const std::string text = convert({
      {"word/document.xml", document_xml(body)},
      {"word/_rels/document.xml.rels", rels},
      {"word/header1.xml", hdr + "One</w:t></w:r></w:p></w:hdr>"},
      {"word/header2.xml", hdr + "Two</w:t></w:r></w:p></w:hdr>"},
  });
  std::vector<std::string> pages;
  for (std::size_t at = 0, feed; (feed = text.find('\f', at)) != std::string::npos; at = feed + 1)
    pages.push_back(text.substr(at, feed - at));
  ASSERT_GE(pages.size(), 2U) << text;
  EXPECT_NE(pages[0].find("Header One"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("Continuous line 0"), std::string::npos) << pages[0];
  for (std::size_t i = 1; i < pages.size(); ++i) {
    EXPECT_NE(pages[i].find("Header Two"), std::string::npos) << pages[i];
    EXPECT_EQ(pages[i].find("Header One"), std::string::npos) << pages[i];
  }
}

TEST_F(DocxConvert, FootnotesAreNumberedAndPrintedOnce) {
  std::string body = "<w:p><w:r><w:t>Claim</w:t></w:r><w:r><w:footnoteReference w:id=\"5\"/></w:r></w:p>";
  // Many references to a note that does not exist still number marks.
  for (int i = 0; i < 3000; ++i) body += "<w:p><w:r><w:footnoteReference w:id=\"99\"/></w:r></w:p>";
  const std::string text = convert({
      {"word/document.xml", document_xml(body)},
      {"word/footnotes.xml",
       R"x(<w:footnotes xmlns:w="w"><w:footnote w:id="5"><w:p><w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t>Source of the claim.</w:t></w:r></w:p></w:footnote></w:footnotes>)x"},
  });
  EXPECT_NE(text.find("Claim1"), std::string::npos);
  EXPECT_NE(squeeze(text).find("1 Source of the claim."), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("3001"), std::string::npos);
}

// A document citing two footnotes and two endnotes, with a second page.
DocxParts cited_notes_document(const std::string& settings, const std::string& sect_pr) {
  const auto cite = [](const std::string& text, const std::string& kind, int id) {
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:" + kind +
           "Reference w:id=\"" + std::to_string(id) + "\"/></w:r></w:p>";
  };
  const auto note = [](const std::string& kind, int id, const std::string& text) {
    return "<w:" + kind + " w:id=\"" + std::to_string(id) +
           "\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:" + kind +
           "Ref/></w:r><w:r><w:t xml:space=\"preserve\"> " + text + "</w:t></w:r></w:p></w:" + kind + ">";
  };
  const std::string body = cite("Footnoted", "footnote", 1) + cite("Endnoted", "endnote", 1) +
                           cite("Refooted", "footnote", 2) + cite("Reended", "endnote", 2) +
                           para("Closing words of page one.") + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" +
                           para("Body of page two.") + sect_pr;
  const std::string separators =
      R"(<w:FOOT w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:FOOT><w:FOOT w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:FOOT>)";
  const auto with = [&](std::string text, const std::string& kind) {
    for (std::size_t at; (at = text.find("FOOT")) != std::string::npos;) text.replace(at, 4, kind);
    return text;
  };
  DocxParts parts{
      {"word/document.xml", document_xml(body)},
      {"word/footnotes.xml", "<w:footnotes xmlns:w=\"w\">" + with(separators, "footnote") +
                                 note("footnote", 1, "First foot text.") + note("footnote", 2, "Second foot text.") +
                                 "</w:footnotes>"},
      {"word/endnotes.xml", "<w:endnotes xmlns:w=\"w\">" + with(separators, "endnote") +
                                note("endnote", 1, "First end text.") + note("endnote", 2, "Second end text.") +
                                "</w:endnotes>"},
  };
  if (!settings.empty()) parts["word/settings.xml"] = "<w:settings xmlns:w=\"w\">" + settings + "</w:settings>";
  return parts;
}

// The top of the first word `text` on the page, in pdftotext's top-down
// coordinates; -1 when absent.
double word_top(const std::string& pdf, int page, const std::string& text) {
  const std::string boxes = command_output("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                           std::to_string(page) + " '" + pdf + "' - 2>/dev/null");
  const std::regex word(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    if ((*it)[2] == text) return std::stod((*it)[1]);
  }
  return -1;
}

// Footnotes and endnotes count apart, each in its own number format;
// footnotes sit at the foot of the page citing them, endnotes after the text.
TEST_F(DocxConvert, FootnotesAtTheirPageFootEndnotesAtTheEnd) {
  struct Case {
    const char* name;
    std::string settings;
    std::string sect_pr;
    std::string path;  // a file of another producer, in place of the parts
    const char* foot[2];
    const char* end[2];
  } cases[] = {
      {"defaults", "", "", "", {"1", "2"}, {"i", "ii"}},
      {"settings",
       R"(<w:footnotePr><w:numFmt w:val="upperLetter"/></w:footnotePr><w:endnotePr><w:numFmt w:val="decimal"/></w:endnotePr>)",
       "",
       "",
       {"A", "B"},
       {"1", "2"}},
      {"section",
       "",
       R"(<w:sectPr><w:endnotePr><w:numFmt w:val="upperRoman"/></w:endnotePr></w:sectPr>)",
       "",
       {"1", "2"},
       {"I", "II"}},
      {"office suite export",
       "",
       "",
       KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-notes.docx",
       {"1", "2"},
       {"i", "ii"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    if (c.path.empty()) {
      text = convert(cited_notes_document(c.settings, c.sect_pr));
    } else {
      ASSERT_EQ(convert_docx_file(c.path, pdf_), "");
      text = pdf_text(pdf_);
    }
    text = squeeze(text);
    const std::size_t split = text.find('\f');
    ASSERT_NE(split, std::string::npos) << text;
    const std::string one = text.substr(0, split);
    const std::string two = text.substr(split);
    for (const std::string& expected : {std::string("Footnoted") + c.foot[0], std::string("Refooted") + c.foot[1],
                                        std::string("Endnoted") + c.end[0], std::string("Reended") + c.end[1]}) {
      EXPECT_NE(one.find(expected), std::string::npos) << expected << "\n" << one;
    }
    // Page one: its text, then its footnotes; no endnote.
    const std::size_t first_foot = one.find(std::string(c.foot[0]) + " First foot text.");
    EXPECT_NE(first_foot, std::string::npos) << one;
    EXPECT_LT(one.find("Closing words"), first_foot) << one;
    EXPECT_LT(first_foot, one.find(std::string(c.foot[1]) + " Second foot text.")) << one;
    EXPECT_EQ(one.find("end text"), std::string::npos) << one;
    // The last page: the body, then the endnotes in order; no footnote.
    const std::size_t first_end = two.find(std::string(c.end[0]) + " First end text.");
    EXPECT_NE(first_end, std::string::npos) << two;
    EXPECT_LT(two.find("Body of page two."), first_end) << two;
    EXPECT_LT(first_end, two.find(std::string(c.end[1]) + " Second end text.")) << two;
    EXPECT_EQ(two.find("foot text"), std::string::npos) << two;
    // At the foot: below the middle of the page, well under the body.
    const double foot_top = word_top(pdf_, 1, "First");
    EXPECT_GT(foot_top, 600) << foot_top;
    EXPECT_GT(foot_top, word_top(pdf_, 1, "Closing") + 200);
  }
}

// A line whose footnote finds no room under it on its page goes to the
// next page with the note.
TEST_F(DocxConvert, FootnoteTakesItsCitingLineToTheNextPage) {
  std::string body;
  for (int i = 0; i < 52; ++i) body += para("Filler " + std::to_string(i));
  body += R"(<w:p><w:r><w:t>Cited</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>)";
  for (int i = 0; i < 8; ++i) body += para("After " + std::to_string(i));
  std::string note = R"(<w:footnote w:id="1">)";
  for (int i = 0; i < 14; ++i) note += para("Note line " + std::to_string(i));
  note += "</w:footnote>";
  const std::string text =
      squeeze(convert({{"word/document.xml", document_xml(body)},
                       {"word/footnotes.xml", "<w:footnotes xmlns:w=\"w\">" + note + "</w:footnotes>"}}));
  const std::size_t split = text.find('\f');
  ASSERT_NE(split, std::string::npos) << text;
  EXPECT_NE(text.find("Filler 51"), std::string::npos);
  EXPECT_LT(text.find("Filler 51"), split) << text;
  EXPECT_GT(text.find("Cited1"), split) << text;
  EXPECT_GT(text.find("Note line 0"), text.find("After 7")) << text;
  EXPECT_EQ(text.find('\f', split + 1), text.size() - 1) << text;  // two pages
}

// Every word of the file with its page and its box (pdftotext -bbox).
struct PlacedWord {
  int page = 0;
  double top = 0;
  double bottom = 0;
  std::string text;
};

std::vector<PlacedWord> placed_words(const std::string& pdf) {
  const std::string boxes = command_output("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  const std::regex item(
      R"re(<page |<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<PlacedWord> words;
  int page = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), item); it != std::sregex_iterator(); ++it) {
    if (!(*it)[1].matched) {
      ++page;
    } else {
      words.push_back({page, std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    }
  }
  return words;
}

// A note taller than the room under its mark, or than a whole page, is cut
// between lines and goes on at the foot of the next pages: all of it on the
// pages, in order, each page's part under that page's text.
TEST_F(DocxConvert, AFootnoteTallerThanThePageGoesOnOnTheNextPages) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += para("Body" + std::to_string(i));
  body += R"(<w:p><w:r><w:t>Cited</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>)";
  for (int i = 0; i < 40; ++i) body += para("After" + std::to_string(i));
  // 120 lines of their own, then one paragraph of many lines.
  std::string note = R"(<w:footnote w:id="1">)";
  for (int i = 0; i < 120; ++i) note += para("Noteline" + std::to_string(i));
  std::string long_paragraph;
  for (int i = 0; i < 400; ++i) long_paragraph += "Wrap" + std::to_string(i) + " ";
  note += para(long_paragraph) + "</w:footnote>";
  write_docx(docx_, {{"word/document.xml", document_xml(body)},
                     {"word/footnotes.xml", "<w:footnotes xmlns:w=\"w\">" + note + "</w:footnotes>"}});
  // The same document as an office suite saves it (make_office_fixtures.py).
  for (const std::string& source :
       {docx_, std::string(KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-long-note.docx")}) {
    SCOPED_TRACE(source);
    ASSERT_EQ(convert_docx_file(source, pdf_), "");
    const std::vector<PlacedWord> words = placed_words(pdf_);
    std::vector<std::string> note_words;
    std::map<int, double> lowest_body;  // per page
    std::map<int, double> highest_note;
    for (const PlacedWord& word : words) {
      EXPECT_GE(word.top, 0) << word.text;
      EXPECT_LE(word.bottom, 842) << word.text;
      const bool in_note = word.text.starts_with("Noteline") || word.text.starts_with("Wrap");
      if (in_note) {
        note_words.push_back(word.text);
        highest_note.try_emplace(word.page, word.top);
        highest_note[word.page] = std::min(highest_note[word.page], word.top);
      } else if (word.text.starts_with("Body") || word.text.starts_with("After") || word.text.starts_with("Cited")) {
        lowest_body[word.page] = std::max(lowest_body[word.page], word.bottom);
      }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 120; ++i) expected.push_back("Noteline" + std::to_string(i));
    for (int i = 0; i < 400; ++i) expected.push_back("Wrap" + std::to_string(i));
    EXPECT_EQ(note_words, expected);
    EXPECT_GE(highest_note.size(), 3U);  // over several pages
    for (const auto& [page, top] : highest_note) {
      if (lowest_body.contains(page)) {
        EXPECT_LT(lowest_body[page], top) << "page " << page;
      }
    }
    // The mark stays on the first page with the note's start; all text flows on.
    EXPECT_EQ(highest_note.begin()->first, 1);
    EXPECT_TRUE(
        std::any_of(words.begin(), words.end(), [](const PlacedWord& w) { return w.text == "Cited" && w.page == 1; }));
    EXPECT_EQ(std::count_if(words.begin(), words.end(), [](const PlacedWord& w) { return w.text == "After39"; }), 1);
  }
}

// Words cut into runs at every position they have (as revision and
// spelling marks cut them), alternating in colour, in a narrow column.
std::string split_words_document() {
  const std::vector<std::string> words = {"Revision", "marks",  "split",    "paragraph", "words", "into",
                                          "runs",     "almost", "anywhere", "inside",    "them"};
  std::string runs;
  int turn = 0;
  const auto run = [&](const std::string& text) {
    runs += std::string("<w:r><w:rPr><w:color w:val=\"") + (turn++ % 2 ? "1F3864" : "000000") +
            "\"/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
  };
  for (std::size_t round = 0; round < 4; ++round) {
    for (std::size_t j = 0; j < words.size(); ++j) {
      const std::string& word = words[j];
      const std::size_t cut = 1 + (round + j) % (word.size() - 1);
      run(std::string(round + j > 0 ? " " : "") + word.substr(0, cut));
      run(word.substr(cut));
    }
  }
  // One word in a run per letter.
  run(" p");
  for (const char letter : std::string("aragraph")) run(std::string(1, letter));
  return "<w:p>" + runs + R"(</w:p><w:sectPr><w:pgSz w:w="5280" w:h="8000"/>)" +
         R"(<w:pgMar w:left="1440" w:right="1440" w:top="1440" w:bottom="1440"/></w:sectPr>)";
}

// No line ends inside a word, whatever runs the word is made of.
TEST_F(DocxConvert, WordsSplitOverRunsBreakOnlyBetweenWords) {
  const std::set<std::string> words = {"Revision", "marks",  "split",    "paragraph", "words", "into",
                                       "runs",     "almost", "anywhere", "inside",    "them"};
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"crafted", ""},
      {"office suite export", KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-split-words.docx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) {
      write_docx(docx_, {{"word/document.xml", document_xml(split_words_document())}});
      ASSERT_EQ(convert_docx_file(docx_, pdf_), "");
    } else {
      ASSERT_EQ(convert_docx_file(c.path, pdf_), "");
    }
    const std::string text = command_output("pdftotext -raw '" + pdf_ + "' - 2>/dev/null");
    std::size_t lines = 0;
    std::size_t seen = 0;
    std::istringstream all(text);
    for (std::string line; std::getline(all, line);) {
      ++lines;
      std::istringstream tokens(line);
      for (std::string token; tokens >> token; ++seen) EXPECT_TRUE(words.count(token)) << token << "\n" << text;
    }
    EXPECT_EQ(seen, 4 * 11 + 1) << text;
    EXPECT_GT(lines, 10U) << text;  // the column is narrow: many lines
  }
}

// The left and right ends of the Hebrew words on page 1 (pdftotext -bbox).
std::pair<double, double> hebrew_extent(const std::string& pdf) {
  const std::string boxes = command_output("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::pair<double, double> extent{1e9, -1};
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    const std::string text = (*it)[3];
    if (text.find("\xD7") == std::string::npos) continue;  // the Hebrew block's lead byte
    extent.first = std::min(extent.first, std::stod((*it)[1]));
    extent.second = std::max(extent.second, std::stod((*it)[2]));
  }
  return extent;
}

// A paragraph starts where its own direction says, whatever its runs read:
// right-to-left words in a left-to-right list item stay by their number.
TEST_F(DocxConvert, ParagraphDirectionDecidesWhereLinesStart) {
  const std::string numbering =
      R"x(<w:numbering xmlns:w="w"><w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num></w:numbering>)x";
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";  // two words
  const std::string rtl_run = "<w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space=\"preserve\">" + hebrew + "</w:t></w:r>";
  const std::string listed = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  struct Case {
    const char* name;
    std::string ppr;
    std::string path;  // a file of another producer
    bool at_left;
  } cases[] = {
      {"left-to-right list item", listed, "", true},
      {"left-to-right paragraph", "", "", true},
      {"right-to-left paragraph", "<w:bidi/>", "", false},
      {"right-to-left paragraph aligned to its end", "<w:bidi/><w:jc w:val=\"end\"/>", "", true},
      {"office suite export", "", KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-rtl-list.docx", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) {
      write_docx(docx_, {{"word/document.xml", document_xml("<w:p><w:pPr>" + c.ppr + "</w:pPr>" + rtl_run + "</w:p>")},
                         {"word/numbering.xml", numbering}});
      ASSERT_EQ(convert_docx_file(docx_, pdf_), "");
    } else {
      ASSERT_EQ(convert_docx_file(c.path, pdf_), "");
    }
    const auto [left, right] = hebrew_extent(pdf_);
    ASSERT_GE(right, 0) << pdf_text(pdf_);
    // A4, margins of 72 (LibreOffice's letter page: 612 wide).
    if (c.at_left) {
      EXPECT_LT(left, 72 + 36 + 20) << right;
    } else {
      EXPECT_GT(right, 595.3 - 72 - 2) << left;
    }
  }
}

// Tables whose grid columns are narrow (5 points each, as some libraries
// write them) and whose widths are asked by the table and its cells keep
// each cell's words on one line.
TEST_F(DocxConvert, TableWidthsAskedBeyondANarrowGrid) {
  const auto table = [](const std::string& table_width, const std::string& cell_width) {
    std::string xml = "<w:tbl><w:tblPr>" + table_width +
                      "</w:tblPr><w:tblGrid><w:gridCol w:w=\"100\"/><w:gridCol w:w=\"100\"/></w:tblGrid>";
    for (const char* row : {"Quarterly revenue figures|Regional sales summary", "Northern warehouses|Overseas"}) {
      const std::string cells = row;
      const std::size_t bar = cells.find('|');
      xml += "<w:tr>";
      for (const std::string& text : {cells.substr(0, bar), cells.substr(bar + 1)}) {
        xml += "<w:tc><w:tcPr>" + cell_width + "</w:tcPr>" + para(text) + "</w:tc>";
      }
      xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
  };
  struct Case {
    const char* name;
    std::string table_width;
    std::string cell_width;
  } cases[] = {
      {"share in percent, cells in points", R"(<w:tblW w:type="pct" w:w="100%"/>)",
       R"(<w:tcW w:type="dxa" w:w="4500"/>)"},
      {"share in fiftieths, cells as shares", R"(<w:tblW w:type="pct" w:w="5000"/>)",
       R"(<w:tcW w:type="pct" w:w="2500"/>)"},
      {"share only", R"(<w:tblW w:type="pct" w:w="5000"/>)", ""},
      {"cells in points only", "", R"(<w:tcW w:w="4500"/>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        squeeze(convert({{"word/document.xml", document_xml(table(c.table_width, c.cell_width))}}));
    for (const char* line : {"Quarterly revenue figures Regional sales summary", "Northern warehouses Overseas"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
  }
}

// The left end of the word `text` on page 1, read as drawn (a right-to-left
// word's letters come out turned); -1 when absent.
double word_left(const std::string& pdf, const std::string& text) {
  const std::u32string chars = base::decode_utf8_lossy(text);
  const std::string turned = base::encode_utf8(std::u32string(chars.rbegin(), chars.rend()));
  for (const BoxWord& word : box_words(pdf)) {
    if (word.text == text || word.text == turned) return word.x_min;
  }
  return -1;
}

// Each line shows its words where the bidirectional algorithm sets them,
// whatever its direction: a right-to-left stretch of a left-to-right line
// from the right, a Latin name in a right-to-left line from the left.
TEST_F(DocxConvert, LinesShowMixedDirectionsInDisplayOrder) {
  const std::string mixed =
      "Quarterly note / \u05DE\u05E1\u05DE\u05DA \u05E8\u05D1\u05E2\u05D5\u05E0\u05D9 / "
      "\u062A\u0642\u0631\u064A\u0631 \u0631\u0628\u0639 \u0633\u0646\u0648\u064A";
  // Left to right as shown: Quarterly, then the Arabic words from the last,
  // then the Hebrew ones from the last.
  const std::vector<std::string> mixed_shown = {"Quarterly", "\u0633\u0646\u0648\u064A",
                                                "\u062A\u0642\u0631\u064A\u0631",
                                                "\u05E8\u05D1\u05E2\u05D5\u05E0\u05D9", "\u05DE\u05E1\u05DE\u05DA"};
  const std::string priced = "\u05D4\u05DE\u05D7\u05D9\u05E8 \u05E9\u05DC Blue Ocean \u05D4\u05D5\u05D0 250";
  const std::vector<std::string> priced_shown = {"250",   "\u05D4\u05D5\u05D0", "Blue",
                                                 "Ocean", "\u05E9\u05DC",       "\u05D4\u05DE\u05D7\u05D9\u05E8"};
  struct Case {
    const char* name;
    std::string ppr;
    std::string text;
    std::string path;  // a file of another producer
    std::vector<std::string> shown;
  } cases[] = {
      {"left-to-right line", "", mixed, "", mixed_shown},
      {"right-to-left line", "<w:bidi/>", priced, "", priced_shown},
      {"office suite export", "", "", KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-mixed-direction.docx", mixed_shown},
      // The full stop goes to the line's left edge, the number stays with
      // the English words around it.
      {"right-to-left line with an English stretch",
       "<w:bidi/>",
       "Mixed English line with \u05E2\u05D1\u05E8\u05D9\u05EA inside and 42 items.",
       "",
       {".", "inside", "and", "42", "items", "\u05E2\u05D1\u05E8\u05D9\u05EA", "Mixed", "English", "line", "with"}},
      // Digits after Arabic letters read left to right; the range's years
      // show right to left, as Arabic readers read it.
      {"Arabic year range",
       "<w:bidi/>",
       "\u0627\u0644\u0639\u0627\u0645 2024-2025",
       "",
       {"2025", "2024", "\u0627\u0644\u0639\u0627\u0645"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) {
      write_docx(docx_, {{"word/document.xml", document_xml(para(c.text, c.ppr))}});
      ASSERT_EQ(convert_docx_file(docx_, pdf_), "");
    } else {
      ASSERT_EQ(convert_docx_file(c.path, pdf_), "");
    }
    std::vector<double> lefts;
    for (const std::string& word : c.shown) {
      lefts.push_back(word_left(pdf_, word));
      EXPECT_GE(lefts.back(), 0) << word;
    }
    for (std::size_t i = 1; i < lefts.size(); ++i) EXPECT_LT(lefts[i - 1], lefts[i]) << c.shown[i];
  }
}

// A right-to-left word is written first letter first, so that readers that
// keep the content's order (MuPDF) read it as typed, as those that sort the
// glyphs by place (poppler) do.
TEST_F(DocxConvert, RightToLeftWordsReadAsTypedByEveryReader) {
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  struct Case {
    const char* name;
    std::string path;  // a file of another producer, else a paragraph of `typed`
    std::vector<std::string> typed;
  } cases[] = {
      {"left-to-right paragraph", "", {hebrew, arabic}},
      {"office suite export",
       KAVRO_SOURCE_DIR "/tests/fixtures/writer-cjk-rtl.docx",
       {"\u05DE\u05E1\u05DE\u05DA \u05E8\u05D1\u05E2\u05D5\u05E0\u05D9",
        "\u062A\u0642\u0631\u064A\u0631 \u0631\u0628\u0639 \u0633\u0646\u0648\u064A",
        "\u05E4\u05E8\u05D9\u05D8 \u05E9\u05E0\u05D9", "\u0627\u0644\u0639\u0646\u0635\u0631"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) {
      write_docx(docx_,
                 {{"word/document.xml", document_xml(para("Hello " + c.typed[0] + " / " + c.typed[1] + " world"))}});
      ASSERT_EQ(convert_docx_file(docx_, pdf_), "");
    } else {
      ASSERT_EQ(convert_docx_file(c.path, pdf_), "");
    }
    const std::string mupdf = command_output("mutool draw -F txt '" + pdf_ + "' 2>&1");
    const std::string poppler = command_output("pdftotext '" + pdf_ + "' - 2>&1");
    for (const std::string& words : c.typed) {
      EXPECT_NE(mupdf.find(words), std::string::npos) << words << "\n" << mupdf;
      EXPECT_NE(poppler.find(words), std::string::npos) << words << "\n" << poppler;
    }
    // The engine's own reading (PDFium's characters) finds them as typed.
    EngineProcess engine;
    ASSERT_EQ(engine.request(open_request(pdf_)).rfind("{\"Opened\":", 0), 0u);
    for (const std::string& words : c.typed) {
      EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":" + json_quote(words) + "}}"), "{\"Hits\":[[0,1]]}") << words;
    }
  }
}

TEST_F(DocxConvert, TableWithVerticalMergeAndBorders) {
  const std::string borders =
      R"x(<w:tblBorders><w:top w:val="single" w:sz="16" w:color="000000"/><w:left w:val="single" w:sz="16"/><w:bottom w:val="single" w:sz="16"/><w:right w:val="single" w:sz="16"/><w:insideH w:val="single" w:sz="8"/><w:insideV w:val="single" w:sz="8"/></w:tblBorders>)x";
  const auto cell = [](const std::string& text, const std::string& tcpr = "") {
    return "<w:tc><w:tcPr><w:tcW w:w=\"2000\"/>" + tcpr + "</w:tcPr>" + para(text) + "</w:tc>";
  };
  const std::string table = "<w:tbl><w:tblPr>" + borders +
                            "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2880\"/><w:gridCol w:w=\"2880\"/></w:tblGrid>" +
                            "<w:tr>" + cell("Merged", "<w:vMerge w:val=\"restart\"/>") + cell("Top right") + "</w:tr>" +
                            "<w:tr>" + cell("", "<w:vMerge/>") + cell("Bottom right") + "</w:tr>" + "<w:tr>" +
                            cell("Left end") + cell("Right end") + "</w:tr></w:tbl>";
  const std::string text =
      squeeze(convert({{"word/document.xml", document_xml(para("Before") + table + para("After"))}}));
  const std::size_t merged = text.find("Merged Top right");
  ASSERT_NE(merged, std::string::npos) << text;
  EXPECT_LT(merged, text.find("Bottom right"));
  EXPECT_LT(text.find("Bottom right"), text.find("Left end Right end"));
  EXPECT_LT(text.find("Left end"), text.find("After"));
  // The table's left border: a vertical line at x = 72 below "Before".
  const Raster page = render_page(pdf_, 1);
  ASSERT_GT(page.width, 0);
  int inked = 0;
  for (int y = 90; y < 150; ++y) inked += page.is_ink(72, y) || page.is_ink(71, y) || page.is_ink(73, y) ? 1 : 0;
  EXPECT_GT(inked, 20);
}

TEST_F(DocxConvert, InlinePictureAnchoredShapeAndTextBox) {
  const auto rels = relationships_xml({{"img", {"image", "media/red.png"}}});
  const std::string inline_picture =
      R"x(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="635000" cy="635000"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed="img"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)x";
  const std::string shape =
      R"x(<w:p><w:r><w:drawing><wp:anchor behindDoc="0"><wp:positionH relativeFrom="page"><wp:posOffset>5080000</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>1270000</wp:posOffset></wp:positionV><wp:extent cx="1270000" cy="635000"/><wp:wrapNone/><a:graphic><a:graphicData><wps:wsp><wps:spPr><a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)x";
  const std::string text_box =
      R"x(<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom="page"><wp:posOffset>1270000</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>6350000</wp:posOffset></wp:positionV><wp:extent cx="2540000" cy="635000"/><a:graphic><a:graphicData><wps:wsp><wps:spPr><a:prstGeom prst="rect"/><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t>Boxed words</w:t></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)x";
  const std::string text = convert({
      {"word/document.xml", document_xml(para("Above") + inline_picture + shape + text_box + para("Below"))},
      {"word/_rels/document.xml.rels", rels},
      {"word/media/red.png", kRedPng},
  });
  EXPECT_NE(text.find("Boxed words"), std::string::npos) << text;
  const std::string images = command_output("pdfimages -list '" + pdf_ + "' 2>/dev/null");
  EXPECT_NE(images.find("     4     4  rgb"), std::string::npos) << images;
  const Raster page = render_page(pdf_, 1);
  // The shape: 100 × 50 pt at (400, 100) from the page's top-left corner.
  EXPECT_TRUE(page.is_reddish(450, 125));
  EXPECT_FALSE(page.is_reddish(380, 125));
}

TEST_F(DocxConvert, DrawingsAreTurnedAndPicturesClippedToTheirShape) {
  // A 100 × 50 pt red rectangle at (400, 100) turned a quarter: 50 wide and
  // 100 tall about the same centre. A red picture in an ellipse at (100, 400).
  const std::string turned =
      R"x(<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom="page"><wp:posOffset>5080000</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>1270000</wp:posOffset></wp:positionV><wp:extent cx="1270000" cy="635000"/><wp:wrapNone/><a:graphic><a:graphicData><wps:wsp><wps:spPr><a:xfrm rot="5400000"><a:off x="0" y="0"/><a:ext cx="1270000" cy="635000"/></a:xfrm><a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)x";
  const std::string oval =
      R"x(<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom="page"><wp:posOffset>1270000</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>5080000</wp:posOffset></wp:positionV><wp:extent cx="1270000" cy="1270000"/><wp:wrapNone/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed="img"/></pic:blipFill><pic:spPr><a:prstGeom prst="ellipse"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)x";
  convert({{"word/document.xml", document_xml(para("Text") + turned + oval)},
           {"word/_rels/document.xml.rels", relationships_xml({{"img", {"image", "media/red.png"}}})},
           {"word/media/red.png", kRedPng}});
  const Raster page = render_page(pdf_, 1);
  EXPECT_TRUE(page.is_reddish(450, 80));
  EXPECT_TRUE(page.is_reddish(450, 120));
  EXPECT_FALSE(page.is_reddish(410, 110));
  EXPECT_TRUE(page.is_reddish(150, 450));
  EXPECT_FALSE(page.is_reddish(103, 403));
}

TEST_F(DocxConvert, GifPictureIsDrawn) {
  // 6 × 4 pixels of green, one frame.
  const std::string gif(
      "GIF89a\x06\x00\x04\x00\xf0\x00\x00\x00\xa0\x00\xff\xff\xff\x2c\x00\x00\x00\x00\x06\x00\x04\x00\x00\x02"
      "\x04\x84\x8f\xa9\x57\x00\x3b",
      37);
  const std::string picture =
      R"x(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="1270000" cy="635000"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed="img"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)x";
  convert({{"word/document.xml", document_xml(picture)},
           {"word/_rels/document.xml.rels", relationships_xml({{"img", {"image", "media/green.gif"}}})},
           {"word/media/green.gif", gif}});
  const std::string images = command_output("pdfimages -list '" + pdf_ + "' 2>/dev/null");
  EXPECT_NE(images.find("     6     4  rgb"), std::string::npos) << images;
}

TEST_F(DocxConvert, TextNoProvidedFontShowsKeepsItsCharacters) {
  const std::string thai = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5";
  const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3";
  const std::string text =
      convert({{"word/document.xml", document_xml(para("Thai " + thai + " and " + greek) +
                                                  para(thai, "", "<w:rFonts w:ascii=\"Arial\"/>"))}});
  EXPECT_NE(text.find("Thai " + thai + " and " + greek), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

TEST_F(DocxConvert, GroupMembersAreMappedFromTheGroupSpace) {
  // The group's child space is 2000 x 1000 over a 200 x 100 pt frame at
  // (100, 400) pt on the page; the red member fills its right upper quarter.
  const std::string group =
      R"x(<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom="page"><wp:posOffset>1270000</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>5080000</wp:posOffset></wp:positionV><wp:extent cx="2540000" cy="1270000"/><a:graphic><a:graphicData><wpg:wgp><wpg:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2540000" cy="1270000"/><a:chOff x="0" y="0"/><a:chExt cx="2000" cy="1000"/></a:xfrm></wpg:grpSpPr>)x"
      R"x(<wps:wsp><wps:spPr><a:xfrm><a:off x="1000" y="0"/><a:ext cx="1000" cy="500"/></a:xfrm><a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></wps:spPr><wps:bodyPr/></wps:wsp></wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)x";
  convert({{"word/document.xml", document_xml(para("Text") + group)}});
  const Raster page = render_page(pdf_, 1);
  EXPECT_TRUE(page.is_reddish(250, 425));
  EXPECT_FALSE(page.is_reddish(150, 425));
  EXPECT_FALSE(page.is_reddish(250, 475));
}

TEST_F(DocxConvert, VmlShapes) {
  const std::string shapes =
      R"x(<w:p><w:r><w:pict><v:rect style="position:absolute;margin-left:300pt;margin-top:100pt;width:100pt;height:40pt;mso-position-horizontal-relative:page;mso-position-vertical-relative:page" fillcolor="red" stroked="f"/></w:pict></w:r></w:p>)x"
      R"x(<w:p><w:r><w:pict><v:shape style="width:150pt;height:30pt"><v:textbox><w:txbxContent><w:p><w:r><w:t>Legacy box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape><v:line style="width:10pt;height:10pt"/></w:pict></w:r></w:p>)x";
  const std::string text = convert({{"word/document.xml", document_xml(shapes)}});
  EXPECT_NE(text.find("Legacy box"), std::string::npos) << text;
  const Raster page = render_page(pdf_, 1);
  EXPECT_TRUE(page.is_reddish(350, 120));
  EXPECT_FALSE(page.is_reddish(290, 120));
}

TEST_F(DocxConvert, BarChart) {
  const auto rels = relationships_xml({{"ch", {"chart", "charts/chart1.xml"}}});
  const std::string chart =
      R"x(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Harvest</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>
    <c:ser><c:tx><c:strRef><c:strCache><c:pt idx="0"><c:v>Tonnes</c:v></c:pt></c:strCache></c:strRef></c:tx>
    <c:spPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></c:spPr>
    <c:cat><c:strRef><c:strCache><c:pt idx="0"><c:v>North</c:v></c:pt><c:pt idx="1"><c:v>South</c:v></c:pt></c:strCache></c:strRef></c:cat>
    <c:val><c:numRef><c:numCache><c:pt idx="0"><c:v>30</c:v></c:pt><c:pt idx="1"><c:v>45</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>
    </c:barChart></c:plotArea></c:chart></c:chartSpace>)x";
  // Anchored to the page, a chart is placed in the flow like an inline one.
  for (const char* frame : {"wp:inline", "wp:anchor"}) {
    const std::string drawing =
        std::string("<w:p><w:r><w:drawing><") + frame +
        R"x(><wp:extent cx="5080000" cy="3175000"/><a:graphic><a:graphicData><c:chart r:id="ch"/></a:graphicData></a:graphic></)x" +
        frame + "></w:drawing></w:r></w:p>";
    const std::string text = squeeze(convert({
        {"word/document.xml", document_xml(drawing)},
        {"word/_rels/document.xml.rels", rels},
        {"word/charts/chart1.xml", chart},
    }));
    for (const char* expected : {"Harvest", "North", "South", "Tonnes", "40"}) {
      EXPECT_NE(text.find(expected), std::string::npos) << frame << ": " << expected << "\n" << text;
    }
    const Raster page = render_page(pdf_, 1);
    int red = 0;
    for (int y = 72; y < 322; ++y) {
      for (int x = 72; x < 472; x += 4) red += page.is_reddish(x, y) ? 1 : 0;
    }
    EXPECT_GT(red, 200) << frame;
  }
}

TEST_F(DocxConvert, EscapedTextPrintsAsTyped) {
  // The author typed "&lt;b&gt;", "AT&amp;T" and "x&#1;y": the file holds them escaped once more.
  const auto field = [](const std::string& instruction, const std::string& result) {
    return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" +
           instruction + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result +
           "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  };
  const std::string text = convert(
      {{"word/document.xml",
        document_xml(
            para("&amp;lt;b&amp;gt; AT&amp;amp;T x&amp;#1;y") + field("&amp;#80;AGE", "typed result") +
            field(" PAGE ", "9") +
            R"(<w:p><w:fldSimple w:instr="&amp;#80;AGE"><w:r><w:t>simple result</w:t></w:r></w:fldSimple></w:p>)")}});
  EXPECT_NE(text.find("&lt;b&gt; AT&amp;T x&#1;y"), std::string::npos) << text;
  // An instruction that only reads PAGE once unescaped twice is no page field.
  EXPECT_NE(text.find("typed result"), std::string::npos) << text;
  EXPECT_NE(text.find("simple result"), std::string::npos) << text;
  EXPECT_EQ(text.find('9'), std::string::npos) << text;
}

struct PaintCase {
  const char* name;
  std::string drawing;  // runs placed in the paragraph before the picture
  bool text_shows;
};

std::string anchored_text_box(const std::string& attributes) {
  return "<w:r><w:drawing><wp:anchor " + attributes +
         R"x(><wp:positionH relativeFrom="page"><wp:posOffset>914400</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>914400</wp:posOffset></wp:positionV><wp:extent cx="2540000" cy="1270000"/><wp:wrapNone/><a:graphic><a:graphicData><wps:wsp><wps:spPr><a:prstGeom prst="rect"/><a:noFill/><a:ln><a:noFill/></a:ln></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:rPr><w:color w:val="FFFFFF"/><w:sz w:val="96"/></w:rPr><w:t>WWW</w:t></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>)x";
}

std::string vml_text_box(const std::string& z_index) {
  return R"x(<w:r><w:pict><v:shape style="position:absolute;margin-left:72pt;margin-top:72pt;width:200pt;height:100pt;z-index:)x" +
         z_index +
         R"x(;mso-position-horizontal-relative:page;mso-position-vertical-relative:page" filled="f" stroked="f"><v:textbox><w:txbxContent><w:p><w:r><w:rPr><w:color w:val="FFFFFF"/><w:sz w:val="96"/></w:rPr><w:t>WWW</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>)x";
}

TEST_F(DocxConvert, TextBoxInFrontOfAPictureIsPaintedOverIt) {
  // A red 200 × 100 pt inline picture at the top-left corner of the text
  // area (72, 72), and in the same paragraph, before it, a box of white
  // text anchored to the same place.
  const auto rels = relationships_xml({{"img", {"image", "media/red.png"}}});
  const std::string picture =
      R"x(<w:r><w:drawing><wp:inline><wp:extent cx="2540000" cy="1270000"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed="img"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)x";
  const std::vector<PaintCase> cases = {
      {"in front", anchored_text_box(R"(behindDoc="0" relativeHeight="251659264")"), true},
      {"VML in front", vml_text_box("251659264"), true},
      {"behind", anchored_text_box(R"(behindDoc="1" relativeHeight="251659264")"), false},
      {"VML behind", vml_text_box("-251659264"), false},
  };
  for (const PaintCase& c : cases) {
    convert({{"word/document.xml", document_xml("<w:p>" + c.drawing + picture + "</w:p>")},
             {"word/_rels/document.xml.rels", rels},
             {"word/media/red.png", kRedPng}});
    const Raster page = render_page(pdf_, 1);
    EXPECT_GT(page.count(72, 72, 272, 172, &Raster::is_reddish), 10000) << c.name;
    const int white = page.count(72, 72, 272, 172, &Raster::is_white);
    if (c.text_shows) {
      EXPECT_GT(white, 300) << c.name;
    } else {
      EXPECT_EQ(white, 0) << c.name;
    }
  }
}

std::string filled_rect(const std::string& colour, float left, const std::string& behind, const std::string& height) {
  return R"x(<w:r><w:drawing><wp:anchor behindDoc=")x" + behind + R"x(" relativeHeight=")x" + height +
         R"x("><wp:positionH relativeFrom="page"><wp:posOffset>)x" + std::to_string(static_cast<int>(left * 12700)) +
         R"x(</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>5080000</wp:posOffset></wp:positionV><wp:extent cx="1270000" cy="635000"/><wp:wrapNone/><a:graphic><a:graphicData><wps:wsp><wps:spPr><a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val=")x" +
         colour +
         R"x("/></a:solidFill><a:ln><a:noFill/></a:ln></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>)x";
}

std::string vml_filled_rect(const std::string& colour, float left, const std::string& z_index) {
  return R"x(<w:r><w:pict><v:rect style="position:absolute;margin-left:)x" + std::to_string(static_cast<int>(left)) +
         R"x(pt;margin-top:400pt;width:100pt;height:50pt;z-index:)x" + z_index +
         R"x(;mso-position-horizontal-relative:page;mso-position-vertical-relative:page" fillcolor="#)x" + colour +
         R"x(" stroked="f"/></w:pict></w:r>)x";
}

TEST_F(DocxConvert, FloatsStackInTheFilesDrawingOrder) {
  // Blue at x 100..200 pt comes first in the file, red at 150..250 pt
  // second; the overlap shows the one the file stacks higher.
  struct Case {
    const char* name;
    std::string blue;
    std::string red;
    bool blue_on_top;
  };
  const std::vector<Case> cases = {
      {"higher first", filled_rect("0000FF", 100, "0", "20"), filled_rect("FF0000", 150, "0", "10"), true},
      {"higher second", filled_rect("0000FF", 100, "0", "10"), filled_rect("FF0000", 150, "0", "20"), false},
      {"equal: file order", filled_rect("0000FF", 100, "0", "10"), filled_rect("FF0000", 150, "0", "10"), false},
      {"behind text", filled_rect("0000FF", 100, "1", "20"), filled_rect("FF0000", 150, "1", "10"), true},
      {"VML", vml_filled_rect("0000FF", 100, "20"), vml_filled_rect("FF0000", 150, "10"), true},
      {"VML behind", vml_filled_rect("0000FF", 100, "-10"), vml_filled_rect("FF0000", 150, "-20"), true},
  };
  for (const Case& c : cases) {
    convert({{"word/document.xml",
              document_xml("<w:p>" + c.blue + "</w:p>" + para("Between") + "<w:p>" + c.red + "</w:p>")}});
    const Raster page = render_page(pdf_, 1);
    EXPECT_TRUE(page.is_bluish(125, 425)) << c.name;
    EXPECT_TRUE(page.is_reddish(225, 425)) << c.name;
    EXPECT_EQ(page.is_bluish(175, 425), c.blue_on_top) << c.name;
    EXPECT_EQ(page.is_reddish(175, 425), !c.blue_on_top) << c.name;
  }
}

// The column where each line holding `marker` first shows ink, in pdftotext -layout.
std::size_t column_of(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return std::string::npos;
  const std::size_t line_start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return at - line_start;
}

TEST_F(DocxConvert, LeadingBlanksKeepTheirIndentation) {
  const std::string mono = R"(<w:rFonts w:ascii="Courier New" w:hAnsi="Courier New"/>)";
  // One paragraph whose lines are split by breaks, as code blocks are.
  std::string code = "<w:p><w:r><w:rPr>" + mono + "</w:rPr>";
  for (const char* line : {"def main():", "    items = [", "        1,", "    ]"}) {
    if (code.find("def") != std::string::npos) code += "<w:br/>";
    code += std::string("<w:t xml:space=\"preserve\">") + line + "</w:t>";
  }
  code += "</w:r></w:p>";
  // Paragraph per line, as text diagrams often are.
  const std::string diagram = para("+--+", "", mono) + para("   |  |", "", mono);
  // A long paragraph with two blanks between words wraps without indenting its later lines.
  std::string prose;
  for (int i = 0; i < 40; ++i) prose += "word" + std::to_string(i) + "  ";
  const std::string text = convert({{"word/document.xml", document_xml(code + diagram + para(prose))}});
  const std::size_t def = column_of(text, "def main");
  const std::size_t items = column_of(text, "items");
  ASSERT_NE(def, std::string::npos) << text;
  EXPECT_GT(items, def + 2) << text;
  EXPECT_GT(column_of(text, "1,"), items + 2) << text;
  EXPECT_EQ(column_of(text, "]"), items) << text;
  EXPECT_GT(column_of(text, "|  |"), column_of(text, "+--+") + 1) << text;
  const std::size_t second_line = text.find('\n', text.find("word0")) + 1;
  EXPECT_EQ(text.find_first_not_of(' ', second_line), second_line) << text;
}

TEST_F(DocxConvert, ContinuousSectionKeepsTheRunningPageSize) {
  // A landscape section, then a continuous portrait one long enough for
  // three more pages, then a section of its own on a portrait page.
  std::string body =
      para("Landscape opening") +
      R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/></w:sectPr></w:pPr></w:p>)";
  for (int i = 0; i < 120; ++i) body += para("Continuous line " + std::to_string(i));
  body +=
      R"(<w:p><w:pPr><w:sectPr><w:type w:val="continuous"/><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:pPr></w:p>)";
  body += para("Portrait closing") + R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>)";
  const std::string text = convert({{"word/document.xml", document_xml(body)}});
  // The continuous section starts on the landscape page.
  EXPECT_LT(text.find("Continuous line 0"), text.find('\f')) << text.substr(0, 400);
  const std::string info = command_output("pdfinfo -f 1 -l 9 '" + pdf_ + "' 2>/dev/null");
  const std::regex size_line("Page +([0-9]+) size: +([0-9.]+) x ([0-9.]+)");
  std::vector<std::pair<std::string, std::string>> sizes;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size_line); it != std::sregex_iterator(); ++it) {
    sizes.emplace_back((*it)[2], (*it)[3]);
  }
  ASSERT_GE(sizes.size(), 4U) << info;
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_EQ(sizes[i], std::make_pair(std::string("841.9"), std::string("595.3"))) << "page " << i + 1;
  }
  EXPECT_EQ(sizes.back(), std::make_pair(std::string("595.3"), std::string("841.9")));
  const std::size_t last_page = text.rfind('\f', text.size() - 2);
  EXPECT_NE(text.find("Portrait closing", last_page), std::string::npos);
}

TEST_F(DocxConvert, PreviSatCoverTitleAndLandscapePages) {
  const std::string source = corpus_office() + "/PreviSat_fr.docx";
  if (!std::ifstream(source)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(convert_docx_file(source, pdf_), "");
  // The white title box lies over the right half of the cover picture.
  const Raster cover = render_page(pdf_, 1);
  EXPECT_GT(cover.count(250, 200, 530, 400, &Raster::is_white), 500);
  const std::string info = command_output("pdfinfo -f 5 -l 8 '" + pdf_ + "' 2>/dev/null");
  for (int page = 5; page <= 8; ++page) {
    EXPECT_NE(info.find("Page    " + std::to_string(page) + " size:  841.9 x 595.3"), std::string::npos) << info;
  }
}

// Text moved under change tracking shows where it was moved to, at run and
// at paragraph level; its old place shows nothing.
TEST_F(DocxConvert, MovedTextShowsAtItsDestinationOnly) {
  const auto moved = [](const std::string& element, const std::string& text) {
    return "<w:" + element + " w:id=\"1\" w:author=\"a\"><w:r><w:" + (element == "moveFrom" ? "delText" : "t") + ">" +
           text + "</w:" + (element == "moveFrom" ? "delText" : "t") + "></w:r></w:" + element + ">";
  };
  const std::string body = "<w:p><w:r><w:t xml:space=\"preserve\">Before </w:t></w:r>" + moved("moveFrom", "stale") +
                           moved("moveTo", "carried") + "</w:p>" + "<w:moveTo w:id=\"2\" w:author=\"a\">" +
                           para("Whole paragraph moved") + "</w:moveTo><w:moveFrom w:id=\"3\" w:author=\"a\">" +
                           para("Left behind") + "</w:moveFrom>";
  const std::string text = convert({{"word/document.xml", document_xml(body)}});
  EXPECT_NE(text.find("Before carried"), std::string::npos) << text;
  EXPECT_NE(text.find("Whole paragraph moved"), std::string::npos) << text;
  EXPECT_EQ(text.find("stale"), std::string::npos) << text;
  EXPECT_EQ(text.find("Left behind"), std::string::npos) << text;
}

// Page fields in the body print the page they fall on and the page count,
// complex and simple fields alike; no placeholder reaches the page.
TEST_F(DocxConvert, BodyPageFieldsPrintTheirNumbers) {
  const auto complex = [](const std::string& instruction) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction +
           " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r>"
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  const std::string line = "<w:p><w:r><w:t xml:space=\"preserve\">Sheet </w:t></w:r>" + complex("PAGE") +
                           "<w:r><w:t xml:space=\"preserve\"> of </w:t></w:r>" +
                           R"(<w:fldSimple w:instr=" NUMPAGES \* MERGEFORMAT "><w:r><w:t>7</w:t></w:r></w:fldSimple>)" +
                           "<w:r><w:t xml:space=\"preserve\"> end</w:t></w:r></w:p>";
  std::string body = line + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + line;
  for (int i = 0; i < 3; ++i) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  // A table cell on the last page.
  body += "<w:tbl><w:tr><w:tc>" + line + "</w:tc></w:tr></w:tbl>";
  const std::string text = squeeze(convert({{"word/document.xml", document_xml(body)}}));
  EXPECT_NE(text.find("Sheet 1 of 5 end"), std::string::npos) << text;
  EXPECT_NE(text.find("Sheet 2 of 5 end"), std::string::npos) << text;
  EXPECT_NE(text.find("Sheet 5 of 5 end"), std::string::npos) << text;
  EXPECT_EQ(text.find('7'), std::string::npos) << text;
  EXPECT_EQ(text.find("\xee\x80"), std::string::npos) << text;  // U+E000, U+E001
}

// A word longer than the line is broken at the margin and goes on in the
// next lines, none of it past the margin.
TEST_F(DocxConvert, LongWordsBreakAtTheMargin) {
  std::string url = "https://example.org/archive/2024/reports/";
  while (url.size() < 139) url += "segment-" + std::to_string(url.size()) + "/";
  url.resize(139);
  const std::string letter = R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr>)";
  convert({{"word/document.xml", document_xml(para("See " + url + " for details.") + letter)}});
  const std::string boxes = command_output("pdftotext -bbox '" + pdf_ + "' - 2>/dev/null");
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::string joined;
  double right = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    joined += (*it)[3];
    right = std::max(right, std::stod((*it)[2]));
  }
  EXPECT_LE(right, 612 - 72 + 0.5) << boxes;
  EXPECT_NE(joined.find("See" + url + "fordetails."), std::string::npos) << joined;
  // "See" keeps its line; the address starts the next one.
  const std::string text = convert({{"word/document.xml", document_xml(para("See " + url) + letter)}});
  EXPECT_NE(text.find("See\n"), std::string::npos) << text;
}

TEST_F(DocxConvert, BrokenPackagesAreCorrupted) {
  write_docx(docx_, {{"word/document.xml", "<w:document><w:nobody/></w:document>"}});
  EXPECT_EQ(convert_docx_file(docx_, pdf_), "corrupted");
  write_docx(docx_, {{"word/other.xml", "<x/>"}});
  EXPECT_EQ(convert_docx_file(docx_, pdf_), "corrupted");
}

}  // namespace
}  // namespace kavro::test
