#include "pdf/built_pdf.h"

#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/font_embed.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

constexpr const char* kStandardFonts[12] = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};

QPDFObjectHandle name(const std::string& text) { return QPDFObjectHandle::newName("/" + text); }

QPDFObjectHandle stream(QPDF& qpdf, std::string data, bool compress) {
  QPDFObjectHandle object = qpdf.newStream();
  const bool compressed = compress && compress_if_smaller(data);
  object.replaceStreamData(data, compressed ? name("FlateDecode") : QPDFObjectHandle::newNull(),
                           QPDFObjectHandle::newNull());
  return object;
}

// Each standard font is its own object: poppler's font listing stops at
// direct font dictionaries (all of them "object 0") and misses the rest.
QPDFObjectHandle font_dictionary(QPDF& qpdf) {
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  for (int i = 0; i < 12; ++i) {
    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", name("Font"));
    font.replaceKey("/Subtype", name("Type1"));
    font.replaceKey("/BaseFont", name(kStandardFonts[i]));
    font.replaceKey("/Encoding", name("WinAnsiEncoding"));
    fonts.replaceKey("/F" + std::to_string(i + 1), qpdf.makeIndirectObject(font));
  }
  return fonts;
}

QPDFObjectHandle image_stream(QPDF& qpdf, const BuiltImage& image,
                              const std::map<std::uint32_t, QPDFObjectHandle>& made) {
  QPDFObjectHandle object = stream(qpdf, image.data, !image.dct);
  QPDFObjectHandle dict = object.getDict();
  if (image.dct) dict.replaceKey("/Filter", name("DCTDecode"));
  dict.replaceKey("/Type", name("XObject"));
  dict.replaceKey("/Subtype", name("Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
  dict.replaceKey("/ColorSpace", name(image.components == 1   ? "DeviceGray"
                                      : image.components == 4 ? "DeviceCMYK"
                                                              : "DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  if (image.components == 4 && image.inverted_cmyk) {
    dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
  }
  if (image.smask != 0) {
    const auto mask = made.find(image.smask);
    if (mask != made.end()) dict.replaceKey("/SMask", mask->second);
  }
  return object;
}

void build(PdfObjects& doc, const std::vector<BuiltImage>& images, const std::vector<BuiltPage>& pages,
           const fonts::PreparedFonts& prepared, const fonts::MissingGlyphs& missing) {
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle fonts = qpdf.makeIndirectObject(font_dictionary(qpdf));
  for (const EmbeddedFont& font : embed_text_fonts(prepared, missing, doc)) {
    fonts.replaceKey("/" + font.resource_name, qpdf.getObject(static_cast<int>(font.font.num), font.font.gen));
  }
  std::map<std::uint32_t, QPDFObjectHandle> made;
  for (const BuiltImage& image : images) made.emplace(image.id, image_stream(qpdf, image, made));

  QPDFObjectHandle tree = qpdf.getRoot().getKey("/Pages");
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (const BuiltPage& page : pages) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("Page"));
    dict.replaceKey("/Parent", tree);
    dict.replaceKey("/Contents", stream(qpdf, page.content, true));
    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(real_of(page.width));
    box.appendItem(real_of(page.height));
    dict.replaceKey("/MediaBox", box);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    for (const auto& [resource, id] : page.xobjects) {
      const auto image = made.find(id);
      if (image != made.end()) xobjects.replaceKey("/" + resource, image->second);
    }
    resources.replaceKey("/XObject", xobjects);
    dict.replaceKey("/Resources", resources);
    kids.appendItem(qpdf.makeIndirectObject(dict));
  }
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
}

}  // namespace

Status write_built_pdf(const std::vector<BuiltImage>& images, const std::vector<BuiltPage>& pages,
                       const fonts::PreparedFonts& fonts, const fonts::MissingGlyphs& missing,
                       const std::string& path) {
  std::optional<PdfObjects> doc;
  try {
    doc.emplace(empty_pdf_objects());
    build(*doc, images, pages, fonts, missing);
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  } catch (const std::exception& error) {
    return fail(EngineError::internal(error.what()));
  }
  WriteForm form;
  form.prune = true;
  form.setup = [](QPDFWriter& writer) { writer.setMinimumPDFVersion("1.7"); };
  return write_pdf_objects(*doc, path, form);
}

}  // namespace kavro::pdf
