/*
 * Checks how a FontRegistry turns folders and fallback files into numbered entries, and what those
 * entries then answer. The tests fill folders with staged faces or patched copies and construct
 * the registry on them, so the files have to be in place before the constructor runs. Provided
 * faces are numbered in a fixed order with absent ones left out, and the fallback files come after
 * them. An entry whose font cannot be used still keeps its index and style, while its data, parsed
 * face and metrics come back empty.
 */
#include "fonts/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "font_fixtures.h"
#include "fonts/face.h"

namespace kavro::fonts {
namespace {

using test::staged_font;
using test::staged_fonts_dir;
using test::with_u16;

std::vector<std::string> none() { return {}; }

TEST(FontRegistry, FindsTheProvidedFacesThenTheFallbackFiles) {
  const std::string dejavu = staged_fonts_dir() + "/DejaVuSans.ttf";
  // The missing folder, the absent Windows path and the directory /tmp add no entry: 24 provided
  // faces and one fallback file make 25. DejaVuSans.ttf is listed twice, at 0 as a provided face
  // and at 24 as a fallback, since the two lists are not merged.
  FontRegistry registry({staged_fonts_dir(), "/nonexistent"}, {"C:\\Windows\\Fonts\\msyh.ttc", dejavu, "/tmp"});
  ASSERT_EQ(registry.entry_count(), 25u);
  EXPECT_EQ(registry.font_path(0), staged_fonts_dir() + "/DejaVuSans.ttf");
  EXPECT_EQ(registry.font_path(23), staged_fonts_dir() + "/Poppins-BoldItalic.ttf");
  EXPECT_EQ(registry.family_key(12), "carlito");
  EXPECT_EQ(registry.font_style(3), (FontStyle{true, true}));
  EXPECT_EQ(registry.font_path(24), dejavu);
  EXPECT_EQ(registry.family_key(24), "");
  EXPECT_EQ(registry.font_style(24), (FontStyle{false, false}));
  EXPECT_FALSE(registry.face_index(0));
  EXPECT_FALSE(registry.font_path(25));
  EXPECT_FALSE(registry.font_data(25));
  EXPECT_FALSE(registry.font_style(25));
  EXPECT_EQ(registry.font_data(0)->size(), test::read_file(staged_fonts_dir() + "/DejaVuSans.ttf").size());
}

TEST(FontRegistry, RelativeFallbackPathsLiveInTheFontFolders) {
  // A file of that name in the working directory is never taken; one in a
  // font folder is.
  const std::string cwd = test::make_temp_dir();
  const std::string folder = test::make_temp_dir();
  // Backslashes are ordinary characters in a POSIX file name, so this is one relative name and not
  // a path through folders.
  const std::string name = "C:\\Windows\\Fonts\\msyh.ttc";
  const std::string font = test::read_file(staged_fonts_dir() + "/DejaVuSans.ttf");
  test::write_file(cwd + "/" + name, font);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  FontRegistry in_cwd({folder}, {name});
  EXPECT_EQ(in_cwd.entry_count(), 0u);
  test::write_file(folder + "/" + name, font);
  FontRegistry in_folder({folder}, {name});
  // Restored before the assertion below, which leaves the function on failure and would keep the
  // whole process in the temporary folder.
  std::filesystem::current_path(old);
  ASSERT_EQ(in_folder.entry_count(), 1u);
  EXPECT_EQ(in_folder.font_path(0), folder + "/" + name);
}

TEST(FontRegistry, ResolvesFamilyKeys) {
  FontRegistry registry({staged_fonts_dir()}, {staged_fonts_dir() + "/DejaVuSans.ttf"});
  EXPECT_EQ(registry.resolve_font("dejavusans", false, false, {}), 0u);
  EXPECT_EQ(registry.resolve_font("dejavusans", true, false, {}), 1u);
  EXPECT_EQ(registry.resolve_font("poppins", true, true, {}), 23u);
  EXPECT_FALSE(registry.resolve_font("", false, false, {}));  // the fallback files have no family
  // Keys are compared as they stand, so capitals do not match the lower-case key.
  EXPECT_FALSE(registry.resolve_font("DejaVuSans", false, false, {}));
  EXPECT_FALSE(registry.resolve_font("sys:", false, false, {}));
  EXPECT_FALSE(registry.resolve_font("arial", false, false, {}));

  FontRegistry empty(none(), none());
  EXPECT_EQ(empty.entry_count(), 0u);
  EXPECT_FALSE(empty.resolve_font("dejavusans", false, false, {}));
  EXPECT_FALSE(empty.resolve_font("", false, false, {}));
  EXPECT_FALSE(empty.font_data(0));
}

// Gives each test a fresh folder, to be filled through put() before a registry is built on it. The
// names matter: a file becomes a provided face by bearing that face's file name, whatever its
// content.
class UnusableFaces : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::make_temp_dir(); }
  void TearDown() override { [[maybe_unused]] int rc = std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void put(const std::string& name, const std::string& bytes) { test::write_file(dir_ + "/" + name, bytes); }
  std::string dir_;
};

TEST_F(UnusableFaces, KeepTheirIndexButGiveNoData) {
  // Regular present but restricted; bold missing; oblique damaged; the
  // bold oblique too large (a sparse file).
  put("DejaVuSans.ttf", with_u16(with_u16(staged_font("DejaVuSans.ttf"), "OS/2", 0, 4), "OS/2", 8, 0x0002));
  put("DejaVuSans-Oblique.ttf", "not a font");
  test::write_file(dir_ + "/DejaVuSans-BoldOblique.ttf", "");
  // 64 << 20 is 64 MiB, and one byte more makes 67108865. Extending the empty file this way avoids
  // writing that much data.
  ASSERT_EQ(::truncate((dir_ + "/DejaVuSans-BoldOblique.ttf").c_str(), (64 << 20) + 1), 0);
  put("DejaVuSerif.ttf", staged_font("DejaVuSerif.ttf"));

  FontRegistry registry({dir_}, none());
  // The missing bold gets no index, so the entries close up: 0 regular, 1 oblique, 2 bold oblique,
  // 3 serif.
  ASSERT_EQ(registry.entry_count(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(registry.font_data(i)) << i;
    EXPECT_FALSE(registry.cached_face(i)) << i;
    EXPECT_FALSE(registry.line_height_factor(i)) << i;
    EXPECT_FALSE(registry.has_glyph(i, 'a')) << i;
    EXPECT_TRUE(registry.font_style(i)) << i;
  }
  // The outcome is final even when the file is repaired later.
  put("DejaVuSans.ttf", staged_font("DejaVuSans.ttf"));
  EXPECT_FALSE(registry.font_data(0));
  // Bold asked, regular unusable: no answer (the search stops there).
  EXPECT_FALSE(registry.resolve_font("dejavusans", false, false, {}));
  EXPECT_FALSE(registry.resolve_font("dejavusans", true, false, {}));
  // The serif has no bold file here either, but its regular face is usable and stands in.
  EXPECT_EQ(registry.resolve_font("dejavuserif", true, false, {}), 3u);
}

TEST(FontRegistry, EmbeddingPermissions) {
  struct Case {
    std::uint16_t version;
    std::uint16_t fs_type;
    bool embeddable;
  };
  // 0x0002 alone refuses, but a milder bit beside it wins, so 0x0006 and 0x000A pass. 0x0100 does
  // not lift the refusal in 0x0102. 0x0001 refuses in version 0 and is ignored in version 3.
  const Case cases[] = {{2, 0x0000, true}, {2, 0x0002, false}, {2, 0x0006, true}, {2, 0x000A, true},
                        {1, 0x0008, true}, {0, 0x0001, false}, {4, 0x0004, true}, {4, 0x0102, false},
                        {3, 0x0008, true}, {4, 0x0200, true},  {3, 0x0001, true}};
  const std::string base = staged_font("DejaVuSansMono.ttf");
  for (const auto& c : cases) {
    const std::string bytes = with_u16(with_u16(base, "OS/2", 0, c.version), "OS/2", 8, c.fs_type);
    const auto face = Face::parse(bytes, 0);
    ASSERT_TRUE(face);
    EXPECT_EQ(is_embeddable(*face), c.embeddable) << c.version << " " << c.fs_type;
  }
}

TEST_F(UnusableFaces, LineHeightFactorBounds) {
  // Caladea asks for its typographic metrics; without that bit the
  // horizontal header's values count.
  const std::string caladea = staged_font("Caladea-Regular.ttf");
  // Offset 62 of OS/2 is fsSelection. Writing 0x0040 leaves the regular bit set and clears 0x0080,
  // the request for typographic metrics.
  const std::string plain = with_u16(caladea, "OS/2", 62, 0x0040);
  struct Case {
    std::int16_t ascender, descender, gap;
    std::optional<float> factor;
  };
  // The factor is (ascender - descender + gap) / 1000 for this font. 600 + 190 gives 0.79 and is
  // refused, 600 + 200 gives 0.8 and passes; at the top 2.5 passes and 2.51 does not. The gap
  // counts as well: 900 + 250 + 100 gives 1.25.
  const Case cases[] = {{600, -190, 0, std::nullopt},
                        {600, -200, 0, 0.8f},
                        {2000, -500, 0, 2.5f},
                        {2000, -500, 10, std::nullopt},
                        {900, -250, 100, 1.25f}};
  // Listed in the registry's own order, so that case i becomes entry i.
  const char* names[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                         "DejaVuSans-BoldOblique.ttf", "DejaVuSerif.ttf"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string font = with_u16(plain, "hhea", 4, static_cast<std::uint16_t>(cases[i].ascender));
    font = with_u16(font, "hhea", 6, static_cast<std::uint16_t>(cases[i].descender));
    put(names[i], with_u16(font, "hhea", 8, static_cast<std::uint16_t>(cases[i].gap)));
  }
  // The typographic bit stays set in this copy, while the horizontal header gets the ascender and
  // descender of the first refused case. The 1.15 expected below therefore cannot come from the
  // header.
  std::string typo = with_u16(caladea, "hhea", 4, 600);
  typo = with_u16(typo, "hhea", 6, static_cast<std::uint16_t>(-190));
  test::write_file(dir_ + "/typo.ttf", typo);
  // typo.ttf is no provided name and has to enter as a fallback file. The five cases take 0 to 4,
  // the staged DejaVu Sans 5 and typo.ttf 6.
  FontRegistry registry({dir_}, {test::staged_fonts_dir() + "/DejaVuSans.ttf", dir_ + "/typo.ttf"});
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(registry.line_height_factor(i), cases[i].factor) << i;
  EXPECT_EQ(registry.line_height_factor(5), 2384.0f / 2048.0f);
  EXPECT_EQ(registry.line_height_factor(6), 1.15f);  // the typographic 900, -250, 0
  const auto face = registry.cached_face(6);
  ASSERT_TRUE(face);
  EXPECT_EQ(registry.cached_face(6), face);  // parsed once
}

}  // namespace
}  // namespace kavro::fonts
