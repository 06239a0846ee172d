// Find and redact on files of other producers, through the real engine: the
// search finds every hit the window turns into zones (a name or an address
// broken after its own hyphen, right-to-left names typed as they read), the
// zones the window makes for them take the glyphs under them and no
// neighbour (poppler and mutool read every other word as often as before),
// and the report of the redacted file raises no alarm where the input's
// raised none. Each file in tests/fixtures/redaction was made from the
// source beside it:
//   pdflatex pdftex-hyphen.tex
//   soffice --headless --convert-to pdf libreoffice-mail-breaks.fodt
//   pango-view --no-display --output=cairo-rtl-names.pdf --font="DejaVu Sans 12"
//     --margin=40 cairo-rtl-names.txt
//   pango-view --no-display --output=cairo-chinese.pdf
//     --font="WenQuanYi Micro Hei 14" --margin=40 cairo-chinese.txt
//   pango-view --no-display --output=cairo-four-scripts.pdf --font="Noto Sans 12"
//     --margin=40 cairo-four-scripts.txt
//   python3 matplotlib-type3.py
//   python3 reportlab-padded.py
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "ipc/json_reader.h"
#include "ipc/resp.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

std::string fixture(const std::string& name) {
  return std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/" + name;
}

std::string opened(EngineProcess& engine, const std::string& path) {
  return engine.request(open_request(path)).substr(0, 10);
}

TEST(FindAndRedact, EveryHitIsFound) {
  struct Case {
    const char* file;
    const char* query;
    int hits;
  };
  const Case cases[] = {
      // Broken after its own hyphen, the name is found with it or without.
      {"pdftex-hyphen.pdf", "Whitcombe-Hollis", 1},
      {"pdftex-hyphen.pdf", "WhitcombeHollis", 1},
      // Once whole on its line, once broken by hyphenation.
      {"pdftex-hyphen.pdf", "confidential", 2},
      // Six addresses, one broken after "j.doe-", one after "example-".
      {"libreoffice-mail-breaks.pdf", "j.doe-smith@example-mail.org", 6},
      // cairo draws right-to-left text from the left: found as typed.
      {"cairo-rtl-names.pdf", "محمد الأحمد", 1},
      {"cairo-rtl-names.pdf", "דוד כהן", 1},
      {"cairo-rtl-names.pdf", "ושרה לוי", 1},
      {"cairo-rtl-names.pdf", "ןהכ", 0},
      // LibreOffice draws it as read, but the Latin words within as drawn.
      {"../libreoffice-rtl-lines.pdf", "המחיר של Blue Ocean הוא", 1},
      {"../libreoffice-rtl-lines.pdf", "(כולל מס)", 1},
  };
  EngineProcess engine;
  std::string open;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.query);
    if (open != c.file) {
      ASSERT_EQ(opened(engine, fixture(c.file)), "{\"Opened\":");
      open = c.file;
    }
    const std::string expected = c.hits == 0 ? "[]" : "[[0," + std::to_string(c.hits) + "]]";
    EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":" + json_quote(c.query) + "}}"), "{\"Hits\":" + expected + "}");
  }
  // The window finds its hits in the page's characters, which read the
  // same way.
  ASSERT_EQ(opened(engine, fixture("cairo-rtl-names.pdf")), "{\"Opened\":");
  const std::string chars = engine.request(R"({"PageChars":{"page":0}})");
  std::string text;
  for (std::size_t at = chars.find("\"c\":\""); at != std::string::npos; at = chars.find("\"c\":\"", at + 1)) {
    text += chars.substr(at + 5, chars.find('"', at + 5) - at - 5);
  }
  for (const char* name : {"العميل: محمد الأحمد ويوسف جبران", "העד: דוד כהן ושרה לוי"}) {
    EXPECT_NE(text.find(name), std::string::npos) << text;
  }
}

ipc::Report report_of(EngineProcess& engine, const std::string& path) {
  EXPECT_EQ(opened(engine, path), "{\"Opened\":");
  const std::string reply = engine.request("\"Privacy\"");
  ipc::JsonReader reader(reply, ipc::kReplyMaxDepth);
  ipc::Resp resp;
  EXPECT_TRUE(ipc::deserialize_resp(reader, resp)) << reply;
  const auto* privacy = std::get_if<ipc::resp::Privacy>(&resp);
  return privacy != nullptr ? privacy->report : ipc::Report{};
}

std::string alarms(const ipc::Report& report) {
  std::string out;
  for (const auto* list : {&report.covered, &report.hidden}) {
    for (const ipc::Hit& hit : *list) out += hit.kind + ": " + hit.text + "\n";
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// Capitals in a Type 3 font that gives each glyph the font's whole box,
// wider than its advance, while it paints a bar within that advance.
std::string whole_box_type3_pdf() {
  std::string names, procs;
  for (char c = 'A'; c <= 'Z'; ++c) {
    names += std::string(" /") + c;
    procs += std::string(" /") + c + " 8 0 R";
  }
  const std::string glyph = "600 0 -300 -250 900 900 d1 50 0 400 650 re f";
  std::string widths = "300";
  for (int code = 33; code <= 90; ++code) widths += code >= 'A' ? " 600" : " 0";
  const std::string content = "BT /T3 12 Tf 20 150 Td (NAMES SECRET) Tj ET BT /T3 12 Tf 20 110 Td (KEPT LINE) Tj ET";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /T3 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [-300 -250 900 900] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs 6 0 R /Encoding << /Differences [32 /space 65" +
          names + "] >> /FirstChar 32 /LastChar 90 /Widths [" + widths + "] >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /space 7 0 R" + procs + " >>",
      "<< /Length 16 >>\nstream\n300 0 0 0 0 0 d1\nendstream",
      "<< /Length " + std::to_string(glyph.size()) + " >>\nstream\n" + glyph + "\nendstream",
  });
}

// The zones are those the window's find and redact makes for the queries
// named (x, y, w, h on the first page).
TEST(FindAndRedact, ZonesTakeTheirGlyphsAndNoNeighbour) {
  const std::string whole_boxes = make_temp_dir() + "/whole-box-type3.pdf";
  write_file(whole_boxes, whole_box_type3_pdf());
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::array<float, 4>> zones;
    std::vector<std::string> kept;  // read as often before as after, by both tools
    std::vector<std::string> gone;  // read by neither afterwards
  };
  const Case cases[] = {
      {"a name broken after its hyphen (\"Whitcombe-Hollis\")",
       fixture("pdftex-hyphen.pdf"),
       {{213.326f, 135.762f, 55.360f, 10.847f}, {147.712f, 147.717f, 26.657f, 10.847f}},
       {"Margaret", "and her", "confidential", "advisers in the city."},
       {"Whitcombe", "Hollis"}},
      // The address's zone leaves the text of its line a box the picture of
      // the zone fills, which the report took for a cover.
      {"addresses broken after their hyphens (\"j.doe-smith@example-mail.org\")",
       fixture("libreoffice-mail-breaks.pdf"),
       {{74.360f, 29.240f, 171.235f, 12.637f},
        {99.330f, 54.840f, 126.245f, 12.637f},
        {27.500f, 67.640f, 47.045f, 12.637f},
        {69.333f, 80.440f, 171.224f, 12.637f},
        {137.379f, 106.040f, 33.196f, 12.637f},
        {27.500f, 118.840f, 140.094f, 12.637f},
        {83.831f, 131.640f, 171.334f, 12.637f},
        {50.391f, 157.240f, 171.334f, 12.637f}},
       {"for the file.", "Write to", "Replies from", "Copies to the office", "Ask"},
       {"doe", "smith", "example"}},
      // The Arabic line's glyphs reach below its characters' boxes.
      {"Hebrew names under an Arabic line (\"דוד כהן\", \"ושרה לוי\")",
       fixture("cairo-rtl-names.pdf"),
       {{146.896f, 53.959f, 39.596f, 14.969f}, {98.848f, 54.055f, 46.304f, 14.873f}},
       {"محمد", "ويوسف"},
       {"כהן", "ןהכ", "לוי", "יול", "שרה"}},
      // Side by side, each character's box starts where the one before ends.
      {"Chinese names (\"张伟\", \"北京\")",
       fixture("cairo-chinese.pdf"),
       {{39.000f, 39.007f, 29.000f, 17.413f}, {110.000f, 56.401f, 28.000f, 17.413f}},
       {"在办公室里签了合同。", "李娜明天去", "出差。"},
       {"张伟", "北京"}},
      // Most of the Chinese line goes: what is left of its text keeps a box
      // the zone's box fills, while its glyphs lie beside it. The colons
      // beside the right-to-left names are read after the spaces set left
      // of them.
      {"a name in each of four scripts (\"Anna Berg\", \"的是张伟王芳李娜\", \"محمد الأحمد\", \"דוד כהן\")",
       fixture("cairo-four-scripts.pdf"),
       {{209.004f, 39.024f, 60.376f, 18.320f},
        {100.000f, 56.344f, 96.000f, 15.058f},
        {170.944f, 70.612f, 63.476f, 16.448f},
        {203.944f, 87.448f, 39.596f, 15.956f}},
       {"Notes of the review, signed by", "在办公室里", "ويوسف", "שרה לוי", ":"},
       {"Anna", "Berg", "张伟", "王芳", "李娜", "محمد", "דוד", "כהן"}},
      // The boxes of a Type 3 font's characters reach as deep as the font's.
      {"a line above another in a Type 3 font (\"SECRET\")",
       fixture("matplotlib-type3.pdf"),
       {{13.400f, 55.797f, 44.966f, 11.641f}},
       {"AGENTS here", "LIST OF NAMES"},
       {"SECRET"}},
      // The zone over the next word meets the last letter's box, not what
      // it paints.
      {"a Type 3 font whose glyphs all have its whole box (\"SECRET\")",
       whole_boxes,
       {{56.000f, 38.200f, 51.400f, 15.800f}},
       {"NAMES", "KEPT LINE"},
       {"SECRET"}},
      {"runs of spaces in a TrueType subset (\"Kowalczyk\", \"slanted\")",
       fixture("reportlab-padded.pdf"),
       {{124.648f, 39.880f, 64.580f, 14.000f}, {57.040f, 79.880f, 46.196f, 14.000f}},
       {"Padded name:", "and the padded tail", "end", "Kept line below"},
       {"Kowalczyk", "slanted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& source = c.file;
    EngineProcess engine;
    EXPECT_EQ(alarms(report_of(engine, source)), "");
    std::string add;
    for (const auto& [x, y, w, h] : c.zones) {
      add += std::string(add.empty() ? "" : ",") + R"({"k":"rd","page":0,"x":)" + std::to_string(x) +
             ",\"y\":" + std::to_string(y) + ",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
             R"(,"mode":"black"})";
    }
    const std::string out = engine.private_dir() + "/out.pdf";
    ASSERT_EQ(engine.request("{\"Save\":{\"out\":" + json_quote(out) + ",\"add\":[" + add +
                             R"(],"remove":[],"fields":[],"images":[],"texts":[]}})"),
              "\"Done\"");
    for (const char* tool : {"pdftotext -f 1 -l 1 '%s' -", "mutool draw -q -F txt '%s' 1 2>/dev/null"}) {
      const auto text = [&](const std::string& path) {
        std::string command = tool;
        command.replace(command.find("%s"), 2, path);
        return command_output(command);
      };
      const std::string before = text(source), after = text(out);
      for (const std::string& word : c.kept) {
        EXPECT_NE(count_of(before, word), 0u) << tool << ": " << word;
        EXPECT_EQ(count_of(after, word), count_of(before, word)) << tool << ": " << word << "\n" << after;
      }
      for (const std::string& word : c.gone) {
        EXPECT_EQ(count_of(after, word), 0u) << tool << ": " << word << "\n" << after;
      }
    }
    EXPECT_EQ(alarms(report_of(engine, out)), "");
  }
}

}  // namespace
}  // namespace kavro::test
