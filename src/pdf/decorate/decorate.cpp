#include "pdf/decorate/decorate.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "fonts/winansi.h"
#include "pdf/fixed_number.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/page_tree.h"
#include "pdf/qpdf_errors.h"
#include "pdf/unicode.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// Distance of a text line from the page edges, in points.
constexpr float kEdge = 28;
constexpr float kDefaultTextSize = 10;
constexpr float kMinSize = 4, kMaxSize = 200;
constexpr float kMinWatermarkSize = 12, kMaxWatermarkSize = 160;
constexpr float kWatermarkOpacity = 0.25f;
constexpr float kWatermarkGray = 0.5f;

// The checked request, with defaults put in place of zeros.
struct Stamp {
  bool watermark = false;
  bool top = false;
  char align = 'l';  // l, c or r
  float size = 0;    // 0: chosen per page (watermarks)
  float opacity = 1;
  float rgb[3] = {0, 0, 0};
  std::string text;  // control characters removed
};

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Stamp> check_decor(const ipc::Decor& decor) {
  Stamp stamp;
  std::u32string chars;
  for (char32_t c : decode_utf8_lossy(decor.text)) {
    if (!is_control(c)) chars.push_back(c);
  }
  stamp.text = encode_utf8(chars);
  if (decor.kind != "text" && decor.kind != "watermark") return fail(ErrorCode::unsupported);
  stamp.watermark = decor.kind == "watermark";
  if (trim_white_space(stamp.text).empty() || chars.size() > kMaxStampChars) return fail(ErrorCode::bad_range);
  if (!stamp.watermark) {
    const std::string& p = decor.pos;
    if (p.size() != 2 || (p[0] != 't' && p[0] != 'b') || (p[1] != 'l' && p[1] != 'c' && p[1] != 'r')) {
      return fail(ErrorCode::bad_range);
    }
    stamp.top = p[0] == 't';
    stamp.align = p[1];
  }
  if (!(decor.size == 0 || (decor.size >= kMinSize && decor.size <= kMaxSize))) return fail(ErrorCode::bad_range);
  if (!(decor.opacity >= 0 && decor.opacity <= 1)) return fail(ErrorCode::bad_range);
  if (decor.start > kMaxStampStart) return fail(ErrorCode::bad_range);

  stamp.opacity = decor.opacity > 0 ? decor.opacity : stamp.watermark ? kWatermarkOpacity : 1.0f;
  stamp.size = decor.size > 0 ? decor.size : stamp.watermark ? 0 : kDefaultTextSize;
  const std::string& color = decor.color;
  bool valid = color.size() == 7 && color[0] == '#';
  for (std::size_t i = 1; valid && i < 7; ++i) valid = hex_digit(color[i]) >= 0;
  for (int i = 0; i < 3; ++i) {
    const auto at = static_cast<std::size_t>(1 + 2 * i);
    stamp.rgb[i] = valid             ? static_cast<float>(hex_digit(color[at]) * 16 + hex_digit(color[at + 1])) / 255.0f
                   : stamp.watermark ? kWatermarkGray
                                     : 0.0f;
  }
  return stamp;
}

void replace_all(std::string& text, std::string_view what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The display frame of the upright page mapped onto the page's own space.
struct Placement {
  float m[6];
  float width, height;  // displayed
};

Placement placement(const BoxF& box, std::uint16_t rotation) {
  const auto [x0, y0, x1, y1] = box;
  const float w = x1 - x0, h = y1 - y0;
  switch (rotation) {
    case 90:
      return {{0, 1, -1, 0, x1, y0}, h, w};
    case 180:
      return {{-1, 0, 0, -1, x1, y1}, w, h};
    case 270:
      return {{0, -1, 1, 0, x0, y1}, h, w};
    default:
      return {{1, 0, 0, 1, x0, y0}, w, h};
  }
}

// The drawing commands of one stamped page.
std::string stamp_geometry(const Stamp& stamp, const std::string& text, const Placement& place, const std::string& font,
                           float size, const std::string& gs) {
  const float width = fonts::text_width(text, fonts::kFamilyHelvetica, false, false, size);
  const float w = place.width, h = place.height;
  float x = 0, y = 0, cos = 1, sin = 0;
  if (stamp.watermark) {
    const float angle = std::atan2(h, w);
    cos = std::cos(angle);
    sin = std::sin(angle);
    x = w * 0.5f - width * cos * 0.5f + size * sin * 0.35f;
    y = h * 0.5f - width * sin * 0.5f - size * cos * 0.35f;
  } else {
    x = stamp.align == 'l' ? kEdge : stamp.align == 'r' ? w - kEdge - width : (w - width) * 0.5f;
    y = stamp.top ? h - kEdge - 0.75f * size : kEdge;
  }
  auto n = [](float v) { return fixed_number(v, 3); };
  std::string out = "q";
  for (float v : place.m) out += " " + n(v);
  out += " cm /" + gs + " gs " + n(stamp.rgb[0]) + " " + n(stamp.rgb[1]) + " " + n(stamp.rgb[2]) + " rg BT /" + font +
         " " + n(size) + " Tf " + n(cos) + " " + n(sin) + " " + n(-sin) + " " + n(cos) + " " + n(x) + " " + n(y) +
         " Tm (" + fonts::escape_literal_string(text) + ") Tj ET Q\n";
  return out;
}

Status stamp_pages(PdfObjects& doc, const Stamp& stamp, const ipc::Decor& decor,
                   const std::vector<std::uint16_t>& indices) {
  QPDF& qpdf = doc.qpdf();
  auto pages = tree_pages(doc);
  if (!pages) return fail(pages.error());
  const std::uint64_t count = pages->size();
  std::vector<std::uint64_t> chosen(indices.begin(), indices.end());
  if (chosen.empty()) {
    for (std::uint64_t i = 0; i < count; ++i) chosen.push_back(i);
  }
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  if (!chosen.empty() && chosen.back() >= count) return fail(ErrorCode::bad_range);
  const std::uint64_t last = decor.start + count == 0 ? 0 : decor.start + count - 1;

  QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
  font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  font = qpdf.makeIndirectObject(font);
  QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
  state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
  state.replaceKey("/ca", real_of(stamp.opacity));
  state.replaceKey("/CA", real_of(stamp.opacity));
  state = qpdf.makeIndirectObject(state);

  for (const std::uint64_t p : chosen) {
    if (p == 0 && decor.skip_first) continue;
    const std::uint64_t number = std::min<std::uint64_t>(decor.start + p, 4'294'967'295u);
    std::string text = stamp.text;
    replace_all(text, "{n}", std::to_string(number));
    replace_all(text, "{total}", std::to_string(last));

    const auto ref = ref_of((*pages)[p]);
    if (!ref) return fail(ErrorCode::unsupported);
    const auto box = effective_page_box(doc, *ref);
    if (!box) return fail(box.error());
    const Placement place = placement(*box, page_rotation(doc, *ref));
    float size = stamp.size;
    if (size <= 0) {
      const float unit = std::max(fonts::text_width(text, fonts::kFamilyHelvetica, false, false, 1), 1.0f);
      size = std::clamp(std::sqrt(place.width * place.width + place.height * place.height) * 0.75f / unit,
                        kMinWatermarkSize, kMaxWatermarkSize);
    }
    auto font_name = ensure_page_resources(doc, *ref, "Font", "FKv", font);
    if (!font_name) return fail(font_name.error());
    auto gs_name = ensure_page_resources(doc, *ref, "ExtGState", "GKv", state);
    if (!gs_name) return fail(gs_name.error());
    auto appended = append_page_content(doc, *ref, stamp_geometry(stamp, text, place, *font_name, size, *gs_name));
    if (!appended) return appended;
  }
  return {};
}

}  // namespace

Result<std::string> ensure_page_resources(PdfObjects& doc, ipc::ObjectRef page, std::string_view category,
                                          std::string_view base_name, const QPDFObjectHandle& object, bool replace) {
  try {
    QPDFObjectHandle dict = object_at(doc, page);
    if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
    auto inherited = inherited_page_attr(doc, page, "Resources");
    QPDFObjectHandle resources =
        inherited && inherited->isDictionary() ? inherited->shallowCopy() : QPDFObjectHandle::newDictionary();
    const std::string key = "/" + std::string(category);
    QPDFObjectHandle entry = resources.getKey(key);
    QPDFObjectHandle names = entry.isDictionary() ? entry.shallowCopy() : QPDFObjectHandle::newDictionary();
    std::string name(base_name);
    while (!replace && names.hasKey("/" + name)) name += 'x';
    names.replaceKey("/" + name, object);
    resources.replaceKey(key, names);
    dict.replaceKey("/Resources", resources);
    return name;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

Status stamp_decorations(const std::string& source, const std::string& output, const ipc::Decor& decor,
                         const std::vector<std::uint16_t>& indices) {
  const auto stamp = check_decor(decor);
  if (!stamp) return fail(stamp.error());
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  try {
    auto stamped = stamp_pages(*doc, *stamp, decor, indices);
    if (!stamped) return stamped;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, output);
}

Status run_decorate(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                    const ipc::Decor& decor, const std::vector<std::uint16_t>& indices) {
  return write_verified(out, expected_pages,
                        [&](const std::string& tmp) { return stamp_decorations(source, tmp, decor, indices); });
}

void remove_temp_files(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) ::unlink(path.c_str());
}

}  // namespace kavro::pdf
