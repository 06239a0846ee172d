// Highlights, underlines, strike-outs and links.
#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/annot/writers.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

// More rectangles than this in one markup item drop the item.
constexpr std::size_t kMaxMarkupRects = 500;
// Longest web or mail target of a link, in bytes.
constexpr std::size_t kMaxLinkTargetBytes = 2000;

constexpr Rgb kHighlightYellow{1.0f, 0.84f, 0.04f};
constexpr Rgb kUnderlineBlue{0.1f, 0.35f, 0.85f};
constexpr Rgb kStrikeOutRed{0.85f, 0.15f, 0.15f};

void append_rgb(std::string& out, const Rgb& c, std::string_view op) {
  for (float v : c) {
    append_number(out, v);
    out += ' ';
  }
  out += op;
  out += ' ';
}

// `rects` are in page space, bottom below top. The dictionary is not yet added.
QPDFObjectHandle write_text_markup(PdfObjects& doc, std::string_view kind, const std::vector<BoxF>& rects,
                                   std::string_view color) {
  std::string_view subtype = "Highlight";
  Rgb fallback = kHighlightYellow;
  if (kind == "ul") {
    subtype = "Underline";
    fallback = kUnderlineBlue;
  } else if (kind == "so") {
    subtype = "StrikeOut";
    fallback = kStrikeOutRed;
  }
  const bool highlight = subtype == "Highlight";
  const Rgb c = parse_hex_color(color, fallback);

  std::vector<float> quads;
  quads.reserve(rects.size() * 8);
  BoxF bounds = rects.front();
  std::string content;
  append_rgb(content, c, "rg");
  append_rgb(content, c, "RG");
  for (const BoxF& r : rects) {
    const float x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3];
    quads.insert(quads.end(), {x0, y1, x1, y1, x0, y0, x1, y0});
    bounds = {std::min(bounds[0], x0), std::min(bounds[1], y0), std::max(bounds[2], x1), std::max(bounds[3], y1)};
    const float h = y1 - y0;
    if (highlight) {
      for (float v : {x0, y0, x1 - x0, h}) {
        append_number(content, v);
        content += ' ';
      }
      content += "re f ";
    } else {
      const float width = std::max(0.07f * h, 0.6f);
      const float y = y0 + (subtype == "Underline" ? 0.06f : 0.48f) * h;
      append_number(content, width);
      content += " w ";
      append_number(content, x0);
      content += ' ';
      append_number(content, y);
      content += " m ";
      append_number(content, x1);
      content += ' ';
      append_number(content, y);
      content += " l S ";
    }
  }
  const ipc::ObjectRef form = make_appearance(doc, bounds, content, highlight, 1.0f);
  QPDFObjectHandle dict = annotation_dict(doc, subtype, bounds, form);
  dict.replaceKey("/QuadPoints", real_array(quads));
  dict.replaceKey("/C", rgb_array(c));
  // The appearance goes last, as the other writers keep it.
  QPDFObjectHandle ap = dict.getKey("/AP");
  dict.removeKey("/AP");
  dict.replaceKey("/AP", ap);
  return dict;
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The page (from 1) a digits-only target names, if it fits 32 bits.
std::optional<std::uint32_t> page_number(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool acceptable_web_target(std::string_view target) {
  const bool scheme = (target.starts_with("https://") && target.size() >= 8) ||
                      (target.starts_with("http://") && target.size() >= 7) ||
                      (target.starts_with("mailto:") && target.size() >= 7);
  if (!scheme || target.size() > kMaxLinkTargetBytes) return false;
  return std::all_of(target.begin(), target.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 33 && byte <= 126;
  });
}

}  // namespace

Written write_highlight(const WriteContext& context, const ipc::ann::Hl& item) {
  if (!valid_box(item.x, item.y, item.w, item.h)) return std::optional<ipc::ObjectRef>{};
  const std::vector<BoxF> rects{map_box(context.origin, item.x, item.y, item.w, item.h)};
  return add_annotation(context.doc, write_text_markup(context.doc, "hl", rects, item.color));
}

Written write_markup(const WriteContext& context, const ipc::ann::Mk& item) {
  if (item.rects.empty() || item.rects.size() > kMaxMarkupRects) return std::optional<ipc::ObjectRef>{};
  std::vector<BoxF> rects;
  rects.reserve(item.rects.size());
  for (const ipc::Box& r : item.rects) {
    if (!valid_box(r[0], r[1], r[2], r[3])) return std::optional<ipc::ObjectRef>{};
    rects.push_back(map_box(context.origin, r[0], r[1], r[2], r[3]));
  }
  return add_annotation(context.doc, write_text_markup(context.doc, item.kind, rects, item.color));
}

Written write_link(const WriteContext& context, const ipc::ann::Lk& item) {
  if (!valid_box(item.x, item.y, item.w, item.h)) return std::optional<ipc::ObjectRef>{};
  const std::string_view target = item.target;
  if (target.empty()) return fail(ErrorCode::bad_url);
  QPDFObjectHandle dict =
      annotation_dict(context.doc, "Link", map_box(context.origin, item.x, item.y, item.w, item.h), std::nullopt);
  // The border goes before the flags, as links are laid out.
  dict.removeKey("/F");
  QPDFObjectHandle border = QPDFObjectHandle::newArray();
  for (int i = 0; i < 3; ++i) border.appendItem(QPDFObjectHandle::newInteger(0));
  dict.replaceKey("/Border", border);
  dict.replaceKey("/F", QPDFObjectHandle::newInteger(4));
  if (all_digits(target)) {
    const auto number = page_number(target);
    if (!number || *number == 0 || *number > context.pages.size()) return fail(ErrorCode::bad_url);
    const ipc::ObjectRef page = context.pages[*number - 1];
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(context.doc.qpdf().getObject(static_cast<int>(page.num), page.gen));
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    dict.replaceKey("/Dest", dest);
  } else {
    if (!acceptable_web_target(target)) return fail(ErrorCode::bad_url);
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
    action.replaceKey("/URI", QPDFObjectHandle::newString(std::string(target)));
    dict.replaceKey("/A", action);
  }
  return add_annotation(context.doc, dict);
}

}  // namespace kavro::pdf
