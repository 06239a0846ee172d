// Colours, theme slots, font classes and family handles, and the spreadsheet
// prefix removal: small pure rules shown as tables.
#include <gtest/gtest.h>
#include <zip.h>

#include "convert/common/font_family.h"
#include "convert/flow/paragraph_props.h"
#include "convert/ooxml/package.h"
#include "convert/ooxml/prefix.h"
#include "convert/ooxml/theme.h"
#include "engine_harness.h"

namespace kavro::convert {
namespace {

// Eight digits are read as six with the first pair dropped, so FF4f81bd equals 4F81BD, and letter
// case does not matter. A string of the wrong length gives the default colour, while a bad pair in
// a string of the right length counts as 0 and leaves the others alone: zz8000 keeps its green of
// 128.
TEST(Colors, HexParsing) {
  const Rgb blue_grey{0x4F / 255.0f, 0x81 / 255.0f, 0xBD / 255.0f};
  EXPECT_EQ(parse_rgb_hex("4F81BD"), blue_grey);
  EXPECT_EQ(parse_rgb_hex("FF4f81bd"), blue_grey);
  EXPECT_EQ(parse_rgb_hex("12345"), Rgb{});
  EXPECT_EQ(parse_rgb_hex("zz8000"), (Rgb{0, 128 / 255.0f, 0}));
  // Six characters but seven bytes, as é takes two in UTF-8.
  EXPECT_EQ(parse_rgb_hex("é00000"), Rgb{});
}

TEST(Theme, SlotsAliasesAndFonts) {
  // The accent3 here sits in fmtScheme, outside clrScheme, and so must not become a slot. The dk1
  // colour has to come from lastClr, as sysClr names a system colour in val.
  const std::string theme =
      "<a:theme><a:themeElements><a:clrScheme name='x'>"
      "<a:dk1><a:sysClr val='windowText' lastClr='000000'/></a:dk1>"
      "<a:lt1><a:srgbClr val='FFFFF'/></a:lt1><a:dk2><a:srgbClr val='112233'/></a:dk2>"
      "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:schemeClr val='dk1'/>"
      "<a:srgbClr val='00FF00'/></a:accent2></a:clrScheme>"
      "<a:fmtScheme><a:accent3><a:srgbClr val='FF0000'/></a:accent3></a:fmtScheme>"
      "<a:fontScheme><a:majorFont><a:latin typeface='Cambria'/><a:ea typeface=''/></a:majorFont>"
      "<a:minorFont><a:latin typeface='Calibri'/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";
  const std::string dir = test::make_temp_dir();
  const std::string path = dir + "/t.pptx";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // The 0 after the size leaves the buffer owned by the caller: libzip reads it only in zip_close,
  // so the theme string must live until then.
  zip_file_add(archive, "ppt/theme/theme1.xml", zip_source_buffer(archive, theme.data(), theme.size(), 0), 0);
  ASSERT_EQ(zip_close(archive), 0);
  auto package = open_package(path);
  ASSERT_TRUE(package);
  const ThemeColors colors = read_theme_colors(*package, "ppt/theme/theme1.xml");
  EXPECT_EQ(colors.at("dk1"), Rgb{});
  // tx1, bg1 and tx2 are aliases of dk1, lt1 and dk2, and an alias is absent when its slot is.
  EXPECT_EQ(colors.at("tx1"), Rgb{});
  EXPECT_EQ(colors.count("lt1"), 0u);  // seven digits store nothing
  EXPECT_EQ(colors.count("bg1"), 0u);
  EXPECT_EQ(colors.at("tx2"), parse_rgb_hex("112233"));
  EXPECT_EQ(colors.at("accent1"), parse_rgb_hex("4F81BD"));
  EXPECT_EQ(colors.at("accent2"), parse_rgb_hex("00FF00"));  // schemeClr leaves the slot open
  EXPECT_EQ(colors.count("accent3"), 0u);
  const ThemeFonts fonts = read_theme_fonts(*package, "ppt/theme/theme1.xml");
  EXPECT_EQ(fonts.major_class, FontClass::serif);
  EXPECT_EQ(fonts.minor_class, FontClass::sans);
  // Handles ignore ASCII case, so this spelling finds the family read from the theme.
  EXPECT_EQ(fonts.major_family, intern_font_family("CAMBRIA"));
  EXPECT_NE(fonts.major_family, fonts.minor_family);
  EXPECT_TRUE(read_theme_colors(*package, "missing.xml").empty());
}

TEST(FontFamilies, ClassesAndHandles) {
  // DejaVu Sans Mono holds words of two classes, and monospace wins.
  const std::pair<const char*, FontClass> classes[] = {{"Consolas", FontClass::monospace},
                                                       {"Georgia", FontClass::serif},
                                                       {"Arial", FontClass::sans},
                                                       {"Book Antiqua", FontClass::serif},
                                                       {"Segoe UI", FontClass::sans},
                                                       {"Cambria Math", FontClass::serif},
                                                       {"DejaVu Sans Mono", FontClass::monospace},
                                                       {"Liberation Sans", FontClass::sans},
                                                       {"DejaVu Serif", FontClass::serif},
                                                       {"ÉLÉGANT SERIF", FontClass::serif}};
  for (const auto& [name, expected] : classes) EXPECT_EQ(font_name_class(name), expected) << name;

  const FontFamilyId calibri = intern_font_family("Calibri");
  // 0 is the handle of no family; blank names and names over 80 bytes get it too.
  EXPECT_NE(calibri, 0);
  EXPECT_EQ(intern_font_family("  CALIBRI \t"), calibri);
  EXPECT_EQ(font_family_name(calibri), "Calibri");
  // Case is folded for ASCII letters only, so these two stay separate families.
  EXPECT_NE(intern_font_family("É-face"), intern_font_family("é-face"));
  EXPECT_EQ(intern_font_family(""), 0);
  EXPECT_EQ(intern_font_family("   "), 0);
  EXPECT_EQ(intern_font_family(std::string(81, 'x')), 0);
  EXPECT_NE(intern_font_family(std::string(80, 'x')), 0);
  EXPECT_EQ(font_family_name(0), "");
}

TEST(ParagraphProps, ElementsAsWordWritesThem) {
  ParagraphProps props;
  // Values are twentieths of a point: 720 / 20 = 36. w:left wins over w:start, and w:hanging wins
  // over w:firstLine and counts as negative: -360 / 20 = -18.
  read_paragraph_properties("w:ind", "w:left=\"720\" w:start=\"100\" w:hanging=\"360\" w:firstLine=\"720\"", props, "");
  EXPECT_EQ(props.indent_left.value_or(-1), 36);
  EXPECT_EQ(props.first_line.value_or(0), -18);
  // 40000 / 20 = 2000 points, held to 1500 on either side of zero.
  read_paragraph_properties("w:ind", "w:left=\"40000\" w:firstLine=\"-40000\"", props, "");
  EXPECT_EQ(props.indent_left.value_or(-1), 1500);
  EXPECT_EQ(props.first_line.value_or(0), -1500);
  // Without a lineRule the value is in 240ths of a line: 360 / 240 = 1.5.
  read_paragraph_properties("w:spacing", "w:line=\"360\"", props, "");
  EXPECT_EQ(props.line_rule.value_or(9), 0u);
  EXPECT_FLOAT_EQ(props.line_value, 1.5f);
  EXPECT_EQ(props.before_autospacing, 2);
  // An exact height of zero becomes 1, so lines never collapse onto each other.
  read_paragraph_properties("w:spacing", "w:line=\"0\" w:lineRule=\"exact\"", props, "");
  EXPECT_EQ(props.line_value, 1);
  read_paragraph_properties("w:shd", "w:fill=\"FFFFFF\"", props, "");
  EXPECT_EQ(props.shading_state, 0u);
  read_paragraph_properties("w:keepNext", "", props, "");
  EXPECT_EQ(props.keep_with_next, 1);
  // The last argument is the parent element. Both calls fill the same numbering, and level 12 is
  // held to 8, the last of Word's nine levels.
  read_paragraph_properties("w:ilvl", "w:val=\"12\"", props, "w:numPr");
  read_paragraph_properties("w:numId", "w:val=\"3\"", props, "w:numPr");
  ASSERT_TRUE(props.numbering);
  EXPECT_EQ(props.numbering->ilvl, 8u);
  EXPECT_EQ(props.numbering->num_id, "3");
  // Repeated stops at one position are not merged, so the 65th meets the cap of 64.
  for (int i = 0; i < 65; ++i) read_paragraph_properties("w:tab", "w:val=\"left\" w:pos=\"720\"", props, "w:tabs");
  EXPECT_EQ(props.tab_stops.size(), 64u);

  // A size without a w:val draws no border. Sizes are eighths of a point: 4 / 8 = 0.5, while 200 /
  // 8 = 25 is held to 12.
  EXPECT_EQ(read_border("w:sz=\"4\"").state, 0u);
  EXPECT_EQ(read_border("w:val=\"single\" w:sz=\"4\"").width, 0.5f);
  EXPECT_EQ(read_border("w:val=\"single\" w:sz=\"200\"").width, 12);
  EXPECT_EQ(read_border("w:val=\"double\" w:sz=\"4\"").width, 1.25f);
}

TEST(RootPrefix, RemovedOnlyForKnownRoots) {
  EXPECT_EQ(strip_root_prefix("<?xml?><x:worksheet xmlns:x=\"u\"><x:c r=\"A1\"/></x:worksheet>"),
            "<?xml?><worksheet xmlns:x=\"u\"><c r=\"A1\"/></worksheet>");
  // Only the root's own prefix is removed; mc:y belongs to another namespace and keeps its prefix.
  EXPECT_EQ(strip_root_prefix("<x:worksheet><mc:y/><x:c/></x:worksheet>"), "<worksheet><mc:y/><c/></worksheet>");
  const std::string drawing = "<xdr:wsDr><xdr:a/></xdr:wsDr>";
  EXPECT_EQ(strip_root_prefix(drawing), drawing);
  const std::string hyphen = "<x-1:worksheet/>";
  EXPECT_EQ(strip_root_prefix(hyphen), hyphen);
  // The root starts 2107 bytes in, too far for the search, so the text comes back unchanged.
  const std::string late = "<!--" + std::string(2100, ' ') + "--><x:worksheet/>";
  EXPECT_EQ(strip_root_prefix(late), late);
}

}  // namespace
}  // namespace kavro::convert
