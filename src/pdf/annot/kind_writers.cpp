/*
 * Turns annotation items into PDF objects, one write function per kind. Each checks its item or
 * has it laid out first, and returns without adding objects if there is nothing to draw; otherwise
 * it wraps the content in a form, fills an annotation dictionary and adds that as an indirect
 * object. The returned reference is what the caller needs to attach the annotation to a page.
 * write_image differs in that it can also fail with an error, and write_free_text in that it may
 * embed fonts.
 */
#include "pdf/annot/kind_writers.h"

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
#include "pdf/font_embed.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

using Handle = QPDFObjectHandle;

Handle real(float value) { return Handle::newReal(format_number(value)); }

// Adds the slash that qpdf expects, so callers pass the bare name.
Handle name(const std::string& text) { return Handle::newName("/" + text); }

Handle reals(const std::vector<float>& values) {
  Handle array = Handle::newArray();
  for (const float v : values) array.appendItem(real(v));
  return array;
}

Handle rect_array(const BoxF& r) { return reals({r[0], r[1], r[2], r[3]}); }

Handle color_array(const Rgb& c) { return reals({c[0], c[1], c[2]}); }

// Meaningful for indirect objects only; a direct one has object number 0.
ipc::ObjectRef ref_to(const Handle& object) {
  const QPDFObjGen id = object.getObjGen();
  return {static_cast<std::uint32_t>(id.getObj()), static_cast<std::uint16_t>(id.getGen())};
}

// A form stream held uncompressed; BBox in the form's own space.
Handle add_form(QPDF& qpdf, const BoxF& bbox, Handle resources, std::string content) {
  Handle form = qpdf.newStream();
  Handle dict = form.getDict();
  dict.replaceKey("/Type", name("XObject"));
  dict.replaceKey("/Subtype", name("Form"));
  dict.replaceKey("/BBox", rect_array(bbox));
  dict.replaceKey("/Resources", resources);
  // The null filter and parameters declare the bytes as plain, which they must then be.
  form.replaceStreamData(content, Handle::newNull(), Handle::newNull());
  return form;
}

// The appearance every plain drawing shares: page-space BBox, and an
// ExtGState /G0 for translucency.
Handle make_appearance(QPDF& qpdf, const BoxF& bbox, std::string content, bool multiply, float opacity) {
  Handle resources = Handle::newDictionary();
  if (opacity < 1 || multiply) {
    Handle state = Handle::newDictionary();
    state.replaceKey("/Type", name("ExtGState"));
    state.replaceKey("/CA", real(opacity));
    state.replaceKey("/ca", real(opacity));
    if (multiply) state.replaceKey("/BM", name("Multiply"));
    Handle states = Handle::newDictionary();
    states.replaceKey("/G0", state);
    resources.replaceKey("/ExtGState", states);
    // The state has to be set before the first painting operator to cover the whole drawing.
    content = "/G0 gs " + content;
  }
  return add_form(qpdf, bbox, resources, std::move(content));
}

Handle annotation(const std::string& subtype, const BoxF& rect) {
  Handle dict = Handle::newDictionary();
  dict.replaceKey("/Type", name("Annot"));
  dict.replaceKey("/Subtype", name(subtype));
  dict.replaceKey("/BoxF", rect_array(rect));
  return dict;
}

Handle appearance_entry(const Handle& form) {
  Handle ap = Handle::newDictionary();
  ap.replaceKey("/N", form);
  return ap;
}

// Returned as an open dictionary: write_shape adds its dash keys to it.
Handle border(float width) {
  Handle bs = Handle::newDictionary();
  bs.replaceKey("/W", real(width));
  return bs;
}

// Names one of the standard fonts without embedding a font program. The encoding must match the
// bytes in the content, which for free text are written only after the WinAnsi check.
Handle standard_font(const std::string& base_font) {
  Handle font = Handle::newDictionary();
  font.replaceKey("/Type", name("Font"));
  font.replaceKey("/Subtype", name("Type1"));
  font.replaceKey("/BaseFont", name(base_font));
  font.replaceKey("/Encoding", name("WinAnsiEncoding"));
  return font;
}

// `resource` must be the name the content selects: free text writes "/F1 12 Tf" and so needs "F1"
// here.
Handle font_resources(const std::string& resource, Handle font) {
  Handle fonts = Handle::newDictionary();
  fonts.replaceKey("/" + resource, font);
  Handle resources = Handle::newDictionary();
  resources.replaceKey("/Font", fonts);
  return resources;
}

ipc::ObjectRef add(QPDF& qpdf, Handle dict) { return ref_to(qpdf.makeIndirectObject(dict)); }

// An 8-bit image, Flate-compressed where that saves anything.
Handle image_stream(QPDF& qpdf, const Picture& picture, const char* color_space, std::string data, const Handle* mask) {
  Handle image = qpdf.newStream();
  Handle dict = image.getDict();
  dict.replaceKey("/Type", name("XObject"));
  dict.replaceKey("/Subtype", name("Image"));
  dict.replaceKey("/Width", Handle::newInteger(picture.width));
  dict.replaceKey("/Height", Handle::newInteger(picture.height));
  dict.replaceKey("/ColorSpace", name(color_space));
  dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
  // The mask is a stream and thus indirect, so this stores a reference to it.
  if (mask != nullptr) dict.replaceKey("/SMask", *mask);
  // The filter named must fit the bytes stored, so it depends on whether compression took place.
  if (compress_if_smaller(data)) {
    image.replaceStreamData(data, name("FlateDecode"), Handle::newNull());
  } else {
    image.replaceStreamData(data, Handle::newNull(), Handle::newNull());
  }
  return image;
}

}  // namespace

// The content is moved out of the layout, but its rectangle, points and colour stay usable for the
// dictionary.
MaybeRef write_pen(PdfObjects& doc, const ipc::ann::Pen& pen, float ox, float top) {
  auto ink = lay_out_pen(pen, ox, top);
  if (!ink) return std::nullopt;
  QPDF& qpdf = doc.qpdf();
  const Handle form = make_appearance(qpdf, ink->rect, std::move(ink->content), false, ink->opacity);
  Handle dict = annotation("Ink", ink->rect);
  Handle list = Handle::newArray();
  // A pen layout holds exactly one stroke, while a signature can hold several.
  list.appendItem(reals(ink->ink_list.front()));
  dict.replaceKey("/InkList", list);
  dict.replaceKey("/C", color_array(ink->color));
  dict.replaceKey("/BS", border(ink->width));
  // Flag value 4 is Print: without it the annotation shows on screen but is left off paper.
  dict.replaceKey("/F", Handle::newInteger(4));
  dict.replaceKey("/AP", appearance_entry(form));
  // Repeats the opacity already in the form's /G0 for readers that draw the annotation from its
  // keys. Left out when opaque, as 1 is the default.
  if (ink->opacity < 1) dict.replaceKey("/CA", real(ink->opacity));
  return add(qpdf, dict);
}

MaybeRef write_signature(PdfObjects& doc, const ipc::ann::Sg& signature, float ox, float top) {
  auto ink = lay_out_signature(signature, ox, top);
  if (!ink) return std::nullopt;
  QPDF& qpdf = doc.qpdf();
  const Handle form = make_appearance(qpdf, ink->rect, std::move(ink->content), false, 1);
  Handle dict = annotation("Ink", ink->rect);
  Handle list = Handle::newArray();
  // One inner array per stroke; joining them would connect strokes that were drawn apart.
  for (const auto& stroke : ink->ink_list) list.appendItem(reals(stroke));
  dict.replaceKey("/InkList", list);
  dict.replaceKey("/C", color_array(ink->color));
  dict.replaceKey("/BS", border(ink->width));
  dict.replaceKey("/F", Handle::newInteger(4));
  dict.replaceKey("/AP", appearance_entry(form));
  return add(qpdf, dict);
}

MaybeRef write_note(PdfObjects& doc, const ipc::ann::Nt& note, float ox, float top) {
  auto drawn = lay_out_note(note, ox, top);
  if (!drawn) return std::nullopt;
  QPDF& qpdf = doc.qpdf();
  const Handle form = make_appearance(qpdf, drawn->rect, std::move(drawn->content), false, 1);
  Handle dict = annotation("Text", drawn->rect);
  dict.replaceKey("/Contents", utf16be_text_string(drawn->text));
  dict.replaceKey("/Name", name("Comment"));
  dict.replaceKey("/C", color_array(drawn->color));
  dict.replaceKey("/Open", Handle::newBool(false));
  // 28 is 4 + 8 + 16: Print, NoZoom and NoRotate, so the note's icon keeps its size and stays
  // upright as the page is zoomed or turned.
  dict.replaceKey("/F", Handle::newInteger(28));
  dict.replaceKey("/AP", appearance_entry(form));
  return add(qpdf, dict);
}

MaybeRef write_stamp(PdfObjects& doc, const ipc::ann::St& stamp, float ox, float top) {
  auto drawn = lay_out_stamp(stamp, ox, top);
  if (!drawn) return std::nullopt;
  QPDF& qpdf = doc.qpdf();
  // The stamp is drawn in a space of its own that starts at (0, 0), not in page space, hence the
  // BBox from the drawing's width and height.
  const Handle form = add_form(qpdf, {0, 0, drawn->width, drawn->height},
                               font_resources("Hb", standard_font("Helvetica-Bold")), std::move(drawn->content));
  Handle dict = annotation("Stamp", drawn->rect);
  dict.replaceKey("/Contents", utf16be_text_string(drawn->text));
  dict.replaceKey("/F", Handle::newInteger(4));
  dict.replaceKey("/AP", appearance_entry(form));
  return add(qpdf, dict);
}

// Has three outcomes: an unusable position or size gives success with no reference, an unknown or
// undecodable image gives the bad_image error, and otherwise the new reference is returned. The
// geometry is checked first, so a misplaced item is dropped without an error even if its image is
// missing.
Result<MaybeRef> write_image(PdfObjects& doc, const ipc::ann::Im& item, const ImageBytes& images, float ox, float top) {
  if (!valid_position(item.x) || !valid_position(item.y) || !valid_extent(item.w) || !valid_extent(item.h)) {
    return MaybeRef{};
  }
  const auto found =
      std::find_if(images.begin(), images.end(), [&](const auto& entry) { return entry.first == item.img; });
  if (found == images.end()) return fail(ErrorCode::bad_image);
  auto picture = decode_picture(found->second);
  if (!picture) return fail(ErrorCode::bad_image);

  QPDF& qpdf = doc.qpdf();
  // The mask is written before the image that names it.
  std::optional<Handle> mask;
  // Only the pixel bytes are moved out; the picture's width and height are still needed for the
  // colour image below. An empty alpha means no mask.
  if (!picture->alpha.empty()) mask = image_stream(qpdf, *picture, "DeviceGray", std::move(picture->alpha), nullptr);
  const Handle image = image_stream(qpdf, *picture, "DeviceRGB", std::move(picture->rgb), mask ? &*mask : nullptr);
  Handle xobjects = Handle::newDictionary();
  xobjects.replaceKey("/Im0", image);
  Handle resources = Handle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  // An image fills the unit square, so the matrix scales it to the item's size: 200 by 100 gives
  // "200 0 0 100 0 0 cm".
  const std::string content = Content().raw("q ").num(item.w).raw("0 0 ").num(item.h).raw("0 0 cm /Im0 Do Q").take();
  const Handle form = add_form(qpdf, {0, 0, item.w, item.h}, resources, content);
  const float left = ox + item.x;
  // item.y measures down to the top edge: with top 792, y 92 and h 100 the image spans 600 to 700.
  const float upper = top - item.y;
  Handle dict = annotation("Stamp", {left, upper - item.h, left + item.w, upper});
  dict.replaceKey("/F", Handle::newInteger(4));
  dict.replaceKey("/AP", appearance_entry(form));
  return MaybeRef{add(qpdf, dict)};
}

MaybeRef write_free_text(PdfObjects& doc, const ipc::ann::Tx& text, float ox, float top) {
  auto drawn = lay_out_free_text(text, ox, top, fonts::font_registry());
  if (!drawn) return std::nullopt;
  QPDF& qpdf = doc.qpdf();
  Handle resources;
  // A filled standard_font tells which path the layout took; on the registry path it stays empty
  // and the content selects /U fonts instead.
  if (!drawn->standard_font.empty()) {
    resources = font_resources("F1", standard_font(drawn->standard_font));
  } else {
    Handle fonts = Handle::newDictionary();
    // The resource names from embedding have to equal the "/U" plus index written into the
    // content, or its text finds no font. If no run had a font, the dictionary stays empty.
    for (const auto& font : embed_font(drawn->registry_fonts, doc)) {
      fonts.replaceKey("/" + font.resource_name, qpdf.getObject(static_cast<int>(font.font.num), font.font.gen));
    }
    resources = Handle::newDictionary();
    resources.replaceKey("/Font", fonts);
  }
  const Handle form = add_form(qpdf, drawn->rect, resources, std::move(drawn->content));
  Handle dict = annotation("FreeText", drawn->rect);
  dict.replaceKey("/Contents", utf16be_text_string(drawn->text));
  dict.replaceKey("/DA", Handle::newString(drawn->appearance_string));
  dict.replaceKey("/F", Handle::newInteger(4));
  dict.replaceKey("/AP", appearance_entry(form));
  return add(qpdf, dict);
}

// Lines and closed shapes share the form, border and opacity but describe their geometry and
// colours with different keys. Optional parts are written only if the layout has them.
MaybeRef write_shape(PdfObjects& doc, const ipc::ann::Sh& shape, float ox, float top) {
  auto drawn = lay_out_shape(shape, ox, top);
  if (!drawn) return std::nullopt;
  QPDF& qpdf = doc.qpdf();
  const Handle form = make_appearance(qpdf, drawn->rect, std::move(drawn->content), false, drawn->opacity);
  Handle dict = annotation(drawn->subtype, drawn->rect);
  Handle bs = border(drawn->line_width);
  // Without /S the border style is solid, so the dash keys go in together or not at all.
  if (!drawn->dash.empty()) {
    bs.replaceKey("/S", name("D"));
    bs.replaceKey("/D", reals(drawn->dash));
  }
  if (drawn->subtype == "Line") {
    const auto& l = drawn->line;
    dict.replaceKey("/L", reals({l[0], l[1], l[2], l[3]}));
    Handle ends = Handle::newArray();
    // The two names stand for the start and the end of the line in that order, so an arrow sits at
    // the second point of /L.
    ends.appendItem(name("None"));
    ends.appendItem(name(drawn->arrow ? "OpenArrow" : "None"));
    dict.replaceKey("/LE", ends);
    // Read without a check: the layout must supply a stroke colour for every line.
    dict.replaceKey("/C", color_array(*drawn->stroke));
    dict.replaceKey("/BS", bs);
    dict.replaceKey("/F", Handle::newInteger(4));
  } else {
    if (drawn->subtype == "Polygon") dict.replaceKey("/Vertices", reals(drawn->vertices));
    dict.replaceKey("/BS", bs);
    dict.replaceKey("/F", Handle::newInteger(4));
    if (drawn->stroke) dict.replaceKey("/C", color_array(*drawn->stroke));
    // Leaving out /IC means the inside isn't filled, so an absent fill must not turn into a
    // default colour.
    if (drawn->fill) dict.replaceKey("/IC", color_array(*drawn->fill));
  }
  if (drawn->opacity < 1) dict.replaceKey("/CA", real(drawn->opacity));
  dict.replaceKey("/AP", appearance_entry(form));
  return add(qpdf, dict);
}

// The form has the page-space box as its BBox and a font for the label, so it goes through
// add_form rather than make_appearance.
MaybeRef write_measure(PdfObjects& doc, const ipc::ann::Me& measure, float ox, float top) {
  auto drawn = lay_out_measure(measure, ox, top);
  if (!drawn) return std::nullopt;
  QPDF& qpdf = doc.qpdf();
  const Handle form =
      add_form(qpdf, drawn->rect, font_resources("Hv", standard_font("Helvetica")), std::move(drawn->content));
  Handle dict = annotation(drawn->subtype, drawn->rect);
  dict.replaceKey("/C", color_array(drawn->color));
  dict.replaceKey("/Contents", utf16be_text_string(drawn->label));
  // Describes the border for readers only; the line width seen in the form comes from its content.
  dict.replaceKey("/BS", border(1.2F));
  dict.replaceKey("/F", Handle::newInteger(4));
  dict.replaceKey("/AP", appearance_entry(form));
  // A line keeps its two end points in /L as four numbers; the other subtypes list their corners
  // in /Vertices.
  dict.replaceKey(drawn->subtype == "Line" ? "/L" : "/Vertices", reals(drawn->points));
  if (!drawn->intent.empty()) dict.replaceKey("/IT", name(drawn->intent));
  return add(qpdf, dict);
}

}  // namespace kavro::pdf
