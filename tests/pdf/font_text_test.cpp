// The text a font's codes show when no ToUnicode map tells it: through the
// glyph names of its encoding's Differences, its base encoding, or a
// composite font's Unicode encoding; and codes nothing tells are unreadable.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/font_text.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace kavro::pdf {
namespace {

TEST(FontText, ReadsCodesThroughTheFontsEncoding) {
  struct Case {
    const char* name;
    std::string font;   // the dictionary, without its delimiters
    std::string shown;  // the bytes shown
    std::string text;
    bool readable = true;
  };
  const std::string simple = "/Type /Font /Subtype /Type1 /BaseFont /Helvetica ";
  const Case cases[] = {
      {"no encoding: a character per byte", simple, "Zanzibar", "Zanzibar"},
      {"re-encoded letters", simple + "/Encoding << /Differences [1 /Z /a /n /z /i /b /r] >>",
       "\x01\x02\x03\x04\x05\x06\x02\x07", "Zanzibar"},
      {"names of accents, of Unicode values, ligatures and suffixes",
       simple + "/Encoding << /Differences [1 /Udieresis /uni00DF /f_i /a.sc /u1F600 /Scommaaccent /Gcommaaccent "
                "/uni004E0303 /quoteright /germandbls /Lslash /Omega /uring] >>",
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d", "Üßfia😀ȘĢN\u0303’ßŁΩů"},
      {"codes the Differences leave keep the base encoding's",
       simple + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /B] >>", "A\x80\x8A\x9F", "B€ŠŸ"},
      {"WinAnsi by name", simple + "/Encoding /WinAnsiEncoding", "\x93\x41\x94", "“A”"},
      {"a glyph that draws nothing", simple + "/Encoding << /Differences [1 /.notdef] >>", "\x01Z", "Z"},
      {"glyph names that tell no character", simple + "/Encoding << /Differences [1 /g12 /cid7 /uniD800 /u110000] >>",
       "\x01\x02\x03\x04Z", "Z", false},
      {"a composite font's identity codes", "/Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H",
       std::string("\x00\x2A\x00\x31", 4), "", false},
      {"a composite font whose codes are Unicode", "/Type /Font /Subtype /Type0 /BaseFont /F /Encoding /UniGB-UCS2-H",
       std::string("\x4E\x2D\x00\x41\xD8\x3D\xDE\x00", 8), "中A😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FontText font(QPDFObjectHandle::parse("<< " + c.font + " >>"));
    const FontText::Read read = font.read(c.shown);
    EXPECT_EQ(read.text, c.text);
    EXPECT_EQ(read.readable, c.readable);
  }
}

// A ToUnicode map goes first; a code it leaves out is read through the
// encoding, and is unreadable where that tells nothing.
TEST(FontText, ToUnicodeMapsGoFirst) {
  QPDF doc;
  doc.emptyPDF();
  const auto with_map = [&](const std::string& font) {
    QPDFObjectHandle dict = QPDFObjectHandle::parse("<< " + font + " >>");
    dict.replaceKey("/ToUnicode", doc.newStream("1 beginbfchar <0001> <005A> endbfchar 1 beginbfchar <02> <0061> "
                                                "endbfchar"));
    return FontText(dict);
  };
  const FontText simple = with_map("/Type /Font /Subtype /Type1 /Encoding << /Differences [2 /b 3 /c 4 /g9] >>");
  EXPECT_EQ(simple.read("\x02\x03").text, "ac");
  EXPECT_FALSE(simple.read("\x02\x04").readable);
  const FontText composite = with_map("/Type /Font /Subtype /Type0 /Encoding /Identity-H");
  const FontText::Read mapped = composite.read(std::string("\x00\x01", 2));
  EXPECT_EQ(mapped.text, "Z");
  EXPECT_TRUE(mapped.readable);
  EXPECT_FALSE(composite.read(std::string("\x00\x01\x00\x07", 4)).readable);
}

}  // namespace
}  // namespace kavro::pdf
