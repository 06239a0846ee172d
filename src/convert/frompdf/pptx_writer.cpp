// The PowerPoint writer: one slide per page, the page's picture without its
// text stretched over the slide, and every text block laid over it as an
// editable text box.
#include <cmath>
#include <limits>

#include "convert/frompdf/analysis.h"
#include "convert/frompdf/docx_markup.h"
#include "convert/frompdf/package.h"
#include "convert/frompdf/writers.h"

namespace kavro::convert::frompdf {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

constexpr std::size_t kMaxSlides = 500;
constexpr const char* kLabelSlides = "diapositives";
constexpr float kMaxSlideSide = 4000;

std::string ns_attrs() {
  return "xmlns:a=\"" + std::string(kNsDrawing) + "\" xmlns:r=\"" + std::string(kNsRelationships) + "\" xmlns:p=\"" +
         std::string(kNsSlides) + "\"";
}

constexpr std::string_view kEmptyTree =
    R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>)";

std::string scaled(float points, float scale) { return std::to_string(emu(points * scale)); }

std::string slide_run(const ipc::Span& run, float scale) {
  const std::int32_t sz = std::clamp(nearest_i32(static_cast<double>(scale * run.size * 100.0f)), 100, 400000);
  std::string out = "<a:r><a:rPr lang=\"fr-FR\" sz=\"" + std::to_string(sz) + "\" b=\"" + (run.bold ? "1" : "0") +
                    "\" i=\"" + (run.italic ? "1" : "0") + "\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" +
                    hex_colour(run.color & 0xFFFFFF) + "\"/></a:solidFill>";
  if (!run.family.empty()) out += "<a:latin typeface=\"" + xml_escape_text(run.family) + "\"/>";
  out += "</a:rPr><a:t>" + xml_escape_text(run.text) + "</a:t></a:r>";
  return out;
}

std::string slide_text_box(std::size_t index, const ipc::Block& block, float scale) {
  const std::string id = std::to_string(index + 3);
  std::string out =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"Texte " + id +
      "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + scaled(block.x, scale) +
      "\" y=\"" + scaled(block.y, scale) + "\"/><a:ext cx=\"" + scaled(block.w * 1.04f + 2, scale) + "\" cy=\"" +
      scaled(std::max(block.h, block.size), scale) +
      "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr "
      "wrap=\"none\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p>";
  // A right-to-left line reads from the box's right edge, where it was drawn.
  if (reads_right_to_left(block)) out += "<a:pPr algn=\"r\" rtl=\"1\"/>";
  for (const ipc::Span& run : block_runs(block)) out += slide_run(run, scale);
  out += "</a:p></p:txBody></p:sp>";
  return out;
}

std::string theme_xml() {
  std::string out(kXmlDeclaration);
  out += "<a:theme xmlns:a=\"" + std::string(kNsDrawing) +
         "\" name=\"PDF\"><a:themeElements><a:clrScheme name=\"C\"><a:dk1><a:sysClr val=\"windowText\" "
         "lastClr=\"000000\"/></a:dk1><a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr "
         "val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>";
  for (int n = 1; n <= 6; ++n) {
    const std::string tag = "a:accent" + std::to_string(n);
    append_all(out, {"<", tag, "><a:srgbClr val=\"4F81BD\"/></", tag, ">"});
  }
  out +=
      "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
      "</a:clrScheme><a:fontScheme name=\"F\">";
  const std::string faces = R"(<a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/>)";
  out += "<a:majorFont>" + faces + "</a:majorFont><a:minorFont>" + faces + "</a:minorFont></a:fontScheme>";
  const std::string fill = R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)";
  out += "<a:fmtScheme name=\"M\"><a:fillStyleLst>" + fill + fill + fill + "</a:fillStyleLst><a:lnStyleLst>";
  for (int i = 0; i < 3; ++i) out += "<a:ln w=\"9525\">" + fill + "</a:ln>";
  out += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i) out += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  out += "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  return out;
}

}  // namespace

pdf::Status pdf_to_pptx(const std::vector<pdf::ConvPage>& pages, const std::string& dest) {
  if (pages.empty() || pages.size() > kMaxSlides) return pdf::fail(EngineError::too_large(kLabelSlides));
  const pdf::ConvPage& first = pages.front();
  const float scale = std::min(kMaxSlideSide / std::max({first.width, first.height, 1.0f}), 1.0f);
  const std::string cx = scaled(first.width, scale), cy = scaled(first.height, scale);
  std::vector<std::pair<std::string, std::string>> overrides{
      {"ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
      {"ppt/slideMasters/slideMaster1.xml",
       "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
      {"ppt/slideLayouts/slideLayout1.xml",
       "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"},
      {"ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"}};
  std::vector<Relationship> presentation_rels{{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"},
                                              {"rId2", "theme", "theme/theme1.xml"}};
  std::string slide_ids;
  std::vector<PackagePart> slides;
  for (std::size_t k = 1; k <= pages.size(); ++k) {
    const pdf::ConvPage& page = pages[k - 1];
    if (!page.background) return pdf::fail(ErrorCode::corrupted);
    const std::string id = std::to_string(k);
    overrides.emplace_back("ppt/slides/slide" + id + ".xml",
                           "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
    presentation_rels.push_back({"rId" + std::to_string(k + 2), "slide", "slides/slide" + id + ".xml"});
    slide_ids += "<p:sldId id=\"" + std::to_string(k + 255) + "\" r:id=\"rId" + std::to_string(k + 2) + "\"/>";
    std::string slide(kXmlDeclaration);
    slide += "<p:sld " + ns_attrs() +
             "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></"
             "p:nvGrpSpPr><p:grpSpPr/>";
    append_all(slide,
               {"<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Fond ", id,
                "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch>",
                "<a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"", cx,
                "\" cy=\"", cy, "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>"});
    for (std::size_t i = 0; i < page.blocks.size(); ++i) slide += slide_text_box(i, page.blocks[i], scale);
    slide += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
    slides.push_back({"ppt/slides/slide" + id + ".xml", std::move(slide)});
    slides.push_back({"ppt/slides/_rels/slide" + id + ".xml.rels",
                      relationships_xml({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                         {"rId2", "image", "../media/image" + id + ".jpg"}})});
    slides.push_back({"ppt/media/image" + id + ".jpg", *page.background});
  }
  std::string presentation(kXmlDeclaration);
  presentation += "<p:presentation " + ns_attrs() +
                  "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>" +
                  slide_ids + "</p:sldIdLst><p:sldSz cx=\"" + cx + "\" cy=\"" + cy +
                  "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";
  std::string master(kXmlDeclaration);
  master += "<p:sldMaster " + ns_attrs() + ">" + std::string(kEmptyTree) +
            "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
            "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
            "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
            "r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>";
  std::string layout(kXmlDeclaration);
  layout += "<p:sldLayout " + ns_attrs() + " type=\"blank\">" + std::string(kEmptyTree) +
            "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
  std::vector<PackagePart> parts;
  parts.push_back({"[Content_Types].xml", content_types_xml(overrides)});
  parts.push_back({"_rels/.rels", root_relationships_xml("ppt/presentation.xml")});
  parts.push_back({"ppt/presentation.xml", std::move(presentation)});
  parts.push_back({"ppt/_rels/presentation.xml.rels", relationships_xml(presentation_rels)});
  parts.push_back({"ppt/slideMasters/slideMaster1.xml", std::move(master)});
  parts.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                   relationships_xml({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                      {"rId2", "theme", "../theme/theme1.xml"}})});
  parts.push_back({"ppt/slideLayouts/slideLayout1.xml", std::move(layout)});
  parts.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                   relationships_xml({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})});
  parts.push_back({"ppt/theme/theme1.xml", theme_xml()});
  for (auto& part : slides) parts.push_back(std::move(part));
  return write_zip_package(dest, std::move(parts));
}

}  // namespace kavro::convert::frompdf
