// Content streams read for the resources they use and the text they show,
// checked against what qpdf's own content parser gives for the same bytes.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/content_use.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <random>

#include "pdf/content_scan.h"

namespace kavro::pdf {
namespace {

// The names used, "kind name" in order of kind then name, and the shown
// texts, "font:bytes"; bytes outside printable ASCII as \xNN.
struct Reading {
  std::vector<std::string> names;
  std::vector<std::string> shown;
  // Order counts in this comparison as well as content, so an expected list of names has to be in
  // the order reading_of builds, and the shown texts in the order they were shown.
  bool operator==(const Reading&) const = default;
};

// A backslash already in the bytes is left as it is, so the four characters \x00 in a name would
// read the same here as one NUL byte.
std::string printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0x80 would be negative: it would fail the range test
    // and then index kDigits out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      constexpr char kDigits[] = "0123456789abcdef";
      // High half first, then the low: byte 0x0b gives the four characters \x0b.
      out += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return out;
}

// Both content_use and the qpdf collector fill a ContentUse, and both go through here, so a
// difference between two Readings comes from the parsing and not from how they are written out.
Reading reading_of(const ContentUse& use) {
  Reading out;
  for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
    for (const auto& name : use.names[kind])
      out.names.push_back(std::string(kNamedResourceKinds[kind]) + " " + printable(name));
  }
  for (const auto& shown : use.shown) out.shown.push_back(printable(shown.font) + ":" + printable(shown.bytes));
  return out;
}

// gtest finds this operator when a comparison fails and prints the lists with it instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  out << "names {";
  for (const auto& name : reading.names) out << " [" << name << "]";
  out << " } shown {";
  for (const auto& shown : reading.shown) out << " [" << shown << "]";
  return out << " }";
}

// What qpdf's parser gives, collected operator by operator as content use
// collects it.
class QpdfCollector : public QPDFObjectHandle::ParserCallbacks {
 public:
  ContentUse use;

  // Everything that is no operator waits in operands_ until an operator comes, which looks at the
  // operands it knows and then drops them all. Operators without a branch here still clear them,
  // so in "/Im1 EMC Do" the Do finds no name.
  void handleObject(QPDFObjectHandle object, size_t, size_t) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "Do" || op == "gs" || op == "cs" || op == "CS" || op == "sh") {
      // The second argument is an index into kNamedResourceKinds: 0 XObject, 1 Font, 2 ExtGState,
      // 3 ColorSpace, 4 Pattern, 5 Shading, 6 Properties. These numbers must change along with
      // that list.
      name_at(0, op == "Do" ? 0 : op == "gs" ? 2 : op == "sh" ? 5 : 3);
    } else if (op == "Tf") {
      name_at(0, 1);
      // Only a change of font name ends the running text. "/F1 2 Tf" after "/F1 1 Tf" alters the
      // size alone, so the strings before and after it stay joined.
      if (!operands_.empty() && operands_[0].isName() && operands_[0].getName() != font_) {
        flush();
        font_ = operands_[0].getName();
      }
    } else if (op == "q") {
      fonts_.push_back(font_);
    } else if (op == "Q" && !fonts_.empty()) {
      // The flush has to come before font_ is replaced, because it files the text under the
      // current font. When the saved font is the same the text runs on, and a Q without its q
      // falls through without effect.
      if (fonts_.back() != font_) flush();
      font_ = fonts_.back();
      fonts_.pop_back();
    } else if (op == "scn" || op == "SCN") {
      // Colour components come before the pattern name, as in "1 0 0 /P1 scn", so the name is
      // looked for at the end. The check for emptiness keeps size() - 1 from wrapping round.
      if (!operands_.empty()) name_at(operands_.size() - 1, 4);
    } else if (op == "BDC" || op == "DP") {
      // The first operand is the tag, such as /OC; the second names the property list. A
      // dictionary written in its place is no name, so name_at records nothing.
      name_at(1, 6);
    } else if (op == "ID") {
      // BI is an operator itself and has cleared the operands, so what has gathered by ID is the
      // image's dictionary as key, value, key, value. The bound i + 1 leaves out a last key that
      // has no value.
      for (std::size_t i = 0; i + 1 < operands_.size(); i += 2) {
        if (operands_[i].isName() && (operands_[i].getName() == "/CS" || operands_[i].getName() == "/ColorSpace")) {
          name_at(i + 1, 3);
        }
      }
    } else if (op == "BT" || op == "ET") {
      // Text never runs across the edge of a text object, even in one font: "(d) Tj ET (e) Tj"
      // gives two entries for /F1.
      flush();
    } else if ((op == "Tj" || op == "'" || op == "\"") && !operands_.empty() && operands_.back().isString()) {
      // The string is the last operand for all three: the double quote operator takes two numbers
      // before it, as in 1 2 (b) ".
      text_ += operands_.back().getStringValue();
    } else if (op == "TJ" && !operands_.empty() && operands_.back().isArray()) {
      for (auto item : operands_.back().aitems()) {
        // Only strings directly in the array count. Numbers and nested arrays are skipped, so [(c)
        // -20 (d) [(e)] <66>] adds "cdf".
        if (item.isString()) text_ += item.getStringValue();
      }
    }
    operands_.clear();
  }

  // Text after the last ET, or in a content cut off before its ET, has no later operator to flush
  // it.
  void handleEOF() override { flush(); }

 private:
  // A missing operand or one of another type is passed over silently. No other position is tried,
  // so "1 /Im2 Do" yields no name.
  void name_at(std::size_t index, std::size_t kind) {
    if (index < operands_.size() && operands_[index].isName()) use.names[kind].insert(operands_[index].getName());
  }
  void flush() {
    // Empty text makes no entry, so "<> Tj" or two flushes in a row leave nothing behind.
    if (!text_.empty()) use.shown.push_back({font_, text_});
    text_.clear();
  }

  std::vector<QPDFObjectHandle> operands_;
  std::string text_, font_;
  // The fonts saved by each open q, innermost last; nothing else of the graphics state matters to
  // the collector.
  std::vector<std::string> fonts_;
};

struct QpdfReading {
  Reading reading;
  bool warned = false;
};

// Each call gets a document of its own, so anyWarnings speaks of this content alone. Suppressing
// warnings only stops them being printed; they are still recorded.
QpdfReading qpdf_reading(std::string_view content) {
  QPDF scratch;
  scratch.emptyPDF();
  scratch.setSuppressWarnings(true);
  QpdfCollector collector;
  QPDFObjectHandle::parseContentStream(scratch.newStream(std::string(content)), &collector);
  return {reading_of(collector.use), scratch.anyWarnings()};
}

// The names in expected may be listed in any order, since the test sorts them by kind first; the
// shown texts must be in reading order.
struct Case {
  const char* what;
  std::string content;
  Reading expected;
};

// The contents hold real bytes after C++ unescaping, while the expected side is in printable form,
// where "\\x0a" means one line feed. In the strings case \0123 is the octal code 012 followed by a
// 3, and \777 is 511, of which the low byte 0xff is kept. In the hex case <414> is padded to 41
// 40, "A@".
const Case kCases[] = {
    {"every kind, each by its operator",
     "/GS1 gs /CS1 cs /CS2 CS 1 0 0 /P1 scn /P2 SCN /Sh1 sh /Im1 Do /OC /MC1 BDC EMC /OC /MC2 DP BT /F1 12 Tf ET",
     {{"/XObject /Im1", "/Font /F1", "/ExtGState /GS1", "/ColorSpace /CS1", "/ColorSpace /CS2", "/Pattern /P1",
       "/Pattern /P2", "/Shading /Sh1", "/Properties /MC1", "/Properties /MC2"},
      {}}},
    {"operands counted from the first, a pattern from the last",
     "1 /Im1 Do /Im2 1 Do /P1 1 scn 1 /P2 scn",
     {{"/XObject /Im2", "/Pattern /P2"}, {}}},
    {"names with escapes, stray and escaped NUL",
     "/Im#20A Do /Im#41 Do /A#zz Do /B#4 Do /C# Do /D#00 Do /E#4#41 Do",
     {{"/XObject /A\\x00zz", "/XObject /B\\x004", "/XObject /C\\x00", "/XObject /E\\x004A", "/XObject /ImA",
       "/XObject /Im A"},
      {}}},
    {"names end at every delimiter",
     "/Im1/Im2 Do /Im3(x)Do /Im4[]Do /Im5<<>>Do /Im6%c\nDo /Im7\vDo",
     {{"/XObject /Im1", "/XObject /Im3", "/XObject /Im4", "/XObject /Im5", "/XObject /Im6", "/XObject /Im7"}, {}}},
    {"literal strings with every escape",
     "BT /F1 1 Tf (a\\n\\r\\t\\b\\f\\(\\)\\\\\\q\\101\\7\\0123\\777) Tj (x\\\ny\\\r\nz\r\nw\rv) Tj ET",
     {{"/Font /F1"}, {"/F1:a\\x0a\\x0d\\x09\\x08\\x0c()\\qA\\x07\\x0a3\\xffxyz\\x0aw\\x0av"}}},
    {"nested parentheses and an octal code cut short by them",
     "BT /F1 1 Tf (a(b)c(d\\1)) Tj ET",
     {{"/Font /F1"}, {"/F1:a(b)c(d\\x01)"}}},
    {"hex strings with white space, odd digits, bad digits",
     "BT /F1 1 Tf <41 4\n2\t43> Tj <414> Tj <> Tj <4x41> Tj ET",
     {{"/Font /F1"}, {"/F1:ABCA@"}}},
    {"text shown by ' and \" and TJ, with nested arrays and numbers skipped",
     "BT /F1 1 Tf (a) ' 1 2 (b) \" [(c) -20 (d) [(e)] <66>] TJ ET",
     {{"/Font /F1"}, {"/F1:abcdf"}}},
    {"texts joined per font, q and Q restoring it",
     "BT /F1 1 Tf (a) Tj q /F2 1 Tf (b) Tj Q (c) Tj /F1 2 Tf (d) Tj ET (e) Tj",
     {{"/Font /F1", "/Font /F2"}, {"/F1:a", "/F2:b", "/F1:cd", "/F1:e"}}},
    {"nested arrays and dictionaries as operands",
     "/Span << /ActualText (x) /Kids [ /K1 << /K2 /K3 >> ] >> BDC /Im1 Do [ /A [ /B ] ] EMC /Im2 Do",
     {{"/XObject /Im1", "/XObject /Im2"}, {}}},
    {"an operand before the name hides it", "[ /A ] /Im1 Do 1 /Im2 Do", {{}, {}}},
    {"dictionary property list leaves the second operand unnamed", "/OC << /MC1 /MC2 >> BDC", {{}, {}}},
    {"inline image dictionary as key and value operands",
     "BI /W 1 /H 1 /CS /Indexed /BPC 8 ID x EI BI /ColorSpace /CS9 /F /AHx ID 4142 EI BI /CS [/Indexed /CS8 1 <00>] ID "
     "x EI",
     {{"/ColorSpace /CS9", "/ColorSpace /Indexed"}, {}}},
    {"comments to the end of their line",
     "/Im1 Do %/Im2 Do\n/Im3 %x\rDo /Im4 %x\r\nDo",
     {{"/XObject /Im1", "/XObject /Im3", "/XObject /Im4"}, {}}},
    {"braces and stray closers stand as null operands",
     "{ /Im1 Do } /Im2 Do ) /Im3 Do /Im4 > Do ] /Im5 Do >> /Im6 Do",
     {{"/XObject /Im4"}, {}}},
    {"words that are no numbers are operators",
     "/Im1 1.2.3 Do /Im2 -. Do /Im3 +.5 Do /Im4 true Do /Im5 1e5 Do",
     {{"/XObject /Im3", "/XObject /Im4"}, {}}},
    {"an array given up on after six bad tokens with fewer than four others between",
     "[ ) ) ) ) ) ) Q /Im1 Do ] Q /Im2 Do [ ) ) ) ) ) Q /Im3 Do ] Q /Im4 Do [ ) ) ) 1 2 3 ) ) ) Q /Im5 Do ] "
     "[ ) ) ) 1 2 3 4 ) ) ) Q /Im6 Do ]",
     {{"/XObject /Im1", "/XObject /Im2", "/XObject /Im4", "/XObject /Im5"}, {}}},
    {"arrays nested as deep as qpdf reads them",
     std::string(500, '[') + std::string(500, ']') + " EMC /Im1 Do",
     {{"/XObject /Im1"}, {}}},
    {"an array nested deeper given up on, what follows read",
     std::string(498, '[') + "<< /A [ [ Q /Im1 Do ] ] >>" + std::string(498, ']') + " Q /Im2 Do",
     {{"/XObject /Im1", "/XObject /Im2"}, {}}},
    {"truncated in a string", "/Im1 Do BT /F1 1 Tf (ab) Tj (cd", {{"/Font /F1", "/XObject /Im1"}, {"/F1:ab"}}},
    {"truncated in an array", "/Im1 Do BT /F1 1 Tf [(ab) (cd", {{"/Font /F1", "/XObject /Im1"}, {}}},
    {"truncated in a hex string and in a name", "/Im1 Do <41", {{"/XObject /Im1"}, {}}},
    {"truncated after a name", "/Im1 Do /Im2", {{"/XObject /Im1"}, {}}},
    {"truncated in an inline image", "/Im1 Do BI /CS /CS1 ID ab", {{"/ColorSpace /CS1", "/XObject /Im1"}, {}}},
};

TEST(ContentUse, ReadsEachCaseAsQpdfDoes) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto expected = c.expected;
    std::sort(expected.names.begin(), expected.names.end(), [](const std::string& a, const std::string& b) {
      const auto kind = [](const std::string& name) {
        // The added space makes the whole kind match and not just the start of a longer one. A
        // name with an unknown kind gets the index past the end and sorts last.
        return std::find_if(kNamedResourceKinds.begin(), kNamedResourceKinds.end(),
                            [&](const char* k) { return name.starts_with(std::string(k) + " "); }) -
               kNamedResourceKinds.begin();
      };
      return std::pair(kind(a), a) < std::pair(kind(b), b);
    });
    // Checking qpdf against the hand-written expectation first shows whether a failure lies in the
    // table or in content_use.
    EXPECT_EQ(qpdf_reading(c.content).reading, expected);
    EXPECT_EQ(reading_of(content_use(c.content)), expected);
  }
}

// Where qpdf reads nothing or stops, the names that follow are still read.
TEST(ContentUse, ReadsOnWhereQpdfStops) {
  // qpdf throws on an integer beyond 64 bits.
  EXPECT_EQ(reading_of(content_use("99999999999999999999 0 Td /Im1 Do")), (Reading{{"/XObject /Im1"}, {}}));
  // qpdf takes an inline image with no data before its EI to run to the end.
  EXPECT_EQ(reading_of(content_use("BI /W 0 /H 0 ID EI /Im1 Do")), (Reading{{"/XObject /Im1"}, {}}));
  // Pins down the difference itself: qpdf takes the Do for image data, so its reading comes out
  // empty.
  EXPECT_EQ(qpdf_reading("BI /W 0 /H 0 ID EI /Im1 Do").reading, Reading{});
}

// No row is damaged without a warning: our mark is the narrower of the two. The last row opens 501
// arrays, one more than the 500 that kCases expects to be read through.
TEST(ContentUse, MarksDamagedContent) {
  // A content, whether we mark it damaged, whether qpdf warns of it.
  const std::tuple<std::string, bool, bool> cases[] = {
      {"q 1 0 0 1 0 0 cm /Im1 Do Q BT /F1 1 Tf [(a) 1 (b)] TJ ET", false, false},
      {"/OC << /A [1 2] >> BDC EMC % a comment to the end", false, false},
      {"BI /W 1 /H 1 ID x EI", false, false},
      // Read as qpdf reads it, as a key of a Resources dictionary would be.
      {"/A#zz Do", false, true},
      {"/OC << /A >> BDC", false, true},
      {"{ }", true, true},
      {") /Im1 Do", true, true},
      {"<4x>", true, true},
      {"/A#00 Do", true, true},
      {"[ /A ] ]", true, true},
      {"(abc", true, true},
      {"[ (abc)", true, true},
      {"BI ID abc", true, true},
      {std::string(501, '[') + "/Im1 Do", true, true},
  };
  for (const auto& [content, damaged, warned] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(content_use(content).damaged, damaged);
    EXPECT_EQ(qpdf_reading(content).warned, warned);
  }
}

// Contents made of pieces that meet in every way: a name, an operand or an
// operator ending where the next begins, damage amid sound content. (Inline
// images end where PDFium ends them, not qpdf: content_walk_test.)
TEST(ContentUse, ReadsGeneratedContentsAsQpdfDoes) {
  // Sound phrases, each using a name or showing a string, and what breaks
  // or bends a reading.
  const std::vector<std::string> phrases = {
      "/Im1 Do",    "/F1 1 Tf",
      "/F2 1 Tf",   "/GS1 gs",
      "/CS1 cs",    "1 /P1 scn",
      "/Sh1 sh",    "/OC /MC1 BDC",
      "BT",         "ET",
      "q",          "Q",
      "(a) Tj",     "<62> '",
      "1 2 (c) \"", "[(d) 1 (e)] TJ",
      "EMC",        "1 0 0 1 0 0 cm",
  };
  // There is no ID here, and no join of pieces makes that word, so no image data ever starts. The
  // NUL is built by count because the literal "\0" would convert to an empty string.
  const std::vector<std::string> pieces = {
      "/Im1",
      "/F1",
      "/P1",
      "/A#41",
      "/B#zz",
      "/C#00",
      "/",
      "Do",
      "Tf",
      "gs",
      "cs",
      "scn",
      "BDC",
      "Tj",
      "TJ",
      "'",
      "\"",
      "BT",
      "ET",
      "q",
      "Q",
      "BI",
      "/CS",
      "EI",
      "re",
      "1",
      "-2.5",
      ".5",
      "-",
      "1.2.3",
      "true",
      "null",
      "(a)",
      "(a(b)",
      "(c\\)",
      "\\101",
      "<41",
      "<4 1>",
      "<4g>",
      "<>",
      "[",
      "]",
      "<<",
      ">>",
      "{",
      "}",
      ")",
      ">",
      "%c\n",
      "\x01",
      "\x80",
      "\v",
      std::string(1, '\0'),
  };
  // Half the draws give a space. The empty gap, one draw in six, fuses neighbours into new tokens:
  // "1" and ".5" become 1.5.
  const std::vector<std::string> gaps = {" ", " ", " ", "", "\n", "\r\n"};
  // The seed is fixed and the engine's sequence is set by the standard, so each run tests the same
  // contents. Adding or moving an entry in the lists above changes which contents come out.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    // Between 4 and 43 parts, about a third of them from pieces and the rest sound phrases, so
    // that names and texts still turn up amid the damage.
    for (int i = 4 + static_cast<int>(random() % 40); i > 0; --i) {
      content += random() % 3 == 0 ? pieces[random() % pieces.size()] : phrases[random() % phrases.size()];
      content += gaps[random() % gaps.size()];
    }
    SCOPED_TRACE(content);
    const ContentUse ours = content_use(content);
    const QpdfReading theirs = qpdf_reading(content);
    ASSERT_EQ(reading_of(ours), theirs.reading);
    // Damage we mark is damage qpdf warns of; a stray '#' and the keys of a
    // dictionary it warns of alone.
    const bool unmarked = content.find('#') != std::string::npos || content.find("<<") != std::string::npos;
    // Skipped only when we mark nothing and the content holds a '#' or "<<", where qpdf may warn
    // alone. In the other rounds the two must agree in both directions.
    if (ours.damaged || !unmarked) {
      ASSERT_EQ(ours.damaged, theirs.warned);
    }
  }
}

// The data is stored as given and the filter is only declared, so a caller must pass bytes already
// encoded for it. Null leaves the stream unfiltered.
QPDFObjectHandle stream_of(QPDF& doc, const std::string& data, const char* filter) {
  QPDFObjectHandle stream = doc.newStream(data);
  if (filter != nullptr) stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName(filter));
  return stream;
}

TEST(ContentUse, ReadsStreamsDecodedAndJoined) {
  QPDF doc;
  doc.emptyPDF();
  doc.setSuppressWarnings(true);
  // The hex digits spell "/Im1 Do", and the > ends the data.
  EXPECT_EQ(reading_of(stream_use(stream_of(doc, "2F496D3120446F>", "/ASCIIHexDecode"))),
            (Reading{{"/XObject /Im1"}, {}}));
  // Streams of an array joined with a line break.
  QPDFObjectHandle parts = QPDFObjectHandle::newArray();
  // The parts are split between each name and its Do. Joined without a break they would read
  // "/Im3Do /Im4Do", two names and no operator.
  parts.appendItem(stream_of(doc, "/Im3", nullptr));
  parts.appendItem(stream_of(doc, "Do /Im4", nullptr));
  parts.appendItem(stream_of(doc, "Do", nullptr));
  EXPECT_EQ(reading_of(stream_use(parts)), (Reading{{"/XObject /Im3", "/XObject /Im4"}, {}}));
  // Data its filter fails on, or that qpdf cannot decode, cannot be had.
  EXPECT_THROW(stream_use(stream_of(doc, "not deflated", "/FlateDecode")), std::exception);
  EXPECT_THROW(stream_use(stream_of(doc, "/Im2 Do", "/Unknown")), std::exception);
}

// The text shown through a font's ToUnicode map, whichever forms the map
// gives its codes in; a code it leaves out reads through the font's
// encoding (here a character per byte).
TEST(ContentUse, ShownTextReadsThroughToUnicodeMaps) {
  struct Map {
    const char* name;
    // Only the mapping blocks; the test wraps them in the begincmap and endcmap frame.
    std::string cmap;
    std::string shown;  // the bytes of one Tj
    std::string text;
  };
  // In the range counting up, 0x39 lies 0x19 past the start 0x20, and 0x61 + 0x19 is 0x7a, "z".
  // The two-byte codes are given with a length because they contain a NUL, which would otherwise
  // cut the string short.
  const Map cases[] = {
      {"codes one by one", "2 beginbfchar <01> <005A> <02> <0061> endbfchar", "\x01\x02\x03", "Za\x03"},
      {"a range counting up", "1 beginbfrange <20> <39> <0061> endbfrange", "\x39\x28\x21", "zib"},
      // Ranges after an array in the same block keep their places.
      {"an array, then ranges",
       "3 beginbfrange <01> <03> [<005A> <0061> <006E>] <20> <39> <0061> <40> <41> [<00660069> <0042>] endbfrange",
       "\x01\x02\x03\x39\x28\x21\x20\x31\x40\x41",
       "Zanzibarfi"
       "B"},
      {"an array shorter than its range", "1 beginbfrange <01> <03> [<0041>] endbfrange", "\x01\x02", "A\x02"},
      {"two-byte codes", "1 beginbfrange <0100> <0102> [<0058> <0059> <005A>] endbfrange",
       std::string("\x01\x02\x01\x00", 4), "ZX"},
      {"blocks of both kinds",
       "1 beginbfrange <10> <11> [<0031> <0032>] endbfrange 1 beginbfchar <12> <0033> endbfchar", "\x10\x11\x12",
       "123"},
  };
  for (const Map& c : cases) {
    SCOPED_TRACE(c.name);
    QPDF doc;
    doc.emptyPDF();
    QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    font.replaceKey("/ToUnicode", doc.newStream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap " +
                                                c.cmap + " endcmap end end"));
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
    // The handle from getKey shares its dictionary with resources, so the font added here is seen
    // through resources too.
    resources.getKey("/Font").replaceKey("/F1", font);
    ContentUse use;
    // Filled in by hand, so no content is parsed and only shown_texts is under test. The font name
    // must carry the same slash as the key under /Font.
    use.shown.push_back({"/F1", c.shown});
    EXPECT_EQ(shown_texts(resources, use), std::vector<std::string>{c.text});
  }
}

// Every reader of content takes a number alike: the walk that finds the
// pictures under a zone, the cut of a zone page and the unseen-text walk.
TEST(ContentNumber, OneReadingForEveryReader) {
  // Numbers too big for a float are expected at the largest float, even though they come back as
  // double.
  constexpr double kLargest = std::numeric_limits<float>::max();
  // About 1e60, far beyond the largest float of about 3.4e38 but well within a double.
  const std::string huge(60, '9');
  // 1e-61, smaller than the least float above zero, so it is expected as 0.
  const std::string tiny = "0." + std::string(60, '0') + "1";
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"3.5", 3.5},
      {"+7", 7.0},
      {"-.5", -0.5},
      {huge, kLargest},
      {"-" + huge, -kLargest},
      {huge + "0" + huge, kLargest},
      {tiny, 0.0},
      {"(7)", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    ContentScanner scanner(text);
    ContentObject object;
    ASSERT_TRUE(scanner.next(object));
    // The comparison is exact, so the wanted values are ones a float holds without rounding. The
    // string (7) scans as an object but gives no number.
    EXPECT_EQ(content_number(object), want);
  }
}

}  // namespace
}  // namespace kavro::pdf
