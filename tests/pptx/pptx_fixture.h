// A small presentation touching each feature the converter draws: a master
// with a background, a logo shape and text styles; a layout placeholder; a
// slide with an inheriting title, a preset shape, a picture and a styled
// table; a hidden slide; a slide with its own background, a connector and a chart.
#pragma once

#include <string>

#include "package_writer.h"

namespace kavro::test {

// Starts with a space because it is appended straight after a tag name such as p:sld. As it is a
// plain pointer, the literal before it has to be made a std::string for + to join them.
inline constexpr const char* kNamespaces =
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

// Wraps the joined results of rel() into one relationships part. Ids need to be unique only within
// one body, so rId1 and rId2 come back with other targets in other parts.
inline std::string rels(const std::string& body) {
  return R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         body + "</Relationships>";
}

// Each entry has the same Type, so only the Id and the Target tell a layout from a picture or a
// chart. A target is relative to the folder of the part that owns the relationships:
// ../media/image1.png seen from ppt/slides is ppt/media/image1.png.
inline std::string rel(const std::string& id, const std::string& target) {
  return R"(<Relationship Id=")" + id + R"(" Type="x" Target=")" + target + R"("/>)";
}

// EMU of an inch: 72 points.
inline std::string xfrm(long x, long y, long w, long h) {
  // Takes whole inches: xfrm(9, 4, 2, 2) writes x as 8229600, which is 648 points. Boxes that need
  // fractions of an inch, such as the table's height, are written out in EMU by hand.
  return R"(<a:xfrm><a:off x=")" + std::to_string(x * 914400) + R"(" y=")" + std::to_string(y * 914400) +
         R"("/><a:ext cx=")" + std::to_string(w * 914400) + R"(" cy=")" + std::to_string(h * 914400) +
         R"("/></a:xfrm>)";
}

// nv_pr holds the placeholder tag, or nothing for a free shape; sp_pr holds the box and its fill.
// An empty sp_pr leaves the shape without a position, so it has to inherit one from the layout or
// the master. The strings go in unescaped and must already be valid XML.
inline std::string text_shape(const std::string& nv_pr, const std::string& sp_pr, const std::string& paragraphs) {
  return R"(<p:sp><p:nvSpPr><p:cNvPr id="9" name="s"/><p:cNvSpPr/><p:nvPr>)" + nv_pr + "</p:nvPr></p:nvSpPr><p:spPr>" +
         sp_pr + "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs + "</p:txBody></p:sp>";
}

// run_props lands inside the run's opening tag, so it has to begin with a space and consist of
// attributes.
inline std::string paragraph(const std::string& text, const std::string& run_props = "") {
  return "<a:p><a:r><a:rPr lang=\"en-US\"" + run_props + "/><a:t>" + text + "</a:t></a:r></a:p>";
}

inline std::string tiny_png() {
  static const unsigned char kBytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00,
      0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x68, 0xf8, 0x8f, 0x40, 0xc4, 0x71, 0x00, 0x5e, 0xc2,
      0x17, 0xf1, 0x54, 0x75, 0x14, 0x84, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The length is passed because the bytes include zeros, which would cut short a string built
  // from the pointer alone.
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

// Builds the package as a map from part path to content and returns it by value, so each test can
// erase, replace or extend parts of its own copy. Many numbers expected by the tests follow from
// the sizes and colours written here, so a change here has to be carried over there.
inline PackageParts sample_presentation() {
  PackageParts parts;
  // The slide list sets the order of the deck through relationship ids, not file names. Font sizes
  // are in hundredths of a point, so sz 1800 is 18 points.
  parts["ppt/presentation.xml"] =
      std::string("<p:presentation") + kNamespaces +
      R"(><p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/><p:sldId id="258" r:id="rId4"/>)"
      R"(</p:sldIdLst><p:sldSz cx="12192000" cy="6858000"/><p:defaultTextStyle><a:lvl1pPr><a:defRPr sz="1800">)"
      R"(<a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:defRPr></a:lvl1pPr></p:defaultTextStyle></p:presentation>)";
  // rId1 is the master, which leaves rId2 to rId4 for the three slides listed above.
  parts["ppt/_rels/presentation.xml.rels"] =
      rels(rel("rId1", "slideMasters/slideMaster1.xml") + rel("rId2", "slides/slide1.xml") +
           rel("rId3", "slides/slide2.xml") + rel("rId4", "slides/slide3.xml"));
  // The title, the table and the connector get their colours from accent1 and accent2, and the
  // tests compare the results with these hex values.
  parts["ppt/theme/theme1.xml"] =
      std::string("<a:theme") + kNamespaces +
      R"(><a:themeElements><a:clrScheme name="t"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>)"
      R"(<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="4472C4"/></a:accent1>)"
      R"(<a:accent2><a:srgbClr val="ED7D31"/></a:accent2></a:clrScheme><a:fontScheme name="f"><a:majorFont><a:latin typeface="Georgia"/>)"
      R"(</a:majorFont><a:minorFont><a:latin typeface="Arial"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>)";
  // The title box here is 1 inch down and 11 inches wide, unlike the layout's, so a test can tell
  // which one the slide took. The 44 points are likewise overruled by the layout's 36, while the
  // title's centring and accent1 are set only here. The body margin of 342900 EMU is 27 points,
  // and the equal negative indent hangs the bullet to the left of the text.
  parts["ppt/slideMasters/slideMaster1.xml"] =
      std::string("<p:sldMaster") + kNamespaces +
      R"(><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFF2CC"/></a:solidFill></p:bgPr></p:bg><p:spTree>)" +
      text_shape(R"(<p:ph type="title"/>)", xfrm(1, 1, 11, 1), "") +
      text_shape(R"(<p:ph type="body" idx="1"/>)", xfrm(1, 2, 11, 4), "") +
      // The logo: no placeholder, so every slide showing master shapes draws it.
      text_shape("",
                 xfrm(12, 0, 1, 1) + R"(<a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="C00000"/></a:solidFill>)",
                 "") +
      R"(</p:spTree></p:cSld><p:txStyles><p:titleStyle><a:lvl1pPr algn="ctr"><a:defRPr sz="4400"><a:solidFill>)"
      R"(<a:schemeClr val="accent1"/></a:solidFill></a:defRPr></a:lvl1pPr></p:titleStyle><p:bodyStyle>)"
      R"(<a:lvl1pPr marL="342900" indent="-342900"><a:buChar char="&#8226;"/><a:defRPr sz="2000"/></a:lvl1pPr>)"
      R"(</p:bodyStyle></p:txStyles></p:sldMaster>)";
  parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] =
      rels(rel("rId1", "../slideLayouts/slideLayout1.xml") + rel("rId2", "../theme/theme1.xml"));
  // Has a title but no body placeholder, so a slide's body has to fall through to the master. The
  // prompt text is there so that tests can check that it reaches no page.
  parts["ppt/slideLayouts/slideLayout1.xml"] =
      std::string("<p:sldLayout") + kNamespaces + "><p:cSld><p:spTree>" +
      R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr>)" +
      xfrm(1, 0, 8, 1) +
      R"(</p:spPr><p:txBody><a:bodyPr anchor="ctr"/><a:lstStyle><a:lvl1pPr><a:defRPr sz="3600"/></a:lvl1pPr></a:lstStyle>)"
      R"(<a:p><a:r><a:t>Layout prompt</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sldLayout>)";
  parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] = rels(rel("rId1", "../slideMasters/slideMaster1.xml"));
  parts["ppt/media/image1.png"] = tiny_png();

  // Two columns of 1828800 EMU make the frame's width of 3657600, and two rows of 370840 its
  // height of 741680. Only the last cell has a fill of its own; the colours of the others have to
  // come from the style id together with the theme.
  const std::string table =
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="5" name="tbl"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>)"
      R"(<p:xfrm><a:off x="914400" y="4572000"/><a:ext cx="3657600" cy="741680"/></p:xfrm><a:graphic><a:graphicData uri="t">)"
      R"(<a:tbl><a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>)"
      R"(<a:tblGrid><a:gridCol w="1828800"/><a:gridCol w="1828800"/></a:tblGrid>)"
      R"(<a:tr h="370840"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>Region</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>)"
      R"(<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>Sales</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr>)"
      R"(<a:tr h="370840"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>North</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>)"
      R"(<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>42</a:t></a:r></a:p></a:txBody><a:tcPr anchor="ctr"><a:solidFill>)"
      R"(<a:srgbClr val="FFFF00"/></a:solidFill></a:tcPr></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>)";
  // rId2 is looked up in the relationships of the slide that holds the picture. The box spans 9 to
  // 11 inches across and 4 to 6 down, so its centre is at (10 in, 5 in).
  const std::string picture =
      R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="pic"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId2"/>)"
      R"(</p:blipFill><p:spPr>)" +
      xfrm(9, 4, 2, 2) + R"(<a:prstGeom prst="rect"/></p:spPr></p:pic>)";
  // The title passes an empty sp_pr and so takes its box from the layout. The ellipse covers 6 to
  // 8 inches across and 2 to 3 down, clear of the other shapes, so the colour at its centre can be
  // sampled.
  parts["ppt/slides/slide1.xml"] =
      std::string("<p:sld") + kNamespaces + "><p:cSld><p:spTree>" +
      text_shape(R"(<p:ph type="title"/>)", "", paragraph("Quarterly Review")) +
      text_shape(
          "", xfrm(6, 2, 2, 1) + R"(<a:prstGeom prst="ellipse"/><a:solidFill><a:srgbClr val="00B050"/></a:solidFill>)",
          "") +
      picture + table + "</p:spTree></p:cSld></p:sld>";
  parts["ppt/slides/_rels/slide1.xml.rels"] =
      rels(rel("rId1", "../slideLayouts/slideLayout1.xml") + rel("rId2", "../media/image1.png"));
  // The show attribute hides the slide. Its text must stay out of the output, yet it still takes
  // number 2 in the deck.
  parts["ppt/slides/slide2.xml"] = std::string("<p:sld") + kNamespaces + R"( show="0"><p:cSld><p:spTree>)" +
                                   text_shape("", xfrm(1, 1, 4, 1), paragraph("Hidden slide")) +
                                   "</p:spTree></p:cSld></p:sld>";
  parts["ppt/slides/_rels/slide2.xml.rels"] = rels(rel("rId1", "../slideLayouts/slideLayout1.xml"));
  // The placeholder gives an idx and no type, so idx 1 is what links it to the master's body. The
  // connector is 6 inches wide and 0 high; its colour comes from lnRef, and a fillRef of 0 means
  // no fill.
  parts["ppt/slides/slide3.xml"] =
      std::string("<p:sld") + kNamespaces +
      R"(><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="DDEBF7"/></a:solidFill></p:bgPr></p:bg><p:spTree>)" +
      text_shape(R"(<p:ph idx="1"/>)", "", paragraph("First point") + paragraph("Second point")) +
      R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="3" name="c"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>)" +
      xfrm(1, 6, 6, 0) +
      R"(<a:prstGeom prst="line"/></p:spPr><p:style><a:lnRef idx="1"><a:schemeClr val="accent2"/></a:lnRef>)"
      R"(<a:fillRef idx="0"><a:schemeClr val="accent1"/></a:fillRef></p:style></p:cxnSp>)"
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="6" name="chart"/></p:nvGraphicFramePr>)"
      R"(<p:xfrm><a:off x="6400800" y="914400"/><a:ext cx="4572000" cy="3657600"/></p:xfrm><a:graphic>)"
      R"(<a:graphicData><c:chart xmlns:c="c" r:id="rId2"/></a:graphicData></a:graphic></p:graphicFrame>)"
      R"(</p:spTree></p:cSld></p:sld>)";
  // Binds the prefixes c and a to short names instead of the schema URIs, so reading the chart
  // cannot depend on those URIs. The numbers are the cached values of one series: 3 for 2023 and 5
  // for 2024.
  parts["ppt/charts/chart1.xml"] =
      R"(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Revenue by year</a:t>)"
      R"(</a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:barDir val="col"/><c:ser><c:tx><c:strRef>)"
      R"(<c:strCache><c:pt idx="0"><c:v>Sales</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:strCache>)"
      R"(<c:pt idx="0"><c:v>2023</c:v></c:pt><c:pt idx="1"><c:v>2024</c:v></c:pt></c:strCache></c:strRef></c:cat>)"
      R"(<c:val><c:numRef><c:numCache><c:pt idx="0"><c:v>3</c:v></c:pt><c:pt idx="1"><c:v>5</c:v></c:pt></c:numCache>)"
      R"(</c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>)";
  parts["ppt/slides/_rels/slide3.xml.rels"] =
      rels(rel("rId1", "../slideLayouts/slideLayout1.xml") + rel("rId2", "../charts/chart1.xml"));
  return parts;
}

}  // namespace kavro::test
