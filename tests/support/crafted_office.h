// Small office files and texts crafted to cost a reader far more than their
// size: values at the ends of the doubles' range in a chart, one letter
// carrying millions of combining marks, parts of millions of tiny elements,
// merged areas laid over each other.
// Shared by the engine tests and the hostile-input benchmark. Header-only;
// needs libzip.
#pragma once

#include <string>

#include "zip_files.h"

namespace kavro::test {

// A workbook of one sheet, with the parts given added.
inline std::string crafted_workbook(const std::string& dir, const std::string& name, ZipEntries parts) {
  parts.insert(parts.begin(),
               {{"xl/workbook.xml",
                 R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="s"/></sheets></workbook>)"},
                {"xl/_rels/workbook.xml.rels",
                 R"(<Relationships><Relationship Id="s" Target="worksheets/sheet1.xml"/></Relationships>)"}});
  return make_zip(dir, name, parts);
}

// A bar chart of two values, 1e308 and -1e308: a value axis whose range is
// more than the largest double.
inline std::string extreme_chart_workbook(const std::string& dir) {
  const std::string chart =
      R"(<chartSpace xmlns="http://schemas.openxmlformats.org/drawingml/2006/chart"><chart><plotArea><barChart>)"
      R"(<ser><val><numLit><ptCount val="2"/><pt idx="0"><v>1e308</v></pt><pt idx="1"><v>-1e308</v></pt>)"
      R"(</numLit></val></ser></barChart></plotArea></chart></chartSpace>)";
  return crafted_workbook(
      dir, "extreme-chart.xlsx",
      {{"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData/><drawing r:id="d"/></worksheet>)"},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        R"(<Relationships><Relationship Id="d" Target="../drawings/drawing1.xml"/></Relationships>)"},
       {"xl/drawings/drawing1.xml", "<wsDr/>"},
       {"xl/drawings/_rels/drawing1.xml.rels",
        R"(<Relationships><Relationship Id="c" Target="../charts/chart1.xml"/></Relationships>)"},
       {"xl/charts/chart1.xml", chart}});
}

// A sheet of one cell whose shared-strings part is `strings` times `item`
// inside its root.
inline std::string shared_strings_workbook(const std::string& dir, const std::string& name, const std::string& item,
                                           std::size_t strings) {
  std::string part = "<sst>";
  part.reserve(part.size() + item.size() * strings + 6);
  for (std::size_t i = 0; i < strings; ++i) part += item;
  part += "</sst>";
  return crafted_workbook(
      dir, name,
      {{"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                                    R"(</sheetData></worksheet>)"},
       {"xl/sharedStrings.xml", part}});
}

// Just under 50 MiB of empty elements: some 13 million of them.
inline std::string empty_elements_workbook(const std::string& dir) {
  return shared_strings_workbook(dir, "empty-elements.xlsx", "<a/>", ((50u << 20) - 64) / 4);
}

// Two million shared strings of one letter each.
inline std::string many_strings_workbook(const std::string& dir) {
  return shared_strings_workbook(dir, "many-strings.xlsx", "<si><t>x</t></si>", 2'000'000);
}

// One slide of `shapes` rectangles.
inline std::string many_shapes_deck(const std::string& dir, std::size_t shapes) {
  std::string slide = R"(<p:sld xmlns:p="p" xmlns:a="a"><p:cSld><p:spTree>)";
  for (std::size_t i = 0; i < shapes; ++i) {
    slide += R"(<p:sp><p:spPr><a:xfrm><a:off x=")" + std::to_string(i % 800 * 10000) +
             R"(" y="0"/><a:ext cx="9000" cy="9000"/></a:xfrm><a:prstGeom prst="rect"/></p:spPr></p:sp>)";
  }
  slide += "</p:spTree></p:cSld></p:sld>";
  return make_zip(dir, "many-shapes.pptx", {{"ppt/slides/slide1.xml", slide}});
}

// `sheets` sheets whose six rows are merged across the whole width of a
// sheet `merges` times over; the text of their last row lies under the
// merged areas.
inline std::string overlapping_merges_workbook(const std::string& dir, const std::string& name, std::size_t sheets,
                                               std::size_t merges) {
  std::string list;
  std::string rels;
  ZipEntries parts;
  std::string sheet = R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Merged</t></is></c></row>)"
                      R"(<row r="6"><c r="B6" t="inlineStr"><is><t>Covered</t></is></c></row></sheetData>)"
                      "<mergeCells>";
  for (std::size_t i = 0; i < merges; ++i) sheet += R"(<mergeCell ref="A1:XFD6"/>)";
  sheet += "</mergeCells></worksheet>";
  for (std::size_t i = 1; i <= sheets; ++i) {
    const std::string n = std::to_string(i);
    list += R"(<sheet name="S)" + n + R"(" sheetId=")" + n + R"(" r:id="s)" + n + R"("/>)";
    rels += R"(<Relationship Id="s)" + n + R"(" Target="worksheets/sheet)" + n + R"(.xml"/>)";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheet);
  }
  parts.insert(parts.begin(), {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets>)" + list + "</sheets></workbook>"},
                               {"xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>"}});
  return make_zip(dir, name, parts);
}

// A letter followed by `marks` combining acute accents: one grapheme cluster
// of 2 × `marks` + 1 bytes.
inline std::string one_long_cluster(std::size_t marks) {
  std::string text = "a";
  text.reserve(1 + 2 * marks);
  for (std::size_t i = 0; i < marks; ++i) text += "\xCC\x81";
  return text;
}

// The cluster as the one paragraph of a Word document.
inline std::string long_cluster_document(const std::string& dir, std::size_t marks) {
  return make_zip(dir, "long-cluster.docx",
                  {{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>" + one_long_cluster(marks) +
                                             "</w:t></w:r></w:p></w:body></w:document>"}});
}

}  // namespace kavro::test
