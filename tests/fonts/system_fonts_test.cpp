/*
 * Covers the way from font files on disk to usable registry entries. A scan walks the given roots
 * and yields one record per face, sorted by family; the family list is then drawn from those
 * records, and the registry resolves "sys:" keys or missing characters against them. The fixture
 * supplies a temporary root and renamed copies of one small family, so the tests control which
 * names exist. The sorting has to come before the family list, because only neighbouring equal
 * names are merged there.
 */
#include "fonts/system_fonts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "font_fixtures.h"
#include "fonts/registry.h"

namespace kavro::fonts {
namespace {

namespace fs = std::filesystem;
using test::renamed;
using test::staged_font;

// Each test scans its own temporary root. put() creates the parent folders and returns the full
// path, and families() runs a new scan on each call, so files added in between are seen.
class SystemFontScan : public ::testing::Test {
 protected:
  void SetUp() override { root_ = test::make_temp_dir(); }
  void TearDown() override { fs::remove_all(root_); }
  std::string put(const std::string& relative, const std::string& bytes) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    test::write_file(path, bytes);
    return path;
  }
  // Caladea under another family name of the same length (7 letters).
  static std::string face_named(const std::string& family, const std::string& file = "Caladea-Regular.ttf") {
    // The new name must be exactly 7 bytes long; renamed() throws otherwise.
    return renamed(staged_font(file), "Caladea", family);
  }
  std::vector<std::string> families() { return system_font_families(scan_system_fonts({root_})); }
  std::string root_;
};

TEST_F(SystemFontScan, TakesFontFilesByExtensionAndDepthOnly) {
  put("a.TTF", face_named("Aaaaaaa"));
  put("b.OtC", face_named("Bbbbbbb"));
  // A bare ".ttf" is a hidden file without an extension, so it is not taken, unlike the mixed-case
  // extensions above.
  put(".ttf", face_named("Ccccccc"));
  put("d.ttf.bak", face_named("Ddddddd"));
  // Four folders below the root is still read; the fifth level in the next line is not.
  put("1/2/3/4/e.otf", face_named("Eeeeeee"));
  put("1/2/3/4/5/f.ttf", face_named("Fffffff"));
  put("g.ttf", "not a font at all");
  put("real/h.ttf", face_named("Hhhhhhh"));
  fs::create_directory_symlink(fs::path(root_) / "real", fs::path(root_) / "linked-dir");
  fs::create_symlink(fs::path(root_) / "real/h.ttf", fs::path(root_) / "linked.ttf");
  // A FIFO and a device named like fonts must neither block nor count.
  ASSERT_EQ(::mkfifo((root_ + "/pipe.ttf").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", fs::path(root_) / "zero.ttf");

  EXPECT_EQ(families(), (std::vector<std::string>{"Aaaaaaa", "Bbbbbbb", "Eeeeeee", "Hhhhhhh"}));
  const auto faces = scan_system_fonts({root_});
  // The family list would hide a face found twice, so the count matters here: four faces mean that
  // neither the linked folder nor the linked file added the Hhhhhhh face again.
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_EQ(faces[3].path, root_ + "/real/h.ttf");
  EXPECT_EQ(faces[3].face_index, 0u);
}

// A name can lose characters and still be listed, or end up empty and take its face out of the
// list. ".Hidden" and the name made of white space go the second way, which leaves three of the
// five files.
TEST_F(SystemFontScan, CleansFamilyNames) {
  put("1.ttf", face_named("Semi;co"));
  put("2.ttf", face_named("Quo\"ted"));
  put("3.ttf", face_named(".Hidden"));
  put("4.ttf", face_named("  \t    "));
  put("5.ttf", face_named(" Spaced"));
  EXPECT_EQ(families(), (std::vector<std::string>{"Quoted", "Semico", "Spaced"}));

  const std::string long_name(81, 'x');
  // The limit is 80 characters: the 81st is cut off.
  EXPECT_EQ(clean_family_name(long_name), std::string(80, 'x'));
  // The control character, angle brackets, braces, backslash and apostrophe are dropped one by
  // one, and the letters around them close up.
  EXPECT_EQ(clean_family_name("A\x01<b>{c}\\d'e"), "Abcde");
  // Trimming also covers Unicode spaces: no-break and ideographic at the front, em space at the
  // end.
  EXPECT_EQ(clean_family_name("\u00A0\u3000N\u2003"), "N");
  EXPECT_EQ(clean_family_name(".x"), "");
}

TEST_F(SystemFontScan, ReadsStylesAndCollections) {
  put("r.ttf", face_named("Family1", "Caladea-Regular.ttf"));
  put("b.ttf", face_named("Family1", "Caladea-Bold.ttf"));
  put("i.ttf", face_named("Family1", "Caladea-Italic.ttf"));
  put("bi.ttf", face_named("Family1", "Caladea-BoldItalic.ttf"));
  put("twenty.ttc", test::collection_of(face_named("Family2"), 20));
  put("zero.ttc", test::collection_of(face_named("Family3"), 0));
  const auto faces = scan_system_fonts({root_});
  // Of the twenty faces the collection announces, the first 16 are taken, and the one announcing
  // none adds nothing: 4 + 16 = 20.
  ASSERT_EQ(faces.size(), 20u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(faces[i].family, "Family1");
  std::set<std::pair<bool, bool>> seen;
  // The four files share a family, so their order depends on the order in which the folder is
  // read. Collecting the style pairs in a set avoids relying on it; four distinct pairs are all
  // the combinations there are.
  for (std::size_t i = 0; i < 4; ++i) seen.insert({faces[i].bold, faces[i].italic});
  EXPECT_EQ(seen.size(), 4u);
  for (std::uint32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(faces[4 + k].family, "Family2");
    EXPECT_EQ(faces[4 + k].face_index, k);
  }
  EXPECT_EQ(system_font_families(faces), (std::vector<std::string>{"Family1", "Family2"}));
}

TEST_F(SystemFontScan, StopsAtTheFileLimit) {
  // The last root is read first: its files are met before the font's.
  put("font/k.ttf", face_named("Limited"));
  fs::create_directories(root_ + "/many");
  // Together with k.ttf these make exactly kMaxScannedFiles. The empty files yield no face but
  // still use up the limit.
  for (std::size_t i = 0; i < kMaxScannedFiles - 1; ++i) {
    test::write_file(root_ + "/many/" + std::to_string(i) + ".ttf", "");
  }
  EXPECT_EQ(scan_system_fonts({root_ + "/font", root_ + "/many"}).size(), 1u);
  test::write_file(root_ + "/many/last.otf", "");
  // One more file uses up the last place before k.ttf is reached, so the only real font is lost.
  EXPECT_TRUE(scan_system_fonts({root_ + "/font", root_ + "/many"}).empty());
}

TEST(SystemFontOrder, SortsByLowerCaseFamilyKeepingScanOrder) {
  std::vector<SystemFontFace> faces = {{"beta", "1", 0, false, false},  {"Alpha", "2", 0, false, false},
                                       {"ALPHA", "3", 0, false, false}, {"alpha", "4", 0, false, false},
                                       {"Alp", "5", 0, false, false},   {"\u00C9cole", "6", 0, false, false},
                                       {"ΣΟΦΊΑ", "7", 0, false, false}, {"Alpha", "8", 0, false, false}};
  sort_system_fonts(faces);
  std::vector<std::string> paths;
  for (const auto& face : faces) paths.push_back(face.path);
  // "Alp" comes before "alpha" as its prefix. Faces 2, 3, 4 and 8 are equal in lower case and keep
  // their input order, and the accented and Greek names follow the ASCII ones.
  EXPECT_EQ(paths, (std::vector<std::string>{"5", "2", "3", "4", "8", "1", "6", "7"}));
  // Equal names are merged only when adjacent and identical in case. The two "Alpha" entries are
  // parted by "ALPHA" and "alpha", so the name appears twice.
  EXPECT_EQ(system_font_families(faces),
            (std::vector<std::string>{"Alp", "Alpha", "ALPHA", "alpha", "Alpha", "beta", "\u00C9cole", "ΣΟΦΊΑ"}));
}

TEST_F(SystemFontScan, RootsFollowTheEnvironment) {
  const char* home = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after the environment
  // is changed.
  const std::string saved_home = home != nullptr ? home : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(system_font_roots(), (std::vector<std::string>{"/usr/share/fonts", "/usr/local/share/fonts"}));
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ + "/.local/share").c_str(), 1);
  const auto roots = system_font_roots();
  // XDG_DATA_HOME names the same folder as the default below HOME, and the root is listed twice:
  // duplicates are not removed at this stage.
  EXPECT_EQ(roots,
            (std::vector<std::string>{"/usr/share/fonts", "/usr/local/share/fonts", root_ + "/.local/share/fonts",
                                      root_ + "/.fonts", root_ + "/.local/share/fonts"}));
  if (home != nullptr) ::setenv("HOME", saved_home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");

  // The same root twice lists each face twice, next to each other.
  put(".local/share/fonts/x.ttf", face_named("Twinned"));
  put(".local/share/fonts/y.ttf", face_named("Zzzzzzz"));
  const auto faces = scan_system_fonts({root_ + "/.local/share/fonts", root_ + "/.local/share/fonts"});
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_EQ(faces[0].family, "Twinned");
  EXPECT_EQ(faces[1].family, "Twinned");
  // Sorting has put the two records of each file side by side, so each name is listed once.
  EXPECT_EQ(system_font_families(faces), (std::vector<std::string>{"Twinned", "Zzzzzzz"}));
}

TEST_F(SystemFontScan, ResolvesSystemFamiliesIntoTheRegistry) {
  put("r.ttf", face_named("Twostyl", "Caladea-Regular.ttf"));
  put("i.ttf", face_named("Twostyl", "Caladea-Italic.ttf"));
  put("pair.ttc", test::collection_of(face_named("Paired1"), 2));
  const auto faces = scan_system_fonts({root_});
  FontRegistry registry({test::staged_fonts_dir()}, {});
  // The 24 provided faces fill 0 to 23; system faces are appended from n on as they are first
  // resolved.
  const std::size_t n = registry.entry_count();
  ASSERT_EQ(n, 24u);

  // The family has no bold face, so the regular one answers. Its entry reports the style of the
  // face found, not the style asked for.
  const auto regular = registry.resolve_font("sys:Twostyl", true, false, faces);
  ASSERT_EQ(regular, n);
  EXPECT_EQ(registry.font_style(n), (FontStyle{false, false}));
  EXPECT_EQ(registry.font_path(n), root_ + "/r.ttf");
  EXPECT_EQ(registry.resolve_font("sys:Twostyl", false, true, faces), n + 1);
  EXPECT_EQ(registry.font_style(n + 1), (FontStyle{false, true}));
  EXPECT_EQ(registry.resolve_font("sys:Twostyl", true, false, faces), n);  // already added
  // Unlike the sorting, the lookup heeds case.
  EXPECT_FALSE(registry.resolve_font("sys:twostyl", false, false, faces));
  EXPECT_FALSE(registry.resolve_font("sys:", false, false, faces));
  EXPECT_TRUE(registry.has_glyph(n, 'a'));
  EXPECT_EQ(registry.shape_run(n, "a").size(), 1u);

  // Two faces of one collection: two fonts with their own face numbers.
  std::vector<SystemFontFace> pair_faces;
  for (const auto& face : faces) {
    if (face.family == "Paired1") pair_faces.push_back(face);
  }
  ASSERT_EQ(pair_faces.size(), 2u);
  // Both faces come from the same font and have the same style, so without this change the second
  // could not be told apart.
  pair_faces[1].bold = true;  // so that the second can be asked for
  EXPECT_EQ(registry.resolve_font("sys:Paired1", false, false, pair_faces), n + 2);
  EXPECT_EQ(registry.resolve_font("sys:Paired1", true, false, pair_faces), n + 3);
  // Both entries share one path; the face number is what tells them apart.
  EXPECT_EQ(registry.face_index(n + 3), 1u);
  EXPECT_TRUE(registry.cached_face(n + 3));
}

TEST_F(SystemFontScan, TextNoEntryCoversTakesAnInstalledFaceThatDoes) {
  put("only.ttf", face_named("Onlyone"));
  const auto faces = scan_system_fonts({root_});
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_TRUE(covers(faces[0], 'a'));
  EXPECT_FALSE(covers(faces[0], 0x4E2D));
  // No provided face, no fallback file: only the installed face covers "a".
  FontRegistry registry(std::vector<std::string>{}, {});
  // Without a system fallback the text is kept in a run that has no font.
  EXPECT_EQ(registry.split_font_runs("a", std::nullopt, false, false), (std::vector<FontRun>{{std::nullopt, "a"}}));
  FontRegistry with_system(std::vector<std::string>{}, {});
  int asked = 0;
  // The explicit return type keeps this a reference to faces; a plain lambda would return a copy
  // of the vector.
  with_system.use_system_fallback([&]() -> const std::vector<SystemFontFace>& {
    ++asked;
    return faces;
  });
  // The first "a" adds the installed face as entry 0, although bold was asked and the face is
  // regular. The Chinese character asks again and finds nothing; the second "a" is covered by
  // entry 0 and does not ask.
  EXPECT_EQ(with_system.split_font_runs("a\u4E2Da", std::nullopt, true, false),
            (std::vector<FontRun>{{0, "a"}, {std::nullopt, "\u4E2D"}, {0, "a"}}));
  EXPECT_EQ(with_system.font_path(0), root_ + "/only.ttf");
  EXPECT_EQ(asked, 2);  // once per character nothing else covers; the choice is then remembered
}

TEST_F(SystemFontScan, AddsAtMostThirtyTwoSystemFonts) {
  std::vector<SystemFontFace> faces;
  const std::string bytes = face_named("Counted");
  for (int i = 0; i < 33; ++i) {
    const std::string family = "F" + std::to_string(i);
    // The 33 files have the same content, whose own family is "Counted". The lookup goes by the
    // family in the record, so each still counts as a separate font.
    faces.push_back({family, put(family + ".ttf", bytes), 0, false, false});
  }
  FontRegistry registry(std::vector<std::string>{}, {});
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(registry.resolve_font("sys:F" + std::to_string(i), false, false, faces), i);
  }
  EXPECT_FALSE(registry.resolve_font("sys:F32", false, false, faces));
  // The limit stops new fonts only: one added earlier is still found at its old index.
  EXPECT_EQ(registry.resolve_font("sys:F7", false, false, faces), 7u);
  EXPECT_TRUE(registry.font_data(31));
}

}  // namespace
}  // namespace kavro::fonts
