#include "pdf/font_embed.h"

#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

QPDFObjectHandle real(float value) { return real_of(value); }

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

  const QPDFObjGen id = type0.getObjGen();
  return EmbeddedFont{font.resource_name,
                      ipc::ObjectRef{static_cast<std::uint32_t>(id.getObj()), static_cast<std::uint16_t>(id.getGen())}};
}

}  // namespace

bool compress_if_smaller(std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  if (size + 19 >= data.size()) return false;
  packed.resize(size);
  data = std::move(packed);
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
