#include "app/client/edit_payload.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "app/client/record_reader.h"
#include "app/client/request_encoder.h"

namespace kavro::app {
namespace {

using ipc::JsonKind;
using ipc::JsonReader;
using json::FieldSpec;
using json::Presence;
namespace ann = ipc::ann;

constexpr auto R = Presence::required;
constexpr auto D = Presence::defaulted;

// A float field: any JSON number, but one beyond the float range is refused,
// since the request writer could only send it as null, which the engine refuses.
bool read_number(JsonReader& r, float& out) {
  if (!json::read_f32(r, out)) return false;
  if (!std::isfinite(out)) return r.fail("number out of range for a 32-bit float");
  return true;
}

bool read_point(JsonReader& r, ipc::Point& p) {
  return json::read_fixed_array<2>(r, [&](std::size_t i) { return read_number(r, p[i]); }, "a point [x, y]");
}

bool read_points(JsonReader& r, std::vector<ipc::Point>& out) {
  return json::read_list(r, out, [&](ipc::Point& p) { return read_point(r, p); }, "a list of points");
}

bool read_numbers(JsonReader& r, std::vector<float>& out) {
  return json::read_list(r, out, [&](float& v) { return read_number(r, v); }, "a list of numbers");
}

bool read_rects(JsonReader& r, std::vector<ipc::Box>& out) {
  return json::read_list(r, out, [&](ipc::Box& box) {
    return json::read_fixed_array<4>(r, [&](std::size_t i) { return read_number(r, box[i]); },
                                     "a rectangle of four numbers");
  }, "a list of rectangles");
}

// Field tables of the twelve kinds: "k" first, then the fields in order.
constexpr std::array<FieldSpec, 7> kHl{{{"k", R}, {"page", R}, {"x", R}, {"y", R}, {"w", R}, {"h", R}, {"color", D}}};
constexpr std::array<FieldSpec, 7> kPen{
    {{"k", R}, {"page", R}, {"pts", R}, {"color", D}, {"width", D}, {"opacity", D}, {"pressure", D}}};
constexpr std::array<FieldSpec, 12> kTx{{{"k", R},
                                         {"page", R},
                                         {"x", R},
                                         {"y", R},
                                         {"text", R},
                                         {"size", D},
                                         {"color", D},
                                         {"font", D},
                                         {"bold", D},
                                         {"italic", D},
                                         {"bg", D},
                                         {"rotate", D}}};
constexpr std::array<FieldSpec, 5> kMk{{{"k", R}, {"page", R}, {"kind", R}, {"rects", R}, {"color", D}}};
constexpr std::array<FieldSpec, 6> kNt{{{"k", R}, {"page", R}, {"x", R}, {"y", R}, {"text", R}, {"color", D}}};
constexpr std::array<FieldSpec, 6> kSt{{{"k", R}, {"page", R}, {"x", R}, {"y", R}, {"text", R}, {"tone", R}}};
constexpr std::array<FieldSpec, 7> kLk{{{"k", R}, {"page", R}, {"x", R}, {"y", R}, {"w", R}, {"h", R}, {"target", R}}};
constexpr std::array<FieldSpec, 7> kSg{{{"k", R}, {"page", R}, {"x", R}, {"y", R}, {"w", R}, {"h", R}, {"strokes", R}}};
constexpr std::array<FieldSpec, 7> kIm{{{"k", R}, {"page", R}, {"x", R}, {"y", R}, {"w", R}, {"h", R}, {"img", R}}};
constexpr std::array<FieldSpec, 7> kRd{{{"k", R}, {"page", R}, {"x", R}, {"y", R}, {"w", R}, {"h", R}, {"mode", D}}};
constexpr std::array<FieldSpec, 13> kSh{{{"k", R},
                                         {"page", R},
                                         {"shape", R},
                                         {"x", R},
                                         {"y", R},
                                         {"w", R},
                                         {"h", R},
                                         {"stroke", D},
                                         {"fill", D},
                                         {"width", D},
                                         {"opacity", D},
                                         {"dash", D},
                                         {"hatch", D}}};
constexpr std::array<FieldSpec, 8> kMe{
    {{"k", R}, {"page", R}, {"kind", R}, {"pts", R}, {"label", R}, {"lx", R}, {"ly", R}, {"color", D}}};

// Page, x, y, w, h at positions 1 to 5, shared by six kinds.
bool read_page_box(JsonReader& r, std::size_t i, std::uint16_t& page, float& x, float& y, float& w, float& h) {
  switch (i) {
    case 1: return json::read_u16(r, page);
    case 2: return read_number(r, x);
    case 3: return read_number(r, y);
    case 4: return read_number(r, w);
    default: return read_number(r, h);
  }
}

const auto& table_of(const ann::Hl&) { return kHl; }
bool read_field(JsonReader& r, ann::Hl& a, std::size_t i) {
  if (i == 6) return json::read_text(r, a.color);
  return read_page_box(r, i, a.page, a.x, a.y, a.w, a.h);
}

const auto& table_of(const ann::Pen&) { return kPen; }
bool read_field(JsonReader& r, ann::Pen& a, std::size_t i) {
  switch (i) {
    case 1: return json::read_u16(r, a.page);
    case 2: return read_points(r, a.pts);
    case 3: return json::read_text(r, a.color);
    case 4: return read_number(r, a.width);
    case 5: return read_number(r, a.opacity);
    default: return read_numbers(r, a.pressure);
  }
}

const auto& table_of(const ann::Tx&) { return kTx; }
bool read_field(JsonReader& r, ann::Tx& a, std::size_t i) {
  switch (i) {
    case 1: return json::read_u16(r, a.page);
    case 2: return read_number(r, a.x);
    case 3: return read_number(r, a.y);
    case 4: return json::read_text(r, a.text);
    case 5: return read_number(r, a.size);
    case 6: return json::read_text(r, a.color);
    case 7: return json::read_text(r, a.font);
    case 8: return json::read_bool(r, a.bold);
    case 9: return json::read_bool(r, a.italic);
    case 10: return json::read_text(r, a.bg);
    default: return json::read_i32(r, a.rotate);
  }
}

const auto& table_of(const ann::Mk&) { return kMk; }
bool read_field(JsonReader& r, ann::Mk& a, std::size_t i) {
  switch (i) {
    case 1: return json::read_u16(r, a.page);
    case 2: return json::read_text(r, a.kind);
    case 3: return read_rects(r, a.rects);
    default: return json::read_text(r, a.color);
  }
}

const auto& table_of(const ann::Nt&) { return kNt; }
bool read_field(JsonReader& r, ann::Nt& a, std::size_t i) {
  switch (i) {
    case 1: return json::read_u16(r, a.page);
    case 2: return read_number(r, a.x);
    case 3: return read_number(r, a.y);
    case 4: return json::read_text(r, a.text);
    default: return json::read_text(r, a.color);
  }
}

const auto& table_of(const ann::St&) { return kSt; }
bool read_field(JsonReader& r, ann::St& a, std::size_t i) {
  switch (i) {
    case 1: return json::read_u16(r, a.page);
    case 2: return read_number(r, a.x);
    case 3: return read_number(r, a.y);
    case 4: return json::read_text(r, a.text);
    default: return json::read_text(r, a.tone);
  }
}

const auto& table_of(const ann::Lk&) { return kLk; }
bool read_field(JsonReader& r, ann::Lk& a, std::size_t i) {
  if (i == 6) return json::read_text(r, a.target);
  return read_page_box(r, i, a.page, a.x, a.y, a.w, a.h);
}

const auto& table_of(const ann::Sg&) { return kSg; }
bool read_field(JsonReader& r, ann::Sg& a, std::size_t i) {
  if (i == 6) {
    return json::read_list(r, a.strokes, [&](std::vector<ipc::Point>& stroke) { return read_points(r, stroke); },
                           "a list of strokes");
  }
  return read_page_box(r, i, a.page, a.x, a.y, a.w, a.h);
}

const auto& table_of(const ann::Im&) { return kIm; }
bool read_field(JsonReader& r, ann::Im& a, std::size_t i) {
  if (i == 6) return json::read_u64(r, a.img);
  return read_page_box(r, i, a.page, a.x, a.y, a.w, a.h);
}

const auto& table_of(const ann::Rd&) { return kRd; }
bool read_field(JsonReader& r, ann::Rd& a, std::size_t i) {
  if (i == 6) return json::read_text(r, a.mode);
  return read_page_box(r, i, a.page, a.x, a.y, a.w, a.h);
}

const auto& table_of(const ann::Sh&) { return kSh; }
bool read_field(JsonReader& r, ann::Sh& a, std::size_t i) {
  switch (i) {
    case 1: return json::read_u16(r, a.page);
    case 2: return json::read_text(r, a.shape);
    case 3: return read_number(r, a.x);
    case 4: return read_number(r, a.y);
    case 5: return read_number(r, a.w);
    case 6: return read_number(r, a.h);
    case 7: return json::read_text(r, a.stroke);
    case 8: return json::read_text(r, a.fill);
    case 9: return read_number(r, a.width);
    case 10: return read_number(r, a.opacity);
    case 11: return json::read_text(r, a.dash);
    default: return json::read_text(r, a.hatch);
  }
}

const auto& table_of(const ann::Me&) { return kMe; }
bool read_field(JsonReader& r, ann::Me& a, std::size_t i) {
  switch (i) {
    case 1: return json::read_u16(r, a.page);
    case 2: return json::read_text(r, a.kind);
    case 3: return read_points(r, a.pts);
    case 4: return json::read_text(r, a.label);
    case 5: return read_number(r, a.lx);
    case 6: return read_number(r, a.ly);
    default: return json::read_text(r, a.color);
  }
}

std::string unknown_tag(std::string_view tag) {
  std::string message = "unknown variant `" + std::string(tag) + "`, expected one of ";
  for (std::size_t i = 0; i < std::variant_size_v<ipc::Ann>; ++i) {
    if (i > 0) message += ", ";
    message += "`" + std::string(ann_tag(i)) + "`";
  }
  return message;
}

// Makes `out` the alternative whose tag is `tag`; false when there is none.
bool emplace_tag(ipc::Ann& out, std::string_view tag) {
  bool found = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((!found && ann_tag(I) == tag ? (out.emplace<I>(), found = true) : false), ...);
  }(std::make_index_sequence<std::variant_size_v<ipc::Ann>>{});
  return found;
}

// Reads the fields of the alternative `out` holds; `array_form` when the
// reader is inside the array just after its tag.
bool read_ann_fields(JsonReader& r, ipc::Ann& out, bool array_form) {
  return std::visit(
      [&](auto& a) {
        const auto& fields = table_of(a);
        const auto read_one = [&](std::size_t i) {
          if (i > 0) return read_field(r, a, i);
          std::string tag;  // already known; read again only to check it
          return json::read_text(r, tag);
        };
        if (array_form) return json::read_record_elements(r, "an annotation", fields, 1, read_one);
        return json::read_record(r, "an annotation", fields, read_one);
      },
      out);
}

bool read_one_ann(JsonReader& r, ipc::Ann& out) {
  const auto kind = r.peek();
  std::string tag;
  if (kind == JsonKind::array) {
    if (!r.begin_array()) return false;
    if (!r.next_element()) return r.failed() ? false : json::fail_length(r, 0, "an annotation [tag, fields...]");
    if (!json::read_text(r, tag)) return false;
    if (!emplace_tag(out, tag)) return r.fail(unknown_tag(tag));
    return read_ann_fields(r, out, true);
  }
  if (kind != JsonKind::object) return json::wrong_type(r, "an annotation");
  // The tag may come after the fields it selects: find it first, then read
  // the object again with that kind's table.
  const auto start = r.mark();
  if (!r.begin_object()) return false;
  bool tagged = false;
  std::string key;
  while (r.next_member(key)) {
    if (key == "k" && !tagged) {
      if (!json::read_text(r, tag)) return false;
      tagged = true;
    } else if (!r.skip_value()) {
      return false;
    }
  }
  if (r.failed()) return false;
  if (!tagged) return json::fail_missing(r, "k");
  if (!emplace_tag(out, tag)) return r.fail(unknown_tag(tag));
  r.restore(start);
  return read_ann_fields(r, out, false);
}

bool read_object_ref(JsonReader& r, ipc::ObjectRef& ref) {
  return json::read_pair(
      r, [&] { return json::read_u32(r, ref.num); }, [&] { return json::read_u16(r, ref.gen); },
      "an object reference [number, generation]");
}

bool read_one_text_edit(JsonReader& r, ipc::TextEdit& edit) {
  static constexpr std::array<FieldSpec, 3> kFields{{{"page", R}, {"ids", R}, {"text", R}}};
  return json::read_record(r, "a text edit", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_u16(r, edit.page);
      case 1:
        return json::read_list(r, edit.ids, [&](std::uint32_t& id) { return json::read_u32(r, id); }, "a list of ids");
      default: return json::read_text(r, edit.text);
    }
  });
}

}  // namespace

bool read_ann_list(JsonReader& r, std::vector<ipc::Ann>& out) {
  return json::read_list(r, out, [&](ipc::Ann& a) { return read_one_ann(r, a); }, "a list of annotations");
}

bool read_object_ref_list(JsonReader& r, std::vector<ipc::ObjectRef>& out) {
  return json::read_list(r, out, [&](ipc::ObjectRef& ref) { return read_object_ref(r, ref); },
                         "a list of object references");
}

bool read_field_values(JsonReader& r, std::vector<ipc::FieldValue>& out) {
  return json::read_list(r, out, [&](ipc::FieldValue& field) {
    return json::read_pair(
        r, [&] { return read_object_ref(r, field.oid); }, [&] { return json::read_text(r, field.value); },
        "a form value [object reference, text]");
  }, "a list of form values");
}

bool read_text_edit(JsonReader& r, std::vector<ipc::TextEdit>& out) {
  return json::read_list(r, out, [&](ipc::TextEdit& edit) { return read_one_text_edit(r, edit); },
                         "a list of text edits");
}

}  // namespace kavro::app
