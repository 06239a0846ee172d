#include "pdf/save/edit_data.h"

#include <charconv>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <type_traits>

#include "ipc/json_writer.h"
#include "pdf/form_fields.h"
#include "pdf/limits.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

// The record starts this small; most items fit.
constexpr std::size_t kRecordStartBytes = 128;

// The item's numbers are widened first, so 0.1f reads 0.10000000149011612.
void item_number(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, static_cast<double>(value));
  out.append(text, written.ptr);
}

// The boxes of the record keep one decimal on whole numbers (612.0).
void box_numbers(ipc::JsonWriter& json, const BoxF& box) {
  json.begin_array();
  for (float v : box) json.f32(v, ipc::FloatForm::canonical);
  json.end_array();
}

class ItemWriter {
 public:
  explicit ItemWriter(std::string& out) : json_(out) {}

  void begin() { json_.begin_object(); }
  void end() { json_.end_object(); }
  ItemWriter& text(std::string_view name, std::string_view value) {
    json_.key(name).string(value);
    return *this;
  }
  ItemWriter& number(std::string_view name, float value) {
    json_.key(name);
    json_.raw(widened(value));
    return *this;
  }
  ItemWriter& page(std::uint16_t value) {
    json_.key("page").u64(value);
    return *this;
  }
  ItemWriter& flag(std::string_view name, bool value) {
    json_.key(name).boolean(value);
    return *this;
  }
  ItemWriter& integer(std::string_view name, std::int64_t value) {
    json_.key(name).i64(value);
    return *this;
  }
  ItemWriter& tag(std::string_view value) { return text("k", value); }
  ItemWriter& points(std::string_view name, const std::vector<ipc::Point>& pts) {
    json_.key(name);
    point_list(pts);
    return *this;
  }
  ItemWriter& numbers(std::string_view name, const std::vector<float>& values) {
    json_.key(name).begin_array();
    for (float v : values) json_.raw(widened(v));
    json_.end_array();
    return *this;
  }
  ItemWriter& boxes(std::string_view name, const std::vector<ipc::Box>& rects) {
    json_.key(name).begin_array();
    for (const ipc::Box& r : rects) {
      json_.begin_array();
      for (float v : r) json_.raw(widened(v));
      json_.end_array();
    }
    json_.end_array();
    return *this;
  }
  ItemWriter& strokes(std::string_view name, const std::vector<std::vector<ipc::Point>>& list) {
    json_.key(name).begin_array();
    for (const auto& stroke : list) point_list(stroke);
    json_.end_array();
    return *this;
  }

 private:
  static std::string widened(float value) {
    std::string text;
    item_number(text, value);
    return text;
  }
  void point_list(const std::vector<ipc::Point>& pts) {
    json_.begin_array();
    for (const ipc::Point& p : pts) {
      json_.begin_array().raw(widened(p[0])).raw(widened(p[1])).end_array();
    }
    json_.end_array();
  }
  ipc::JsonWriter json_;
};

// The members of each kind of item, in ascending byte order of their names.
void write_members(ItemWriter& w, const ipc::ann::Hl& a) {
  w.text("color", a.color).number("h", a.h).tag("hl").page(a.page).number("w", a.w).number("x", a.x).number("y", a.y);
}

void write_members(ItemWriter& w, const ipc::ann::Pen& a) {
  w.text("color", a.color)
      .tag("pen")
      .number("opacity", a.opacity)
      .page(a.page)
      .numbers("pressure", a.pressure)
      .points("pts", a.pts)
      .number("width", a.width);
}

void write_members(ItemWriter& w, const ipc::ann::Tx& a) {
  w.text("bg", a.bg)
      .flag("bold", a.bold)
      .text("color", a.color)
      .text("font", a.font)
      .flag("italic", a.italic)
      .tag("tx")
      .page(a.page)
      .integer("rotate", a.rotate)
      .number("size", a.size)
      .text("text", a.text)
      .number("x", a.x)
      .number("y", a.y);
}

void write_members(ItemWriter& w, const ipc::ann::Mk& a) {
  w.text("color", a.color).tag("mk").text("kind", a.kind).page(a.page).boxes("rects", a.rects);
}

void write_members(ItemWriter& w, const ipc::ann::Nt& a) {
  w.text("color", a.color).tag("nt").page(a.page).text("text", a.text).number("x", a.x).number("y", a.y);
}

void write_members(ItemWriter& w, const ipc::ann::St& a) {
  w.tag("st").page(a.page).text("text", a.text).text("tone", a.tone).number("x", a.x).number("y", a.y);
}

void write_members(ItemWriter& w, const ipc::ann::Lk& a) {
  w.number("h", a.h).tag("lk").page(a.page).text("target", a.target).number("w", a.w).number("x", a.x).number("y", a.y);
}

void write_members(ItemWriter& w, const ipc::ann::Sg& a) {
  w.number("h", a.h)
      .tag("sg")
      .page(a.page)
      .strokes("strokes", a.strokes)
      .number("w", a.w)
      .number("x", a.x)
      .number("y", a.y);
}

void write_members(ItemWriter& w, const ipc::ann::Sh& a) {
  w.text("dash", a.dash)
      .text("fill", a.fill)
      .number("h", a.h)
      .text("hatch", a.hatch)
      .tag("sh")
      .number("opacity", a.opacity)
      .page(a.page)
      .text("shape", a.shape)
      .text("stroke", a.stroke)
      .number("w", a.w)
      .number("width", a.width)
      .number("x", a.x)
      .number("y", a.y);
}

void write_members(ItemWriter& w, const ipc::ann::Me& a) {
  w.text("color", a.color)
      .tag("me")
      .text("kind", a.kind)
      .text("label", a.label)
      .number("lx", a.lx)
      .number("ly", a.ly)
      .page(a.page)
      .points("pts", a.pts);
}

// Pictures and redactions write no members of their own.
template <typename Other>
void write_members(ItemWriter& /*w*/, const Other& /*item*/) {}

void write_item(ItemWriter& w, const ipc::Ann& item) {
  w.begin();
  std::visit([&](const auto& a) { write_members(w, a); }, item);
  w.end();
}

}  // namespace

std::optional<std::string> edit_data_json(const ipc::Ann& item, const BoxF& page_box, std::uint16_t rotation,
                                          const BoxF& rect) {
  if (std::holds_alternative<ipc::ann::Im>(item) || std::holds_alternative<ipc::ann::Rd>(item)) return std::nullopt;
  std::string out;
  out.reserve(kRecordStartBytes);
  ipc::JsonWriter json(out);
  json.begin_object().key("v").u64(1).key("vb");
  box_numbers(json, page_box);
  json.key("rot").u64(rotation).key("rect");
  box_numbers(json, rect);
  json.key("a");
  std::string a;
  ItemWriter writer(a);
  write_item(writer, item);
  json.raw(a).end_object();
  if (out.size() > kMaxEditBytes) return std::nullopt;
  return out;
}

void annotation_edit_data(PdfObjects& doc, ipc::ObjectRef annotation, const ipc::Ann& item, const BoxF& page_box,
                          std::uint16_t rotation) {
  try {
    if (std::holds_alternative<ipc::ann::Im>(item) || std::holds_alternative<ipc::ann::Rd>(item)) return;
    QPDFObjectHandle dict = object_at(doc, annotation);
    if (!dict.isDictionary()) return;
    const auto rect = read_rect(dict);
    if (!rect) return;
    const auto json = edit_data_json(item, page_box, rotation, *rect);
    if (!json) return;
    store_edit_data(dict, *json);
  } catch (const std::exception&) {
    // No record rather than no save: the annotation itself is written.
  }
}

void store_edit_data(QPDFObjectHandle& annotation, std::string_view json) {
  annotation.replaceKey("/PDFKavroEdit", QPDFObjectHandle::newString(std::string(json)));
}

}  // namespace kavro::pdf
