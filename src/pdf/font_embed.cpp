#include "pdf/font_embed.h"

#include <algorithm>
#include <map>
#include <new>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/inflate.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

QPDFObjectHandle real(float value) { return real_of(value); }

ipc::ObjectRef ref_to(const QPDFObjectHandle& object) {
  const QPDFObjGen id = object.getObjGen();
  return {static_cast<std::uint32_t>(id.getObj()), static_cast<std::uint16_t>(id.getGen())};
}

QPDFObjectHandle name(const std::string& text) { return QPDFObjectHandle::newName("/" + text); }

QPDFObjectHandle stream_of(QPDF& qpdf, std::string data) {
  const bool compressed = compress_if_smaller(data);
  QPDFObjectHandle stream = qpdf.newStream();
  if (compressed) {
    stream.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  } else {
    stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  }
  return stream;
}

EmbeddedFont embed_one(const fonts::EmbeddableFont& font, QPDF& qpdf) {
  // A: the font program.
  QPDFObjectHandle program = stream_of(qpdf, font.program);
  if (font.cff) {
    program.getDict().replaceKey("/Subtype", name("OpenType"));
  } else {
    program.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(font.program.size())));
  }

  // B: the descriptor.
  QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
  descriptor.replaceKey("/Type", name("FontDescriptor"));
  descriptor.replaceKey("/FontName", name(font.base_font));
  descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(4));
  QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
  for (const float value : font.bbox) bbox.appendItem(real(value));
  descriptor.replaceKey("/FontBBox", bbox);
  descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
  descriptor.replaceKey("/Ascent", real(font.ascent));
  descriptor.replaceKey("/Descent", real(font.descent));
  descriptor.replaceKey("/CapHeight", real(font.cap_height));
  descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
  descriptor.replaceKey(font.cff ? "/FontFile3" : "/FontFile2", program);
  descriptor = qpdf.makeIndirectObject(descriptor);

  // C: the descendant font.
  QPDFObjectHandle descendant = QPDFObjectHandle::newDictionary();
  descendant.replaceKey("/Type", name("Font"));
  descendant.replaceKey("/Subtype", name(font.cff ? "CIDFontType0" : "CIDFontType2"));
  descendant.replaceKey("/BaseFont", name(font.base_font));
  QPDFObjectHandle system_info = QPDFObjectHandle::newDictionary();
  system_info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
  system_info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
  system_info.replaceKey("/Supplement", QPDFObjectHandle::newInteger(0));
  descendant.replaceKey("/CIDSystemInfo", system_info);
  descendant.replaceKey("/FontDescriptor", descriptor);
  QPDFObjectHandle widths = QPDFObjectHandle::newArray();
  for (const float width : font.widths) widths.appendItem(real(width));
  QPDFObjectHandle w = QPDFObjectHandle::newArray();
  w.appendItem(QPDFObjectHandle::newInteger(0));
  w.appendItem(widths);
  descendant.replaceKey("/W", w);
  descendant.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
  if (!font.cff) descendant.replaceKey("/CIDToGIDMap", name("Identity"));
  descendant = qpdf.makeIndirectObject(descendant);

  // D: the ToUnicode CMap.
  QPDFObjectHandle to_unicode = stream_of(qpdf, font.to_unicode);

  // E: the Type0 font.
  QPDFObjectHandle type0 = QPDFObjectHandle::newDictionary();
  type0.replaceKey("/Type", name("Font"));
  type0.replaceKey("/Subtype", name("Type0"));
  type0.replaceKey("/BaseFont", name(font.base_font));
  type0.replaceKey("/Encoding", name("Identity-H"));
  QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
  descendants.appendItem(descendant);
  type0.replaceKey("/DescendantFonts", descendants);
  type0.replaceKey("/ToUnicode", to_unicode);
  type0 = qpdf.makeIndirectObject(type0);

  return EmbeddedFont{font.resource_name, ref_to(type0)};
}

// The box of a glyph `width` wide: a frame 700 high, inset by a tenth of the
// width, filled even-odd so that its inside stays empty; nothing for white
// space. d1: the glyph takes the colour of the text.
std::string box_procedure(std::uint16_t width, bool blank) {
  const int w = width;
  if (blank) return std::to_string(w) + " 0 0 0 0 0 d1\n";
  const int margin = w / 10;
  const int stroke = std::max(w / 12, 20);
  const int inner = std::max(w - 2 * margin - 2 * stroke, 0);
  return std::to_string(w) + " 0 0 0 " + std::to_string(w) + " 700 d1\n" + std::to_string(margin) + " 0 " +
         std::to_string(w - 2 * margin) + " 700 re " + std::to_string(margin + stroke) + ' ' + std::to_string(stroke) +
         ' ' + std::to_string(inner) + ' ' + std::to_string(700 - 2 * stroke) + " re f*\n";
}

EmbeddedFont embed_boxes(const fonts::MissingGlyphs& missing, std::size_t font, QPDF& qpdf) {
  const std::size_t first = font * fonts::kMissingCodesPerFont;
  const std::size_t last = std::min(missing.glyphs.size(), first + fonts::kMissingCodesPerFont);
  QPDFObjectHandle procedures = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle differences = QPDFObjectHandle::newArray();
  differences.appendItem(QPDFObjectHandle::newInteger(0));
  QPDFObjectHandle widths = QPDFObjectHandle::newArray();
  std::map<std::uint16_t, std::string> texts;
  int widest = 0;
  for (std::size_t n = first; n < last; ++n) {
    const fonts::MissingGlyph& glyph = missing.glyphs[n];
    std::size_t pos = 0;
    const bool blank = base::is_white_space(base::next_utf8(glyph.text, pos));
    const std::string glyph_name = (blank ? "blank" : "box") + std::to_string(glyph.width);
    if (!procedures.hasKey("/" + glyph_name)) {
      procedures.replaceKey("/" + glyph_name, stream_of(qpdf, box_procedure(glyph.width, blank)));
    }
    differences.appendItem(name(glyph_name));
    widths.appendItem(QPDFObjectHandle::newInteger(glyph.width));
    texts.emplace(static_cast<std::uint16_t>(n - first), glyph.text);
    widest = std::max<int>(widest, glyph.width);
  }
  QPDFObjectHandle encoding = QPDFObjectHandle::newDictionary();
  encoding.replaceKey("/Type", name("Encoding"));
  encoding.replaceKey("/Differences", differences);
  QPDFObjectHandle matrix = QPDFObjectHandle::newArray();
  for (const float value : {0.001f, 0.0f, 0.0f, 0.001f, 0.0f, 0.0f}) matrix.appendItem(real(value));
  QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
  for (const int value : {0, 0, widest, 700}) bbox.appendItem(QPDFObjectHandle::newInteger(value));

  QPDFObjectHandle type3 = QPDFObjectHandle::newDictionary();
  type3.replaceKey("/Type", name("Font"));
  type3.replaceKey("/Subtype", name("Type3"));
  type3.replaceKey("/FontBBox", bbox);
  type3.replaceKey("/FontMatrix", matrix);
  type3.replaceKey("/CharProcs", procedures);
  type3.replaceKey("/Encoding", encoding);
  type3.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(0));
  type3.replaceKey("/LastChar", QPDFObjectHandle::newInteger(static_cast<long long>(last - first - 1)));
  type3.replaceKey("/Widths", widths);
  type3.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  type3.replaceKey("/ToUnicode", stream_of(qpdf, fonts::to_unicode_cmap(texts, 1)));
  return EmbeddedFont{fonts::missing_font_name(font), ref_to(qpdf.makeIndirectObject(type3))};
}

}  // namespace

bool compress_if_smaller(std::string& data) {
  auto packed = base::deflate(data, 9);
  if (!packed || packed->size() + 19 >= data.size()) return false;
  data = std::move(*packed);
  return true;
}

std::vector<EmbeddedFont> embed_font(const fonts::PreparedFonts& prepared, PdfObjects& doc) {
  std::vector<EmbeddedFont> embedded;
  for (const auto& font : prepared.fonts) {
    try {
      embedded.push_back(embed_one(font, doc.qpdf()));
    } catch (const std::exception&) {
      // Left out, like a font the subsetter refused; the next one goes on.
    }
  }
  return embedded;
}

}  // namespace kavro::pdf

namespace kavro::pdf {

std::vector<EmbeddedFont> embed_missing_glyphs(const fonts::MissingGlyphs& missing, PdfObjects& doc) {
  std::vector<EmbeddedFont> embedded;
  const std::size_t count = (missing.glyphs.size() + fonts::kMissingCodesPerFont - 1) / fonts::kMissingCodesPerFont;
  for (std::size_t font = 0; font < count; ++font) embedded.push_back(embed_boxes(missing, font, doc.qpdf()));
  return embedded;
}

std::vector<EmbeddedFont> embed_text_fonts(const fonts::PreparedFonts& prepared, const fonts::MissingGlyphs& missing,
                                           PdfObjects& doc) {
  std::vector<EmbeddedFont> embedded = embed_font(prepared, doc);
  for (EmbeddedFont& font : embed_missing_glyphs(missing, doc)) embedded.push_back(std::move(font));
  return embedded;
}

void enter_fonts(PdfObjects& doc, QPDFObjectHandle& fonts, const std::vector<EmbeddedFont>& embedded) {
  for (const EmbeddedFont& font : embedded) {
    fonts.replaceKey("/" + font.resource_name, doc.qpdf().getObject(static_cast<int>(font.font.num), font.font.gen));
  }
}

Status add_page_fonts(PdfObjects& doc, const std::vector<EmbeddedFont>& fonts) {
  if (fonts.empty()) return {};
  auto pages = document_pages(doc);
  if (!pages) return fail(pages.error());
  try {
    for (QPDFObjectHandle& page : *pages) {
      QPDFObjectHandle resources = page.getKey("/Resources");
      if (!resources.isDictionary()) continue;
      QPDFObjectHandle dictionary = resources.getKey("/Font");
      if (!dictionary.isDictionary()) continue;
      enter_fonts(doc, dictionary, fonts);
    }
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  } catch (const std::exception& error) {
    return fail(EngineError::internal(error.what()));
  }
  return {};
}

}  // namespace kavro::pdf
