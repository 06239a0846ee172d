// Text and PageChars requests through the real engine; on pages whose boxes
// the page tree holds, text, search, characters and blocks agree with
// pdftotext's words and their boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "corpus.h"
#include "engine_harness.h"
#include "ipc/json_reader.h"
#include "ipc/resp.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

TEST(EngineText, TextAndCharsOfUprightAndTurnedPages) {
  const std::string lines = text_at(72, 720, 12, "Top") + text_at(72, 80, 12, "Bottom");
  const std::string path = make_temp_dir() + "/pages.pdf";
  write_file(path, simple_pdf({PageSpec{612, 792, 0, lines, ""}, PageSpec{612, 792, 90, lines, ""},
                               PageSpec{612, 792, 0, "", ""}}));
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);

  EXPECT_EQ(engine.request("{\"Text\":{\"index\":0}}"), "{\"Text\":\"Top\\r\\nBottom\"}");
  // The turned page holds both lines, in PDFium's order for it.
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":1}}"), "{\"Text\":\"Bottom\\r\\nTop\"}");
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":2}}"), "{\"Text\":\"\"}");
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":3}}"), "{\"Text\":\"\"}");

  const std::string upright = engine.request("{\"PageChars\":{\"page\":0}}");
  EXPECT_EQ(upright.rfind("{\"Chars\":[{\"c\":\"T\",\"x\":72,", 0), 0u) << upright;
  std::size_t count = 0;
  for (std::size_t at = upright.find("\"c\":"); at != std::string::npos; at = upright.find("\"c\":", at + 1)) ++count;
  EXPECT_EQ(count, 9u);  // no generated line break
  const std::string turned = engine.request("{\"PageChars\":{\"page\":1}}");
  EXPECT_NE(turned.find("\"y\":72,"), std::string::npos) << turned;  // the left edge became the top
  EXPECT_EQ(engine.request("{\"PageChars\":{\"page\":2}}"), "{\"Chars\":[]}");
  EXPECT_EQ(engine.request("{\"PageChars\":{\"page\":3}}"), "{\"Err\":\"corrupted\"}");
}

// A word and its box on the displayed page: x0 <= x1, y0 <= y1, from the top.
struct Word {
  std::string text;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float cx() const { return (x0 + x1) / 2; }
  float cy() const { return (y0 + y1) / 2; }
};

// pdftotext's words of the first page, in the coordinates of its visible box.
std::vector<Word> reference_words(const std::string& path) {
  const std::string xml = tool_output("pdftotext -q -cropbox -bbox -f 1 -l 1 '" + path + "' -");
  const std::string number = "\"([-0-9.]+)\"";
  static const std::regex word("<word xMin=" + number + " yMin=" + number + " xMax=" + number + " yMax=" + number +
                               ">([^<]*)</word>");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.push_back(
        {m[5].str(), std::stof(m[1].str()), std::stof(m[2].str()), std::stof(m[3].str()), std::stof(m[4].str())});
  }
  return out;
}

ipc::Resp reply_of(const std::string& json) {
  ipc::JsonReader reader(json, ipc::kReplyMaxDepth);
  ipc::Resp resp;
  EXPECT_TRUE(ipc::deserialize_resp(reader, resp)) << json;
  return resp;
}

// The engine's characters gathered into words: a space, or a jump to another
// line, ends one.
std::vector<Word> char_words(const std::string& reply) {
  const auto resp = reply_of(reply);
  const auto* chars = std::get_if<ipc::resp::Chars>(&resp);
  EXPECT_NE(chars, nullptr) << reply;
  std::vector<Word> out;
  bool open = false;
  for (const ipc::Ch& ch : chars ? chars->items : std::vector<ipc::Ch>{}) {
    if (ch.c == " ") {
      open = false;
      continue;
    }
    const float cx = ch.x + ch.w / 2, cy = ch.y + ch.h / 2;
    if (open && std::hypot(cx - out.back().cx(), cy - out.back().cy()) > 100) open = false;
    if (!open) out.push_back({"", ch.x, ch.y, ch.x + ch.w, ch.y + ch.h});
    open = true;
    Word& w = out.back();
    w.text += ch.c;
    w.x0 = std::min(w.x0, ch.x), w.y0 = std::min(w.y0, ch.y);
    w.x1 = std::max(w.x1, ch.x + ch.w), w.y1 = std::max(w.y1, ch.y + ch.h);
  }
  return out;
}

// Text, search, characters and blocks of page 1 of the open document against
// pdftotext's reading of `path`: the same words, each character's word where
// pdftotext puts it, and each block over its line's first and last words.
void expect_agreement(EngineProcess& engine, const std::string& path, const std::string& query) {
  const auto reference = reference_words(path);
  ASSERT_FALSE(reference.empty());
  std::string joined;
  for (const Word& w : reference) joined += w.text + " ";

  const auto text = reply_of(engine.request("{\"Text\":{\"index\":0}}"));
  const auto* page_text = std::get_if<ipc::resp::Text>(&text);
  ASSERT_NE(page_text, nullptr);
  EXPECT_EQ(sorted_words(page_text->text), sorted_words(joined)) << page_text->text;
  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":" + json_quote(query) + "}}"), "{\"Hits\":[[0,1]]}");

  // Loose character boxes and pdftotext's word boxes differ by a point or
  // two; a page box read wrongly moves them by a hundred or more.
  constexpr float kSlack = 4;
  const auto near = [&](const Word& a, const Word& b) {
    return a.text == b.text && std::fabs(a.cx() - b.cx()) < kSlack && std::fabs(a.cy() - b.cy()) < kSlack;
  };
  const auto words = char_words(engine.request("{\"PageChars\":{\"page\":0}}"));
  EXPECT_EQ(words.size(), reference.size());
  for (const Word& want : reference) {
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const Word& got) { return near(got, want); }))
        << want.text << " at " << want.x0 << ", " << want.y0;
  }

  const auto blocks = reply_of(engine.request("{\"TextBlocks\":{\"page\":0}}"));
  const auto* list = std::get_if<ipc::resp::Blocks>(&blocks);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->items.empty());
  for (const ipc::Block& block : list->items) {
    const auto inside = [&](const std::string& word) {
      return std::any_of(reference.begin(), reference.end(), [&](const Word& w) {
        return w.text == word && w.cx() > block.x - kSlack && w.cx() < block.x + block.w + kSlack &&
               w.cy() > block.y - kSlack && w.cy() < block.y + block.h + kSlack;
      });
    };
    std::istringstream in(block.text);
    std::string first, last;
    in >> first;
    for (std::string word; in >> word;) last = word;
    EXPECT_TRUE(inside(first)) << block.text;
    if (!last.empty()) {
      EXPECT_TRUE(inside(last)) << block.text;
    }
  }
}

std::string rotate_request(const std::string& out) {
  return "{\"PageOp\":{\"op\":\"rotate\",\"indices\":[0],\"to\":0,\"margins\":[],\"out\":" + json_quote(out) + "}}";
}

// Opens `path`, turns its page `turns` times with the program's own command
// (each time reopening what it wrote), and leaves the result open; its path.
std::string turned_copy(EngineProcess& engine, const std::string& path, int turns) {
  std::string current = path;
  for (int i = 0; i < turns; ++i) {
    EXPECT_EQ(engine.request(open_request(current)).rfind("{\"Opened\":", 0), 0u) << current;
    const std::string out = engine.private_dir() + "/turned" + std::to_string(i) + ".pdf";
    EXPECT_EQ(engine.request(rotate_request(out)), "\"Done\"");
    current = out;
  }
  EXPECT_EQ(engine.request(open_request(current)).rfind("{\"Opened\":", 0), 0u) << current;
  return current;
}

std::string three_lines(float dx = 0, float dy = 0) {
  return text_at(72 + dx, 720 + dy, 12, "Alpha line near the top") +
         text_at(72 + dx, 400 + dy, 12, "Bravo line in the middle") +
         text_at(72 + dx, 80 + dy, 12, "Charlie line near the bottom");
}

TEST(EngineText, PagesWhoseBoxesThePageTreeHoldsAgreeWithPdftotext) {
  struct Case {
    const char* name;
    std::string pdf;
    int turns;  // by the program's own command
  };
  const std::string on_tree = inherited_box_pdf("/MediaBox [0 0 612 792]", "", three_lines());
  const Case cases[] = {
      {"media box on the page tree", on_tree, 0},
      {"shifted media box on the page tree",
       inherited_box_pdf("/MediaBox [100 100 712 892]", "", three_lines(100, 100)), 0},
      {"page turned 90", inherited_box_pdf("/MediaBox [0 0 612 792]", "/Rotate 90", three_lines()), 0},
      {"page turned 270", inherited_box_pdf("/MediaBox [0 0 612 792]", "/Rotate 270", three_lines()), 0},
      {"shifted crop box on the page tree, page turned 90",
       inherited_box_pdf("/MediaBox [0 0 812 992] /CropBox [100 100 712 892]", "/Rotate 90", three_lines(100, 100)), 0},
      {"turned once by the program", on_tree, 1},
      {"turned three times by the program", on_tree, 3},
  };
  const std::string dir = make_temp_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/inherited.pdf";
    write_file(path, c.pdf);
    EngineProcess engine;
    const std::string shown = turned_copy(engine, path, c.turns);
    expect_agreement(engine, shown, "Bravo");
  }
}

TEST(EngineText, CorpusFileWithItsMediaBoxOnThePageTree) {
  // Its producer writes every page's MediaBox on the Pages node.
  const std::string path = corpus_pdfs() + "/Fpdf_SetJavascript.pdf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not installed";
  for (int turns : {0, 1, 3}) {
    SCOPED_TRACE(turns);
    EngineProcess engine;
    const std::string shown = turned_copy(engine, path, turns);
    expect_agreement(engine, shown, "auto-print");
  }
}

// A font that maps one glyph to a lone surrogate (<D800> in its ToUnicode
// map) costs that one character, read as U+FFFD: the page's text, its
// blocks and the Word export keep the rest of the line. Crafted, and
// LibreOffice 7.4's export of tests/fixtures/libreoffice-salary.fodt with its
// map's entry for "M" changed alike.
TEST(EngineText, AGlyphMappedToALoneSurrogateCostsOnlyThatCharacter) {
  const std::string dir = make_temp_dir();
  const std::string crafted = dir + "/crafted.pdf";
  write_file(crafted, mapped_font_pdf("BT /F3 12 Tf 72 700 Td (Salary of Jane Roe: 90000) Tj ET\n"
                                      "BT /F3 12 Tf 72 680 Td (Start date: March, approved by Ida Berg) Tj ET",
                                      "1 beginbfchar <4D> <D800> endbfchar"));
  const std::string exported = dir + "/exported.pdf";
  const std::string fixture = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-salary.pdf";
  // Uncompressed, the map's entry can change in place.
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + fixture + "' '" + exported + "'").c_str()), 0);
  std::string bytes = read_file(exported);
  const std::size_t entry = bytes.find("> <004D>");
  ASSERT_NE(entry, std::string::npos);
  bytes.replace(entry, 8, "> <D800>");
  write_file(exported, bytes);

  const std::string line =
      "Start date: \xEF\xBF\xBD"
      "arch, approved by Ida Berg";
  for (const std::string& path : {crafted, exported}) {
    SCOPED_TRACE(path);
    EngineProcess engine;
    ASSERT_EQ(engine.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);
    const auto text = reply_of(engine.request("{\"Text\":{\"index\":0}}"));
    const auto* page_text = std::get_if<ipc::resp::Text>(&text);
    ASSERT_NE(page_text, nullptr);
    EXPECT_EQ(page_text->text, "Salary of Jane Roe: 90000\r\n" + line);
    const auto blocks = reply_of(engine.request("{\"TextBlocks\":{\"page\":0}}"));
    const auto* list = std::get_if<ipc::resp::Blocks>(&blocks);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(std::any_of(list->items.begin(), list->items.end(),
                            [&](const ipc::Block& block) { return block.text == line; }));
    const std::string docx = engine.private_dir() + "/out.docx";
    ASSERT_EQ(engine.request("{\"FromPdf\":{\"kind\":\"docx\",\"dest\":" + json_quote(docx) + "}}"), "\"Done\"");
    const std::string paragraphs =
        command_output(std::string(KAVRO_SOURCE_DIR) + "/tests/frompdf/office_summary.py docx '" + docx + "'");
    EXPECT_NE(paragraphs.find("P:" + line + "\n"), std::string::npos) << paragraphs;
  }
}

// A glyph mapped to a character beyond U+FFFF (a surrogate pair in its
// ToUnicode map) reads as that one character in the page's characters and
// its blocks, as in its text.
TEST(EngineText, ACharacterBeyondTheBasicPlaneStaysWhole) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/pair.pdf";
  write_file(path,
             mapped_font_pdf("BT /F3 12 Tf 72 700 Td (CMC and more) Tj ET", "1 beginbfchar <4D> <D835DC00> endbfchar"));
  const std::string bold_a = "\xF0\x9D\x90\x80";  // U+1D400
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);
  const auto chars = reply_of(engine.request(R"({"PageChars":{"page":0}})"));
  const auto* list = std::get_if<ipc::resp::Chars>(&chars);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->items.size(), 3u);
  EXPECT_EQ(list->items[0].c, "C");
  EXPECT_EQ(list->items[1].c, bold_a);
  EXPECT_EQ(list->items[2].c, "C");
  const auto blocks = reply_of(engine.request(R"({"TextBlocks":{"page":0}})"));
  const auto* found = std::get_if<ipc::resp::Blocks>(&blocks);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(std::any_of(found->items.begin(), found->items.end(),
                          [&](const ipc::Block& block) { return block.text == "C" + bold_a + "C and more"; }));
}

}  // namespace
}  // namespace kavro::test
