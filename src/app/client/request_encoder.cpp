#include "app/client/request_encoder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "ipc/resp.h"

namespace kavro::app {
namespace {

using ipc::JsonWriter;
namespace req = ipc::req;
namespace ann = ipc::ann;

constexpr std::array<std::string_view, std::variant_size_v<ipc::Ann>> kAnnTags{
    "hl", "pen", "tx", "mk", "nt", "st", "lk", "sg", "im", "rd", "sh", "me"};

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

void write_point(JsonWriter& w, const ipc::Point& p) {
  w.begin_array();
  write_f32(w, p[0]);
  write_f32(w, p[1]);
  w.end_array();
}

void write_points(JsonWriter& w, const std::vector<ipc::Point>& points) {
  w.begin_array();
  for (const auto& p : points) write_point(w, p);
  w.end_array();
}

void write_box(JsonWriter& w, float x, float y, float width, float height) {
  w.key("x");
  write_f32(w, x);
  w.key("y");
  write_f32(w, y);
  w.key("w");
  write_f32(w, width);
  w.key("h");
  write_f32(w, height);
}

void write_xy(JsonWriter& w, float x, float y) {
  w.key("x");
  write_f32(w, x);
  w.key("y");
  write_f32(w, y);
}

void write_float_member(JsonWriter& w, std::string_view key, float value) {
  w.key(key);
  write_f32(w, value);
}

void write_ann_members(JsonWriter& w, const ann::Hl& a) {
  w.key("page").u64(a.page);
  write_box(w, a.x, a.y, a.w, a.h);
  w.key("color").string(a.color);
}

void write_ann_members(JsonWriter& w, const ann::Pen& a) {
  w.key("page").u64(a.page).key("pts");
  write_points(w, a.pts);
  w.key("color").string(a.color);
  write_float_member(w, "width", a.width);
  write_float_member(w, "opacity", a.opacity);
  w.key("pressure");
  write_f32_list(w, a.pressure);
}

void write_ann_members(JsonWriter& w, const ann::Tx& a) {
  w.key("page").u64(a.page);
  write_xy(w, a.x, a.y);
  w.key("text").string(a.text);
  write_float_member(w, "size", a.size);
  w.key("color").string(a.color).key("font").string(a.font).key("bold").boolean(a.bold)
      .key("italic").boolean(a.italic).key("bg").string(a.bg).key("rotate").i64(a.rotate);
}

void write_ann_members(JsonWriter& w, const ann::Mk& a) {
  w.key("page").u64(a.page).key("kind").string(a.kind).key("rects").begin_array();
  for (const auto& rect : a.rects) write_f32_list(w, rect);
  w.end_array().key("color").string(a.color);
}

void write_ann_members(JsonWriter& w, const ann::Nt& a) {
  w.key("page").u64(a.page);
  write_xy(w, a.x, a.y);
  w.key("text").string(a.text).key("color").string(a.color);
}

void write_ann_members(JsonWriter& w, const ann::St& a) {
  w.key("page").u64(a.page);
  write_xy(w, a.x, a.y);
  w.key("text").string(a.text).key("tone").string(a.tone);
}

void write_ann_members(JsonWriter& w, const ann::Lk& a) {
  w.key("page").u64(a.page);
  write_box(w, a.x, a.y, a.w, a.h);
  w.key("target").string(a.target);
}

void write_ann_members(JsonWriter& w, const ann::Sg& a) {
  w.key("page").u64(a.page);
  write_box(w, a.x, a.y, a.w, a.h);
  w.key("strokes").begin_array();
  for (const auto& stroke : a.strokes) write_points(w, stroke);
  w.end_array();
}

void write_ann_members(JsonWriter& w, const ann::Im& a) {
  w.key("page").u64(a.page);
  write_box(w, a.x, a.y, a.w, a.h);
  w.key("img").u64(a.img);
}

void write_ann_members(JsonWriter& w, const ann::Rd& a) {
  w.key("page").u64(a.page);
  write_box(w, a.x, a.y, a.w, a.h);
  w.key("mode").string(a.mode);
}

void write_ann_members(JsonWriter& w, const ann::Sh& a) {
  w.key("page").u64(a.page).key("shape").string(a.shape);
  write_box(w, a.x, a.y, a.w, a.h);
  w.key("stroke").string(a.stroke).key("fill").string(a.fill);
  write_float_member(w, "width", a.width);
  write_float_member(w, "opacity", a.opacity);
  w.key("dash").string(a.dash).key("hatch").string(a.hatch);
}

void write_ann_members(JsonWriter& w, const ann::Me& a) {
  w.key("page").u64(a.page).key("kind").string(a.kind).key("pts");
  write_points(w, a.pts);
  w.key("label").string(a.label);
  write_float_member(w, "lx", a.lx);
  write_float_member(w, "ly", a.ly);
  w.key("color").string(a.color);
}

void write_decor(JsonWriter& w, const ipc::Decor& d) {
  w.begin_object().key("kind").string(d.kind).key("text").string(d.text).key("pos").string(d.pos);
  write_float_member(w, "size", d.size);
  w.key("color").string(d.color);
  write_float_member(w, "opacity", d.opacity);
  w.key("start").u64(d.start).key("skip_first").boolean(d.skip_first).end_object();
}

void write_item(JsonWriter& w, const ipc::Item& item) {
  w.begin_object().key("path").string(item.path).key("straighten").boolean(item.straighten)
      .key("rotate").u64(item.rotate).end_object();
}

void write_options(JsonWriter& w, const ipc::Options& o) {
  w.begin_object()
      .key("title").string(o.title)
      .key("subtitle").string(o.subtitle)
      .key("author").string(o.author)
      .key("date").string(o.date)
      .key("toc").boolean(o.toc)
      .key("numbers").boolean(o.numbers)
      .key("bookmarks").boolean(o.bookmarks)
      .key("lang").string(o.lang)
      .end_object();
}

void write_save(JsonWriter& w, const req::Save& s) {
  w.key("out").string(s.out).key("add").begin_array();
  for (const auto& a : s.add) write_ann(w, a);
  w.end_array().key("remove").begin_array();
  for (const auto& ref : s.remove) ipc::write_object_ref(w, ref);
  w.end_array().key("fields").begin_array();
  for (const auto& field : s.fields) {
    w.begin_array();
    ipc::write_object_ref(w, field.oid);
    w.string(field.value).end_array();
  }
  w.end_array().key("images").begin_array();
  for (const auto& image : s.images) w.begin_array().u64(image.key).string(image.path).end_array();
  w.end_array().key("texts").begin_array();
  for (const auto& edit : s.texts) {
    w.begin_object().key("page").u64(edit.page).key("ids");
    write_u32_list(w, edit.ids);
    w.key("text").string(edit.text).end_object();
  }
  w.end_array();
}

// The members of one request variant, inside its object.
void write_members(JsonWriter& w, const ipc::Req& request) {
  std::visit(
      Overload{
          [&](const req::Open& r) {
            w.key("path").string(r.path).key("password");
            write_optional_string(w, r.password);
          },
          [&](const req::Reopen& r) {
            w.key("path").string(r.path).key("password");
            write_optional_string(w, r.password);
          },
          [&](const req::Render& r) { w.key("index").u64(r.index).key("width").i64(r.width); },
          [&](const req::Text& r) { w.key("index").u64(r.index); },
          [&](const req::Save& r) { write_save(w, r); },
          [&](const req::TextBlocks& r) { w.key("page").u64(r.page); },
          [&](const req::PageChars& r) { w.key("page").u64(r.page); },
          [&](const req::FindAll& r) { w.key("query").string(r.query); },
          [&](const req::ToPdf& r) {
            w.key("files");
            write_string_list(w, r.files);
            w.key("dest").string(r.dest).key("lang").string(r.lang);
          },
          [&](const req::FromPdf& r) { w.key("kind").string(r.kind).key("dest").string(r.dest); },
          [&](const req::SearchNotes& r) { w.key("query").string(r.query); },
          [&](const req::PageOp& r) {
            w.key("op").string(r.op).key("indices");
            write_u16_list(w, r.indices);
            w.key("to").u64(r.to).key("margins");
            write_f32_list(w, r.margins);
            w.key("out").string(r.out);
          },
          [&](const req::Compress& r) { w.key("level").u64(r.level).key("dest").string(r.dest); },
          [&](const req::Extract& r) {
            w.key("indices");
            write_u16_list(w, r.indices);
            w.key("dest").string(r.dest);
          },
          [&](const req::Merge& r) {
            w.key("others");
            write_string_list(w, r.others);
            w.key("dest").string(r.dest);
          },
          [&](const req::Scan& r) {
            w.key("op").string(r.op).key("indices");
            write_u16_list(w, r.indices);
            w.key("out").string(r.out);
          },
          [&](const req::Decorate& r) {
            w.key("decor");
            write_decor(w, r.decor);
            w.key("indices");
            write_u16_list(w, r.indices);
            w.key("out").string(r.out);
          },
          [&](const req::SetInfo& r) {
            w.key("title").string(r.title)
                .key("author").string(r.author)
                .key("subject").string(r.subject)
                .key("keywords").string(r.keywords)
                .key("out").string(r.out);
          },
          [&](const req::Insert& r) { w.key("other").string(r.other).key("at").u64(r.at).key("out").string(r.out); },
          [&](const req::Split& r) {
            w.key("every").u64(r.every).key("outs");
            write_string_list(w, r.outs);
          },
          [&](const req::Protect& r) {
            w.key("user").string(r.user).key("owner").string(r.owner).key("key").begin_array();
            for (auto byte : r.key) w.u64(byte);
            w.end_array().key("out").string(r.out);
          },
          [&](const req::Unprotect& r) { w.key("out").string(r.out); },
          [&](const req::QrRead& r) {
            w.key("pages");
            write_u16_list(w, r.pages);
          },
          [&](const req::QrAdd& r) {
            w.key("bill");
            ipc::write_bill(w, r.bill);
            w.key("lang").string(r.lang).key("place").string(r.place).key("page").u64(r.page).key("out").string(r.out);
          },
          [&](const req::Sanitize& r) {
            w.key("what");
            write_string_list(w, r.what);
            w.key("out").string(r.out);
          },
          [&](const req::PrevVersion& r) { w.key("end").u64(r.end).key("dest").string(r.dest); },
          [&](const req::Dossier& r) {
            w.key("parts").begin_array();
            for (const auto& part : r.parts) {
              w.begin_object().key("path").string(part.path).key("title").string(part.title).end_object();
            }
            w.end_array().key("opts");
            write_options(w, r.opts);
            w.key("dest").string(r.dest);
          },
          [&](const req::PhotoPreview& r) {
            w.key("item");
            write_item(w, r.item);
            w.key("mode").string(r.mode);
          },
          [&](const req::Photos& r) {
            w.key("items").begin_array();
            for (const auto& item : r.items) write_item(w, item);
            w.end_array().key("mode").string(r.mode).key("ocr").boolean(r.ocr).key("dest").string(r.dest);
          },
          [&](const req::Impose& r) {
            w.key("mode").string(r.mode).key("big").boolean(r.big).key("dest").string(r.dest);
          },
          // Variants without members never reach here.
          [&](const auto&) {},
      },
      request);
}

// Writes the canonical text of a float into `out` (room for 32 bytes) and
// returns its length.
std::size_t format_f32(char* out, float value) {
  char* p = out;
  const auto put = [&](std::string_view text) {
    for (char c : text) *p++ = c;
  };
  if (!std::isfinite(value)) {
    put("null");
    return 4;
  }
  if (std::signbit(value)) *p++ = '-';
  value = std::fabs(value);
  if (value == 0.0f) {
    put("0.0");
    return static_cast<std::size_t>(p - out);
  }
  // Shortest round-trip digits in the form d[.ddd]e±XX.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto e = text.find('e');
  char digits_buffer[16];
  std::size_t n = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits_buffer[n++] = c;
  }
  const std::string_view digits(digits_buffer, n);
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const auto count = static_cast<int>(n);
  if (exponent >= -6 && exponent <= 12) {
    if (exponent < 0) {
      put("0.");
      for (int i = 0; i < -exponent - 1; ++i) *p++ = '0';
      put(digits);
    } else if (exponent >= count - 1) {
      put(digits);
      for (int i = 0; i < exponent - count + 1; ++i) *p++ = '0';
      put(".0");
    } else {
      const auto split = static_cast<std::size_t>(exponent) + 1;
      put(digits.substr(0, split));
      *p++ = '.';
      put(digits.substr(split));
    }
    return static_cast<std::size_t>(p - out);
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    put(digits.substr(1));
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  p = std::to_chars(p, out + 32, std::abs(exponent)).ptr;
  return static_cast<std::size_t>(p - out);
}

}  // namespace

void append_f32_text(std::string& out, float value) {
  char buffer[32];
  out.append(buffer, format_f32(buffer, value));
}

void write_f32(JsonWriter& w, float value) {
  char buffer[32];
  w.raw(std::string_view(buffer, format_f32(buffer, value)));
}

void write_f32_list(JsonWriter& w, std::span<const float> values) {
  w.begin_array();
  for (float v : values) write_f32(w, v);
  w.end_array();
}

void write_u16_list(JsonWriter& w, std::span<const std::uint16_t> values) {
  w.begin_array();
  for (auto v : values) w.u64(v);
  w.end_array();
}

void write_u32_list(JsonWriter& w, std::span<const std::uint32_t> values) {
  w.begin_array();
  for (auto v : values) w.u64(v);
  w.end_array();
}

void write_string_list(JsonWriter& w, std::span<const std::string> values) {
  w.begin_array();
  for (const auto& v : values) w.string(v);
  w.end_array();
}

void write_optional_string(JsonWriter& w, const std::optional<std::string>& value) {
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

std::string_view ann_tag(std::size_t index) { return index < kAnnTags.size() ? kAnnTags[index] : ""; }

void write_ann(JsonWriter& w, const ipc::Ann& a) {
  w.begin_object().key("k").string(kAnnTags[a.index()]);
  std::visit([&](const auto& value) { write_ann_members(w, value); }, a);
  w.end_object();
}

void write_req(const ipc::Req& request, std::string& out) {
  JsonWriter w(out);
  const auto name = ipc::req_variant_name(request.index());
  const bool fieldless = std::visit([](const auto& r) { return std::is_empty_v<std::decay_t<decltype(r)>>; }, request);
  if (fieldless) {
    w.string(name);
    return;
  }
  w.begin_object().key(name).begin_object();
  write_members(w, request);
  w.end_object().end_object();
}

std::string encode_request(const ipc::Req& request) {
  std::string out;
  write_req(request, out);
  return out;
}

}  // namespace kavro::app
