#include "pdf/impose/impose.h"

#include <algorithm>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/paper.h"
#include "pdf/field_appearance.h"
#include "pdf/fixed_number.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/page_tree.h"
#include "pdf/qpdf_errors.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// Sheet sides in points: A4 and A3.
constexpr float kA4Short = base::kA4Width2, kA4Long = base::kA4Height2;
constexpr float kA3Short = base::kA4Height2, kA3Long = 1190.55f;

struct Layout {
  float width, height, margin;
  int rows;
  bool booklet;
};

// A page turned into a form: its reference and its size as displayed.
struct PageForm {
  QPDFObjectHandle form;
  float w, h;
};

QPDFObjectHandle reals(std::initializer_list<float> values) {
  std::vector<QPDFObjectHandle> items;
  for (float v : values) items.push_back(real_of(v));
  return QPDFObjectHandle::newArray(items);
}

// Four or six numbers of an array (items that are not numbers count as 0),
// or nothing when the array has another length.
std::optional<std::vector<float>> numbers(const QPDFObjectHandle& object, std::size_t count) {
  QPDFObjectHandle h = object;
  if (!h.isArray() || static_cast<std::size_t>(h.getArrayNItems()) != count) return std::nullopt;
  return numbers_to_f32(h.getArrayAsVector());
}

// A direct copy of a dictionary value (references followed), or an empty one.
QPDFObjectHandle dictionary_copy(QPDFObjectHandle value) {
  if (value.isDictionary()) return value.shallowCopy();
  return QPDFObjectHandle::newDictionary();
}

// The appearance a flattened annotation shows, or a null object.
QPDFObjectHandle normal_appearance(QPDFObjectHandle annot) {
  QPDFObjectHandle ap = annot.getKey("/AP");
  if (!ap.isDictionary() || !ap.hasKey("/N")) return QPDFObjectHandle::newNull();
  QPDFObjectHandle n = ap.getKey("/N");
  if (n.isIndirect() && n.isStream()) return n;
  if (!n.isDictionary()) return QPDFObjectHandle::newNull();
  const auto state = name_of(annot.getKey("/AS"));
  if (!state) return QPDFObjectHandle::newNull();
  QPDFObjectHandle chosen = n.getKey("/" + *state);
  if (chosen.isIndirect() && chosen.isStream()) return chosen;
  return QPDFObjectHandle::newNull();
}

// Paints the visible annotations' normal appearances into the form's content,
// each scaled from its box onto the annotation's rectangle, and each in its
// layer when it has one (a hidden layer's annotation stays hidden).
void flatten_annotations(QPDFObjectHandle page, std::string& content, QPDFObjectHandle xobjects,
                         QPDFObjectHandle properties) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return;
  const int count = std::min(annots.getArrayNItems(), static_cast<int>(kMaxFlattenedAnnots));
  for (int i = 0; i < count; ++i) {
    QPDFObjectHandle annot = annots.getArrayItem(i);
    if (!annot.isDictionary()) continue;
    if (const auto flags = int_of(annot.getKey("/F")); flags && (*flags & 2) != 0) continue;
    if (name_of(annot.getKey("/Subtype")) == "Popup") continue;
    const auto rect = numbers(annot.getKey("/Rect"), 4);
    if (!rect) continue;
    QPDFObjectHandle appearance = normal_appearance(annot);
    if (appearance.isNull()) continue;
    QPDFObjectHandle dict = appearance.getDict();
    const auto bbox = numbers(dict.getKey("/BBox"), 4);
    if (!bbox) continue;
    const std::vector<float> m = numbers(dict.getKey("/Matrix"), 6).value_or(std::vector<float>{1, 0, 0, 1, 0, 0});
    float xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    const float corners[4][2] = {
        {(*bbox)[0], (*bbox)[1]}, {(*bbox)[2], (*bbox)[1]}, {(*bbox)[2], (*bbox)[3]}, {(*bbox)[0], (*bbox)[3]}};
    for (const auto& c : corners) {
      const float x = m[0] * c[0] + m[2] * c[1] + m[4];
      const float y = m[1] * c[0] + m[3] * c[1] + m[5];
      xmin = std::min(xmin, x), xmax = std::max(xmax, x);
      ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
    if (!(xmax - xmin > 0) || !(ymax - ymin > 0)) continue;
    const float lox = std::min((*rect)[0], (*rect)[2]), hix = std::max((*rect)[0], (*rect)[2]);
    const float loy = std::min((*rect)[1], (*rect)[3]), hiy = std::max((*rect)[1], (*rect)[3]);
    const float sx = (hix - lox) / (xmax - xmin);
    const float sy = (hiy - loy) / (ymax - ymin);
    const float tx = lox - xmin * sx;
    const float ty = loy - ymin * sy;
    const std::string name = "PAa" + std::to_string(i);
    QPDFObjectHandle layer = annot.getKey("/OC");
    const bool layered = layer.isDictionary();
    if (layered) {
      content += "/OC /" + name + " BDC ";
      properties.replaceKey("/" + name, layer);
    }
    content += "q " + fixed_number(sx, 5) + " 0 0 " + fixed_number(sy, 5) + " " + fixed_number(tx, 3) + " " +
               fixed_number(ty, 3) + " cm /" + name + " Do Q" + (layered ? " EMC" : "") + "\n";
    xobjects.replaceKey("/" + name, appearance);
  }
}

// The page's content, resources and annotation appearances as one form that
// maps the visible box, turned as displayed, onto [0, w] x [0, h].
Result<PageForm> page_form(PdfObjects& doc, QPDFObjectHandle page) {
  const auto ref = ref_of(page);
  if (!ref) return fail(ErrorCode::unsupported);
  const auto box = effective_page_box(doc, *ref);
  if (!box) return fail(box.error());
  const auto [x0, y0, x1, y1] = *box;
  const std::uint16_t rotation = page_rotation(doc, *ref);
  float w = x1 - x0, h = y1 - y0;
  if (rotation == 90 || rotation == 270) std::swap(w, h);

  auto drawn = page_content_data(page, kMaxFormContentBytes - 2);
  if (!drawn) return fail(EngineError::too_large(kLabelContent));
  std::string content = "q\n" + *drawn;

  QPDFObjectHandle resources =
      dictionary_copy(inherited_page_attr(doc, *ref, "Resources").value_or(QPDFObjectHandle::newNull()));
  QPDFObjectHandle xobjects = dictionary_copy(resources.getKey("/XObject"));
  QPDFObjectHandle properties = dictionary_copy(resources.getKey("/Properties"));
  flatten_annotations(page, content, xobjects, properties);
  content += "\nQ\n";
  resources.replaceKey("/XObject", xobjects);
  if (!properties.getKeys().empty()) resources.replaceKey("/Properties", properties);

  std::vector<float> matrix;
  switch (rotation) {
    case 90:
      matrix = {0, -1, 1, 0, -y0, x1};
      break;
    case 180:
      matrix = {-1, 0, 0, -1, x1, y1};
      break;
    case 270:
      matrix = {0, 1, -1, 0, y1, -x0};
      break;
    default:
      matrix = {1, 0, 0, 1, -x0, -y0};
  }
  QPDFObjectHandle form = doc.qpdf().newStream(content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", reals({x0, y0, x1, y1}));
  dict.replaceKey("/Matrix", reals({matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]}));
  dict.replaceKey("/Resources", resources);
  return PageForm{form, w, h};
}

std::optional<Layout> layout_of(const std::string& mode, bool big) {
  const float s = big ? kA3Short : kA4Short;
  const float l = big ? kA3Long : kA4Long;
  if (mode == "2up") return Layout{l, s, 14, 1, false};
  if (mode == "4up") return Layout{s, l, 14, 2, false};
  if (mode == "booklet") return Layout{l, s, 0, 1, true};
  return std::nullopt;
}

// One sheet: each present slot paints its page's form scaled into its cell.
QPDFObjectHandle make_sheet(QPDF& qpdf, const Layout& layout, const Sheet& sheet, const std::vector<PageForm>& forms,
                            const QPDFObjectHandle& pages_node) {
  const float cw = (layout.width - 2 * layout.margin) * 0.5f;
  const float ch = (layout.height - 2 * layout.margin) / static_cast<float>(layout.rows);
  const float top = layout.height - layout.margin;
  std::string content;
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  for (std::size_t k = 0; k < sheet.size(); ++k) {
    if (!sheet[k].present || sheet[k].page >= forms.size()) continue;
    const PageForm& page = forms[sheet[k].page];
    const float sw = cw / page.w, sh = ch / page.h;
    const float s = std::isnan(sw) ? sh : std::isnan(sh) ? sw : std::min(sw, sh);
    const auto column = static_cast<float>(k % 2);
    const auto row = static_cast<float>(k / 2);
    float dx = (cw - page.w * s) * 0.5f;
    if (layout.booklet) dx = k % 2 == 0 ? cw - page.w * s : 0;
    const float x = column * cw + layout.margin + dx;
    const float y = top - (row + 1) * ch + (ch - page.h * s) * 0.5f;
    const std::string name = "P" + std::to_string(k);
    const std::string scale = fixed_number(s, 5);
    content += "q " + scale + " 0 0 " + scale + " " + fixed_number(x, 2) + " " + fixed_number(y, 2) + " cm /" + name +
               " Do Q\n";
    xobjects.replaceKey("/" + name, page.form);
  }
  QPDFObjectHandle stream = qpdf.newStream(content);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  dict.replaceKey("/Parent", pages_node);
  dict.replaceKey("/MediaBox", reals({0, 0, layout.width, layout.height}));
  dict.replaceKey("/Contents", stream);
  dict.replaceKey("/Resources", resources);
  return qpdf.makeIndirectObject(dict);
}

}  // namespace

std::vector<Sheet> pairs_per_sheet(std::uint32_t n) {
  std::vector<Sheet> sheets;
  for (std::uint32_t j = 0; j < n - n / 2; ++j) {
    sheets.push_back({Slot{true, 2 * j}, Slot{2 * j + 1 < n, 2 * j + 1}});
  }
  return sheets;
}

std::vector<Sheet> quads_per_sheet(std::uint32_t n) {
  std::vector<Sheet> sheets;
  for (std::uint32_t j = 0; j < (n + 3) / 4; ++j) {
    Sheet sheet;
    for (std::uint32_t i = 4 * j; i < 4 * j + 4; ++i) sheet.push_back(Slot{i < n, i});
    sheets.push_back(sheet);
  }
  return sheets;
}

std::vector<Sheet> booklet_order(std::uint32_t n) {
  const std::uint32_t total = (n + 3) / 4 * 4;
  auto slot = [n](std::uint32_t page) { return Slot{page < n, page}; };
  std::vector<Sheet> sheets;
  for (std::uint32_t k = 0; 2 * k < total / 2; ++k) {
    sheets.push_back({slot(total - 1 - 2 * k), slot(2 * k)});
    sheets.push_back({slot(2 * k + 1), slot(total - 2 - 2 * k)});
  }
  return sheets;
}

Status impose_pages(const std::string& source, const std::string& output, const std::string& mode, bool big) {
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  try {
    auto pages = tree_pages(*doc);
    if (!pages) return fail(pages.error());
    if (pages->empty() || pages->size() > kMaxImposePages) return fail(EngineError::too_large(kLabelPages));
    // The sheets show only drawn appearances: values that viewers would
    // draw themselves are drawn first.
    draw_viewer_made_appearances(*doc);
    std::vector<PageForm> forms;
    forms.reserve(pages->size());
    for (QPDFObjectHandle& page : *pages) {
      auto form = page_form(*doc, page);
      if (!form) return fail(form.error());
      forms.push_back(std::move(*form));
    }
    const auto layout = layout_of(mode, big);
    if (!layout) return fail(ErrorCode::unsupported);

    QPDF& qpdf = doc->qpdf();
    QPDFObjectHandle pages_node = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    const auto n = static_cast<std::uint32_t>(forms.size());
    const std::vector<Sheet> sheets = mode == "2up"   ? pairs_per_sheet(n)
                                      : mode == "4up" ? quads_per_sheet(n)
                                                      : booklet_order(n);
    std::vector<QPDFObjectHandle> kids;
    kids.reserve(sheets.size());
    for (const Sheet& sheet : sheets) kids.push_back(make_sheet(qpdf, *layout, sheet, forms, pages_node));
    pages_node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    pages_node.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    pages_node.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));

    QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", pages_node);
    QPDFObjectHandle trailer = qpdf.getTrailer();
    // The pages' layers stay layers, each in the state it opens in.
    QPDFObjectHandle layers = trailer.getKey("/Root").getKey("/OCProperties");
    if (layers.isDictionary()) catalog.replaceKey("/OCProperties", layers);
    trailer.replaceKey("/Root", qpdf.makeIndirectObject(catalog));
    trailer.removeKey("/Info");
    // The page cache of the model still lists the old pages.
    qpdf.updateAllPagesCache();
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, output, WriteForm{.prune = true, .compress = true});
}

Status run_impose(const std::string& dest, const std::string& source, const std::string& mode, bool big) {
  return write_verified(dest, std::nullopt,
                        [&](const std::string& tmp) { return impose_pages(source, tmp, mode, big); });
}

}  // namespace kavro::pdf
