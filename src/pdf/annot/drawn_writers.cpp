// The writers of the drawn and placed kinds: pen, signature, note, stamp,
// image, free text, shape and measurement. Each lays its item out, adds its
// appearance form (with the images or fonts it draws with) and then its
// annotation dictionary as new objects.
#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "fonts/registry.h"
#include "pdf/annot/free_text.h"
#include "pdf/annot/ink.h"
#include "pdf/annot/measure.h"
#include "pdf/annot/note_stamp.h"
#include "pdf/annot/picture.h"
#include "pdf/annot/shape.h"
#include "pdf/annot/writers.h"
#include "pdf/font_embed.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

using Handle = QPDFObjectHandle;

Handle name(const std::string& text) { return Handle::newName("/" + text); }

Handle real(float value) { return Handle::newReal(number_text(value)); }

// A form with resources of its own, held uncompressed; returns its reference.
ipc::ObjectRef add_form(PdfObjects& doc, const BoxF& bbox, const Handle& resources, const std::string& content) {
  Handle form = Handle::newStream(&doc.qpdf(), content);
  Handle dict = form.getDict();
  dict.replaceKey("/Type", name("XObject"));
  dict.replaceKey("/Subtype", name("Form"));
  dict.replaceKey("/BBox", real_array(bbox));
  dict.replaceKey("/Resources", resources);
  return *ref_of(form);
}

Handle border(float width) {
  Handle bs = Handle::newDictionary();
  bs.replaceKey("/W", real(width));
  return bs;
}

Handle standard_font(const std::string& base_font) {
  Handle font = Handle::newDictionary();
  font.replaceKey("/Type", name("Font"));
  font.replaceKey("/Subtype", name("Type1"));
  font.replaceKey("/BaseFont", name(base_font));
  font.replaceKey("/Encoding", name("WinAnsiEncoding"));
  return font;
}

// << /category << /resource value >> >>
Handle resources_with(const std::string& category, const std::string& resource, const Handle& value) {
  Handle entries = Handle::newDictionary();
  entries.replaceKey("/" + resource, value);
  Handle resources = Handle::newDictionary();
  resources.replaceKey("/" + category, entries);
  return resources;
}

// An 8-bit image, Flate-compressed where that saves anything.
Handle image_stream(PdfObjects& doc, const Picture& picture, const char* color_space, std::string data,
                    const Handle* mask) {
  const bool compressed = compress_if_smaller(data);
  Handle image = Handle::newStream(&doc.qpdf());
  image.replaceStreamData(data, compressed ? name("FlateDecode") : Handle::newNull(), Handle::newNull());
  Handle dict = image.getDict();
  dict.replaceKey("/Type", name("XObject"));
  dict.replaceKey("/Subtype", name("Image"));
  dict.replaceKey("/Width", Handle::newInteger(picture.width));
  dict.replaceKey("/Height", Handle::newInteger(picture.height));
  dict.replaceKey("/ColorSpace", name(color_space));
  dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
  if (mask != nullptr) dict.replaceKey("/SMask", *mask);
  return image;
}

Handle ink_list(const std::vector<std::vector<float>>& strokes) {
  Handle list = Handle::newArray();
  for (const auto& stroke : strokes) list.appendItem(real_array(stroke));
  return list;
}

}  // namespace

Written write_pen(const WriteContext& context, const ipc::ann::Pen& item) {
  const auto ink = lay_out_pen(item, context.origin.ox, context.origin.top);
  if (!ink) return std::nullopt;
  const ipc::ObjectRef form = make_appearance(context.doc, ink->rect, ink->content, false, ink->opacity);
  Handle dict = annotation_dict(context.doc, "Ink", ink->rect, form);
  dict.replaceKey("/InkList", ink_list(ink->ink_list));
  dict.replaceKey("/C", rgb_array(ink->color));
  dict.replaceKey("/BS", border(ink->width));
  if (ink->opacity < 1) dict.replaceKey("/CA", real(ink->opacity));
  return add_annotation(context.doc, dict);
}

Written write_signature(const WriteContext& context, const ipc::ann::Sg& item) {
  const auto ink = lay_out_signature(item, context.origin.ox, context.origin.top);
  if (!ink) return std::nullopt;
  const ipc::ObjectRef form = make_appearance(context.doc, ink->rect, ink->content, false, 1);
  Handle dict = annotation_dict(context.doc, "Ink", ink->rect, form);
  dict.replaceKey("/InkList", ink_list(ink->ink_list));
  dict.replaceKey("/C", rgb_array(ink->color));
  dict.replaceKey("/BS", border(ink->width));
  return add_annotation(context.doc, dict);
}

Written write_note(const WriteContext& context, const ipc::ann::Nt& item) {
  const auto note = lay_out_note(item, context.origin.ox, context.origin.top);
  if (!note) return std::nullopt;
  const ipc::ObjectRef form = make_appearance(context.doc, note->rect, note->content, false, 1);
  Handle dict = annotation_dict(context.doc, "Text", note->rect, form, 28);
  dict.replaceKey("/Contents", utf16be_text_string(note->text));
  dict.replaceKey("/Name", name("Comment"));
  dict.replaceKey("/C", rgb_array(note->color));
  dict.replaceKey("/Open", Handle::newBool(false));
  return add_annotation(context.doc, dict);
}

Written write_stamp(const WriteContext& context, const ipc::ann::St& item) {
  const auto stamp = lay_out_stamp(item, context.origin.ox, context.origin.top);
  if (!stamp) return std::nullopt;
  Handle fonts = Handle::newDictionary();
  if (stamp->prepared.fonts.empty() && stamp->missing.glyphs.empty()) {
    fonts.replaceKey("/Hb", standard_font("Helvetica-Bold"));
  } else {
    enter_fonts(context.doc, fonts, embed_text_fonts(stamp->prepared, stamp->missing, context.doc));
  }
  Handle resources = Handle::newDictionary();
  resources.replaceKey("/Font", fonts);
  // The stamp's own form: origin at its lower-left corner.
  const ipc::ObjectRef form = add_form(context.doc, {0, 0, stamp->width, stamp->height}, resources, stamp->content);
  Handle dict = annotation_dict(context.doc, "Stamp", stamp->rect, form);
  dict.replaceKey("/Contents", utf16be_text_string(stamp->text));
  return add_annotation(context.doc, dict);
}

Written write_image(const WriteContext& context, const ipc::ann::Im& item) {
  if (!valid_box(item.x, item.y, item.w, item.h)) return std::nullopt;
  const auto found = std::find_if(context.images.begin(), context.images.end(),
                                  [&](const auto& entry) { return entry.first == item.img; });
  if (found == context.images.end()) return fail(ErrorCode::bad_image);
  auto picture = decode_picture(found->second);
  if (!picture) return fail(ErrorCode::bad_image);

  // The mask is written before the image that names it.
  std::optional<Handle> mask;
  if (!picture->alpha.empty()) {
    mask = image_stream(context.doc, *picture, "DeviceGray", std::move(picture->alpha), nullptr);
  }
  const Handle image =
      image_stream(context.doc, *picture, "DeviceRGB", std::move(picture->rgb), mask ? &*mask : nullptr);
  const std::string content = Content().raw("q ").num(item.w).raw("0 0 ").num(item.h).raw("0 0 cm /Im0 Do Q").take();
  const ipc::ObjectRef form =
      add_form(context.doc, {0, 0, item.w, item.h}, resources_with("XObject", "Im0", image), content);
  Handle dict = annotation_dict(context.doc, "Stamp", map_box(context.origin, item.x, item.y, item.w, item.h), form);
  return add_annotation(context.doc, dict);
}

Written write_free_text(const WriteContext& context, const ipc::ann::Tx& item) {
  const auto text = lay_out_free_text(item, context.origin.ox, context.origin.top, fonts::font_registry());
  if (!text) return std::nullopt;
  Handle resources;
  if (!text->standard_font.empty()) {
    resources = resources_with("Font", "F1", standard_font(text->standard_font));
  } else {
    // Each free text embeds its own subsets, made of its own glyphs.
    Handle fonts = Handle::newDictionary();
    enter_fonts(context.doc, fonts, embed_font(text->registry_fonts, context.doc));
    resources = Handle::newDictionary();
    resources.replaceKey("/Font", fonts);
  }
  const ipc::ObjectRef form = add_form(context.doc, text->rect, resources, text->content);
  Handle dict = annotation_dict(context.doc, "FreeText", text->rect, form);
  dict.replaceKey("/Contents", utf16be_text_string(text->text));
  dict.replaceKey("/DA", Handle::newString(text->appearance_string));
  return add_annotation(context.doc, dict);
}

Written write_shape(const WriteContext& context, const ipc::ann::Sh& item) {
  const auto shape = lay_out_shape(item, context.origin.ox, context.origin.top);
  if (!shape) return std::nullopt;
  const ipc::ObjectRef form = make_appearance(context.doc, shape->rect, shape->content, false, shape->opacity);
  Handle dict = annotation_dict(context.doc, shape->subtype, shape->rect, form);
  Handle bs = border(shape->line_width);
  if (!shape->dash.empty()) {
    bs.replaceKey("/S", name("D"));
    bs.replaceKey("/D", real_array(shape->dash));
  }
  if (shape->subtype == "Line") {
    dict.replaceKey("/L", real_array(shape->line));
    Handle ends = Handle::newArray();
    ends.appendItem(name("None"));
    ends.appendItem(name(shape->arrow ? "OpenArrow" : "None"));
    dict.replaceKey("/LE", ends);
    dict.replaceKey("/C", rgb_array(*shape->stroke));
    dict.replaceKey("/BS", bs);
  } else {
    if (shape->subtype == "Polygon") dict.replaceKey("/Vertices", real_array(shape->vertices));
    dict.replaceKey("/BS", bs);
    if (shape->stroke) dict.replaceKey("/C", rgb_array(*shape->stroke));
    if (shape->fill) dict.replaceKey("/IC", rgb_array(*shape->fill));
  }
  if (shape->opacity < 1) dict.replaceKey("/CA", real(shape->opacity));
  return add_annotation(context.doc, dict);
}

Written write_measurement(const WriteContext& context, const ipc::ann::Me& item) {
  const auto measure = lay_out_measure(item, context.origin.ox, context.origin.top);
  if (!measure) return std::nullopt;
  const ipc::ObjectRef form =
      add_form(context.doc, measure->rect, resources_with("Font", "Hv", standard_font("Helvetica")), measure->content);
  Handle dict = annotation_dict(context.doc, measure->subtype, measure->rect, form);
  dict.replaceKey("/C", rgb_array(measure->color));
  dict.replaceKey("/Contents", utf16be_text_string(measure->label));
  dict.replaceKey("/BS", border(1.2F));
  dict.replaceKey(measure->subtype == "Line" ? "/L" : "/Vertices", real_array(measure->points));
  if (!measure->intent.empty()) dict.replaceKey("/IT", name(measure->intent));
  return add_annotation(context.doc, dict);
}

}  // namespace kavro::pdf
