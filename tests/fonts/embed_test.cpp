#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "font_fixtures.h"
#include "fonts/cff_charset.h"
#include "fonts/face.h"
#include "fonts/registry.h"
#include "fonts/subset.h"
#include "pdf/font_embed.h"
#include "pdf/objects.h"
#include "pdf_builder.h"

namespace kavro::fonts {
namespace {

namespace fs = std::filesystem;

FontRegistry& provided() {
  static FontRegistry registry({test::staged_fonts_dir()}, {});
  return registry;
}

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  return out;
}

ShapedGlyph glyph(std::uint16_t id, std::string text, float width) {
  ShapedGlyph g;
  g.glyph_id = id;
  g.text = std::move(text);
  g.width = width;
  return g;
}

TEST(FontSubsets, RecordsGlyphsInFirstUseOrder) {
  FontSubsets subsets;
  EXPECT_EQ(record_glyph(subsets, 3, glyph(36, "", 500)), 1);
  EXPECT_EQ(record_glyph(subsets, 3, glyph(40, "b", 300)), 2);
  EXPECT_EQ(record_glyph(subsets, 3, glyph(36, "a", 510)), 1);
  EXPECT_EQ(record_glyph(subsets, 3, glyph(36, "z", 520)), 1);
  EXPECT_EQ(record_glyph(subsets, 3, glyph(40, "", 0)), 2);
  EXPECT_EQ(record_glyph(subsets, 5, glyph(0, "?", 600)), 0);
  const FontSubset& s = subsets.at(3);
  EXPECT_EQ(s.next_id, 3);
  EXPECT_EQ(s.new_to_old, (std::vector<std::uint16_t>{0, 36, 40}));
  EXPECT_EQ(s.texts, (std::map<std::uint16_t, std::string>{{1, "a"}, {2, "b"}}));
  EXPECT_EQ(s.widths, (std::map<std::uint16_t, float>{{1, 520.0f}, {2, 0.0f}}));
  EXPECT_EQ(subsets.at(5).next_id, 1);
  EXPECT_EQ(subsets.at(5).texts.at(0), "?");

  EXPECT_TRUE(prepare_embedding(provided(), {}).fonts.empty());
}

TEST(FontSubsets, WritesTheToUnicodeMap) {
  const std::string empty = to_unicode_cmap({});
  ASSERT_EQ(empty.size(), 238u + 62u);
  EXPECT_EQ(empty.substr(238), "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

  const std::string one = to_unicode_cmap({{5, "ffi"}, {0x1A, "\U0001F600"}, {0xBEEF, std::string(300, 'x')}});
  EXPECT_NE(one.find("3 beginbfchar\n<0005> <006600660069>\n<001A> <D83DDE00>\n<BEEF> <"), std::string::npos);
  std::string x256;
  for (int i = 0; i < 256; ++i) x256 += "0078";
  EXPECT_NE(one.find("<BEEF> <" + x256 + ">\nendbfchar\n"), std::string::npos);

  std::map<std::uint16_t, std::string> many;
  for (std::uint16_t i = 0; i < 101; ++i) many.emplace(i, "a");
  const std::string blocks = to_unicode_cmap(many);
  EXPECT_NE(blocks.find("100 beginbfchar\n<0000> <0061>"), std::string::npos);
  EXPECT_NE(blocks.find("endbfchar\n1 beginbfchar\n<0064> <0061>\nendbfchar\n"), std::string::npos);

  // A surrogate pair cut by the 256-unit limit keeps its first half.
  const std::string cut = to_unicode_cmap({{1, std::string(255, 'x') + "\U0001F600"}});
  EXPECT_NE(cut.find(x256.substr(4) + "D83D>"), std::string::npos);

  // One-byte codes, as the Type3 fonts of characters no font has use them.
  const std::string simple = to_unicode_cmap({{0x0A, "\u4E2D"}}, 1);
  EXPECT_NE(simple.find("<00> <FF>\nendcodespacerange\n1 beginbfchar\n<0A> <4E2D>\n"), std::string::npos) << simple;
}

TEST(FontSubsets, CharactersWithoutAFontGetOneCodeEach) {
  FontSubsets subsets;
  const MissingCode first = record_missing(subsets.missing, "\u4E2D", 556);
  EXPECT_EQ(first.font, 0u);
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(record_missing(subsets.missing, "\u6587", 556).code, 1);
  EXPECT_EQ(record_missing(subsets.missing, "\u4E2D", 556).code, 0);  // the same character and advance
  EXPECT_EQ(record_missing(subsets.missing, "\u4E2D", 444).code, 2);  // another advance, another code
  for (int i = 0; i < 253; ++i)
    record_missing(subsets.missing, std::string(1, static_cast<char>('!' + i % 90)) + std::to_string(i), 600);
  const MissingCode next = record_missing(subsets.missing, "\u00E9", 556);
  EXPECT_EQ(next.font, 1u);  // the 257th character starts a second font
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(missing_font_name(next.font), "M2");
  EXPECT_TRUE(subsets.empty());  // no registry font was used
}

TEST(FontSubsets, NamesAndTags) {
  EXPECT_EQ(subset_tag(0), "ADGJMP");
  EXPECT_EQ(subset_tag(1), "HKNQTW");
  EXPECT_EQ(subset_tag(2), "ORUXAD");
  EXPECT_EQ(subset_tag(26), "AEGJMP");
  // No two indexes a document can use share a tag.
  std::set<std::string> tags;
  for (std::size_t index = 0; index < 20000; ++index) tags.insert(subset_tag(index));
  EXPECT_EQ(tags.size(), 20000u);

  const std::string dir = test::make_temp_dir();
  const std::string names[] = {
      "Hiragino Sans GB.ttc", std::string(50, 'L') + ".ttf", "\u65E5\u672C.ttf", ".hidden", "no-extension", "a.b.ttf"};
  std::vector<std::string> paths;
  for (const auto& name : names) {
    test::write_file(dir + "/" + name, "x");
    paths.push_back(dir + "/" + name);
  }
  FontRegistry registry({test::staged_fonts_dir()}, paths);
  EXPECT_EQ(font_postscript_name(registry, 0), "DejaVuSans");
  EXPECT_EQ(font_postscript_name(registry, 3), "DejaVuSansBoldOblique");
  EXPECT_EQ(font_postscript_name(registry, 24), "HiraginoSansGB");
  EXPECT_EQ(font_postscript_name(registry, 25), std::string(40, 'L'));
  EXPECT_EQ(font_postscript_name(registry, 26), "Font26");
  EXPECT_EQ(font_postscript_name(registry, 27), "hidden");
  EXPECT_EQ(font_postscript_name(registry, 28), "noextension");
  EXPECT_EQ(font_postscript_name(registry, 29), "ab");
  EXPECT_EQ(font_postscript_name(registry, 99), "Font99");
  fs::remove_all(dir);
}

std::set<std::string> table_tags(std::string_view font) {
  std::set<std::string> tags;
  const std::size_t count =
      (std::size_t{static_cast<unsigned char>(font[4])} << 8) | static_cast<unsigned char>(font[5]);
  for (std::size_t i = 0; i < count; ++i) tags.insert(std::string(font.substr(12 + 16 * i, 4)));
  return tags;
}

// Lays out runs on one line: every glyph recorded, then drawn at its pen
// position with the code the subset program gives it.
struct Line {
  struct Placed {
    std::size_t font;
    std::uint16_t id;
    float x, y;
  };
  std::vector<Placed> glyphs;
};

Line lay_out(FontRegistry& registry, FontSubsets& subsets, const std::vector<FontRun>& runs, float x, float y,
             float size) {
  Line line;
  for (const auto& r : runs) {
    if (!r.font) continue;
    for (const auto& g : registry.shape_run(*r.font, r.text)) {
      const std::uint16_t id = record_glyph(subsets, *r.font, g);
      line.glyphs.push_back({*r.font, id, x + g.x_offset * size / 1000, y + g.y_offset * size / 1000});
      x += g.x_advance * size / 1000;
    }
  }
  return line;
}

std::string content_of(const Line& line, const PreparedFonts& prepared, float size) {
  std::string out = "BT\n";
  char buffer[160];
  for (const auto& g : line.glyphs) {
    const auto code = prepared.code(g.font, g.id);
    if (!code) continue;
    std::snprintf(buffer, sizeof buffer, "/U%zu %g Tf 1 0 0 1 %.3f %.3f Tm <%04X> Tj\n", g.font,
                  static_cast<double>(size), static_cast<double>(g.x), static_cast<double>(g.y), unsigned{*code});
    out += buffer;
  }
  return out + "ET\n";
}

// One blank 600 x 200 page, loaded into the object model.
pdf::PdfObjects blank_page(const std::string& dir) {
  const std::string path = dir + "/blank.pdf";
  test::write_file(path,
                   test::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 200] >>"}));
  auto doc = pdf::load_pdf_limited(path);
  if (!doc) throw std::runtime_error("blank page");
  return std::move(*doc);
}

void finish_page(pdf::PdfObjects& doc, const std::vector<pdf::EmbeddedFont>& fonts, const std::string& content,
                 const std::string& path) {
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle font_dict = QPDFObjectHandle::newDictionary();
  for (const auto& f : fonts) {
    font_dict.replaceKey("/" + f.resource_name, qpdf.getObject(static_cast<int>(f.font.num), f.font.gen));
  }
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", font_dict);
  QPDFObjectHandle page = qpdf.getAllPages().at(0);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", qpdf.newStream(content));
  ASSERT_TRUE(pdf::write_pdf_objects(doc, path));
}

// Dark pixels per row band of a 72 dpi grey rendering.
std::vector<int> ink_rows(const std::string& pdf, const std::string& dir) {
  run("pdftoppm -r 72 -gray -singlefile '" + pdf + "' '" + dir + "/page'");
  const std::string pgm = test::read_file(dir + "/page.pgm");
  std::size_t at = 0;
  int fields = 0, width = 0, height = 0;
  while (fields < 4 && at < pgm.size()) {
    while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at]))) ++at;
    const std::size_t start = at;
    while (at < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[at]))) ++at;
    const std::string field = pgm.substr(start, at - start);
    if (fields == 1) width = std::stoi(field);
    if (fields == 2) height = std::stoi(field);
    ++fields;
  }
  ++at;
  std::vector<int> rows(static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = at + static_cast<std::size_t>(y * width + x);
      if (i < pgm.size() && static_cast<unsigned char>(pgm[i]) < 128) ++rows[static_cast<std::size_t>(y)];
    }
  }
  return rows;
}

TEST(CompositeFonts, EmbedsMixedTextThatToolsReadBack) {
  FontRegistry& registry = provided();
  const std::size_t carlito = *registry.resolve_font("carlito", false, false, {});
  const std::string latin = "Café déjà vu — Ωμέγα office";
  const std::string hebrew = "שלום";
  FontSubsets subsets;
  const Line first = lay_out(registry, subsets, registry.split_font_runs(latin, carlito, false, false), 20, 140, 24);
  const Line second = lay_out(registry, subsets, registry.split_font_runs(hebrew, carlito, false, false), 20, 60, 24);
  // Chinese is covered by no provided face: its run has no font.
  EXPECT_FALSE(registry.split_font_runs("\u4E2D", carlito, false, false).front().font);

  const PreparedFonts prepared = prepare_embedding(registry, subsets);
  ASSERT_EQ(prepared.fonts.size(), 2u);
  EXPECT_EQ(prepared.fonts[0].resource_name, "U0");
  EXPECT_EQ(prepared.fonts[0].base_font, "ADGJMP+DejaVuSans");
  EXPECT_EQ(prepared.fonts[1].base_font, "GJMPSV+CarlitoRegular");

  // The subset programs hold only outlines and metrics, and glyph k of a
  // program is the registry font's glyph its code says.
  for (const auto& font : prepared.fonts) {
    const auto tags = table_tags(font.program);
    EXPECT_FALSE(tags.contains("cmap"));
    EXPECT_FALSE(tags.contains("OS/2"));
    EXPECT_TRUE(tags.contains("glyf") && tags.contains("hmtx"));
    const auto subset_face = Face::parse(font.program, 0);
    const auto original = registry.cached_face(font.index);
    ASSERT_TRUE(subset_face && original);
    const FontSubset& s = subsets.at(font.index);
    EXPECT_EQ(font.codes.at(0), 0);
    for (std::uint16_t id = 0; id < s.next_id; ++id) {
      EXPECT_EQ(subset_face->advance(font.codes[id]), original->advance(s.new_to_old[id])) << id;
      if (s.widths.contains(id)) {
        EXPECT_EQ(font.widths.at(font.codes[id]), s.widths.at(id));
      }
    }
  }
  // The ligature of "office" is one glyph whose text is "ffi".
  EXPECT_NE(prepared.fonts[1].to_unicode.find("> <006600660069>\n"), std::string::npos);

  const std::string dir = test::make_temp_dir();
  pdf::PdfObjects doc = blank_page(dir);
  const std::uint32_t before = pdf::largest_object_number(doc);
  const auto embedded = pdf::embed_font(prepared, doc);
  ASSERT_EQ(embedded.size(), 2u);
  EXPECT_EQ(embedded[0].resource_name, "U0");
  EXPECT_EQ(embedded[0].font.num, before + 5);
  EXPECT_EQ(embedded[1].font.num, before + 10);
  QPDFObjectHandle type0 = doc.qpdf().getObject(static_cast<int>(before + 5), 0);
  QPDFObjectHandle descendant = type0.getKey("/DescendantFonts").getArrayItem(0);
  EXPECT_EQ(descendant.getKey("/CIDToGIDMap").getName(), "/Identity");
  EXPECT_EQ(descendant.getKey("/W").getArrayItem(1).getArrayNItems(),
            static_cast<int>(prepared.fonts[0].widths.size()));
  EXPECT_EQ(descendant.getKey("/FontDescriptor").getKey("/FontBBox").unparse(),
            "[ -1020.5078 -462.89062 1793.457 1232.4219 ]")
      << "DejaVuSans's head box (-2090 -948 3673 2524) over 2048 units";

  const std::string content = content_of(first, prepared, 24) + content_of(second, prepared, 24);
  const std::string out = dir + "/fonts.pdf";
  finish_page(doc, embedded, content, out);

  EXPECT_NE(run("qpdf --check '" + out + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
  const std::string fonts = run("pdffonts '" + out + "'");
  for (const char* name : {"ADGJMP+DejaVuSans ", "GJMPSV+CarlitoRegular "}) {
    const std::size_t line = fonts.find(name);
    ASSERT_NE(line, std::string::npos) << fonts;
    const std::string row = fonts.substr(line, fonts.find('\n', line) - line);
    EXPECT_NE(row.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << row;
  }
  const std::string text = run("pdftotext -layout '" + out + "' -");
  EXPECT_NE(text.find(latin), std::string::npos) << text;
  EXPECT_NE(text.find(hebrew), std::string::npos) << text;

  const auto rows = ink_rows(out, dir);
  ASSERT_EQ(rows.size(), 200u);
  int latin_ink = 0, hebrew_ink = 0, blank_ink = 0;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    if (y >= 40 && y < 64)
      latin_ink += rows[y];  // baseline 140 from the bottom
    else if (y >= 120 && y < 144)
      hebrew_ink += rows[y];  // baseline 60
    else if (y < 30 || y > 160)
      blank_ink += rows[y];
  }
  EXPECT_GT(latin_ink, 500);
  EXPECT_GT(hebrew_ink, 100);
  EXPECT_EQ(blank_ink, 0);
  fs::remove_all(dir);
}

TEST(CompositeFonts, EmbedsCffOutlinesAsCidFontType0) {
  const std::string otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!fs::exists(otf)) GTEST_SKIP() << "no CFF font on this machine";
  const std::string dir = test::make_temp_dir();
  // Index 0 refused (damaged), index 1 the CFF font: the refusal skips only itself.
  test::write_file(dir + "/damaged.otf", "OTTO damaged");
  FontRegistry registry({}, {dir + "/damaged.otf", otf});
  FontSubsets subsets;
  record_glyph(subsets, 0, glyph(3, "a", 500));
  const Line line = lay_out(registry, subsets, {{1, "Hello CFF"}}, 20, 100, 30);
  const PreparedFonts prepared = prepare_embedding(registry, subsets);
  ASSERT_EQ(prepared.fonts.size(), 1u);
  EXPECT_TRUE(prepared.fonts[0].cff);
  EXPECT_FALSE(prepared.code(0, 1));

  pdf::PdfObjects doc = blank_page(dir);
  const auto embedded = pdf::embed_font(prepared, doc);
  ASSERT_EQ(embedded.size(), 1u);
  EXPECT_EQ(embedded[0].resource_name, "U1");
  QPDFObjectHandle type0 = doc.qpdf().getObject(static_cast<int>(embedded[0].font.num), 0);
  QPDFObjectHandle descendant = type0.getKey("/DescendantFonts").getArrayItem(0);
  EXPECT_EQ(descendant.getKey("/Subtype").getName(), "/CIDFontType0");
  EXPECT_FALSE(descendant.hasKey("/CIDToGIDMap"));
  QPDFObjectHandle program = descendant.getKey("/FontDescriptor").getKey("/FontFile3");
  EXPECT_EQ(program.getDict().getKey("/Subtype").getName(), "/OpenType");
  EXPECT_FALSE(program.getDict().hasKey("/Length1"));

  const std::string out = dir + "/cff.pdf";
  finish_page(doc, embedded, content_of(line, prepared, 30), out);
  EXPECT_NE(run("qpdf --check '" + out + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
  EXPECT_NE(run("pdffonts '" + out + "'").find("CID Type 0C"), std::string::npos);
  EXPECT_NE(run("pdftotext '" + out + "' -").find("Hello CFF"), std::string::npos);
  const auto rows = ink_rows(out, dir);
  int ink = 0;
  for (const int r : rows) ink += r;
  EXPECT_GT(ink, 200);
  fs::remove_all(dir);
}

TEST(CompositeFonts, CidKeyedOutlinesAreNumberedByGlyph) {
  FontRegistry registry({}, {KAVRO_SOURCE_DIR "/tests/fixtures/cid-keyed-sample.otf"});
  FontSubsets subsets;
  const Line line = lay_out(registry, subsets, {{0, "中文 한국어"}}, 20, 100, 30);
  const PreparedFonts prepared = prepare_embedding(registry, subsets);
  ASSERT_EQ(prepared.fonts.size(), 1u);
  const EmbeddableFont& font = prepared.fonts[0];
  EXPECT_TRUE(font.cff);

  // The source keeps Noto Sans CJK's CIDs, far from its glyph numbers; in
  // the subset program every glyph's CID is its glyph number, the code
  // written for it, and the glyph is the one recorded.
  const CffCharset source = read_cff_charset(registry.cached_face(0)->table(table_tag('C', 'F', 'F', ' ')));
  ASSERT_EQ(source.kind, CffKind::cid_keyed);
  const FontSubset& s = subsets.at(0);
  EXPECT_GT(source.cids.at(s.new_to_old.at(1)), 1000);
  const auto program_face = Face::parse(font.program, 0);
  ASSERT_TRUE(program_face);
  const CffCharset program = read_cff_charset(program_face->table(table_tag('C', 'F', 'F', ' ')));
  ASSERT_EQ(program.kind, CffKind::cid_keyed);
  for (std::size_t gid = 0; gid < program.cids.size(); ++gid) EXPECT_EQ(program.cids[gid], gid);
  for (std::uint16_t id = 0; id < s.next_id; ++id) {
    EXPECT_EQ(program_face->advance(font.codes[id]), registry.cached_face(0)->advance(s.new_to_old[id])) << id;
  }

  const std::string dir = test::make_temp_dir();
  pdf::PdfObjects doc = blank_page(dir);
  const auto embedded = pdf::embed_font(prepared, doc);
  const std::string out = dir + "/cid.pdf";
  finish_page(doc, embedded, content_of(line, prepared, 30), out);
  EXPECT_NE(run("pdftotext '" + out + "' -").find("中文 한국어"), std::string::npos);
  const std::string mupdf = run("mutool draw -F txt '" + out + "' 2>&1");
  EXPECT_NE(mupdf.find("中文 한국어"), std::string::npos) << mupdf;
  EXPECT_EQ(mupdf.find("error"), std::string::npos) << mupdf;
  fs::remove_all(dir);
}

// Each charset format renumbered in place; damaged programs are left alone.
TEST(CffCharsets, EveryFormatIsRenumberedInPlace) {
  const std::string font = test::read_file(KAVRO_SOURCE_DIR "/tests/fixtures/cid-keyed-sample.otf");
  const auto face = Face::parse(font, 0);  // a view into `font`
  ASSERT_TRUE(face);
  const std::string cff(face->table(table_tag('C', 'F', 'F', ' ')));
  // The subsetter wrote format 0: glyph 1 is CID 1 (the space), glyph 2 CID 9544.
  const std::size_t charset = cff.find(std::string("\0\0\1\x25\x48", 5));
  ASSERT_NE(charset, std::string::npos);
  struct Case {
    const char* format;
    std::string bytes;  // written at the charset's place
    std::vector<std::uint16_t> cids;
  };
  const Case cases[] = {
      {"0", "", {0, 1, 9544, 9721, 20035, 20856, 40777, 47976, 54191, 58199, 58901, 62354}},
      {"1", std::string("\1\0\x64\4\0\xC8\5", 7), {0, 100, 101, 102, 103, 104, 200, 201, 202, 203, 204, 205}},
      {"2", std::string("\2\x01\0\0\x20", 5), {0, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string program = cff;
    program.replace(charset, c.bytes.size(), c.bytes);
    EXPECT_EQ(read_cff_charset(program).cids, c.cids);
    const std::size_t size = program.size();
    EXPECT_EQ(number_cids_by_glyph(program), CffKind::cid_keyed);
    EXPECT_EQ(program.size(), size);
    std::vector<std::uint16_t> identity(c.cids.size());
    for (std::size_t gid = 0; gid < identity.size(); ++gid) identity[gid] = static_cast<std::uint16_t>(gid);
    EXPECT_EQ(read_cff_charset(program).cids, identity);
  }

  for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{40}, cff.size() / 2}) {
    std::string damaged = cff.substr(0, cut);
    const std::string before = damaged;
    EXPECT_EQ(number_cids_by_glyph(damaged), CffKind::unreadable) << cut;
    EXPECT_EQ(damaged, before);
  }
  std::string flipped = cff;
  for (char& c : flipped) c = static_cast<char>(~c);
  EXPECT_EQ(read_cff_charset(flipped).kind, CffKind::unreadable);
  const std::string otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (fs::exists(otf)) {
    const std::string bytes = test::read_file(otf);
    const auto nimbus = Face::parse(bytes, 0);
    ASSERT_TRUE(nimbus);
    std::string keyed_by_name(nimbus->table(table_tag('C', 'F', 'F', ' ')));
    const std::string before = keyed_by_name;
    EXPECT_EQ(number_cids_by_glyph(keyed_by_name), CffKind::name_keyed);
    EXPECT_EQ(keyed_by_name, before);
  }
}

}  // namespace
}  // namespace kavro::fonts
