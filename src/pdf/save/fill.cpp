#include "pdf/save/fill.h"

#include <algorithm>
#include <functional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/winansi.h"
#include "pdf/annot/helpers.h"
#include "pdf/font_embed.h"
#include "pdf/form_fields.h"
#include "pdf/glyph_text.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"

namespace kavro::pdf {
namespace {

constexpr int kMaxFieldParentSteps = 16;
constexpr int kMaxFieldKidLevels = 8;
constexpr std::size_t kMaxFieldValueChars = 2000;
// Room left between the box and its text, in points.
constexpr float kPadding = 2;
// Baseline of a multi-line box's first line below its padding, and the
// distance between lines, in font sizes.
constexpr float kFirstBaseline = 0.8f;
constexpr float kLineSpacing = 1.15f;

QPDFObjectHandle real(float value) { return QPDFObjectHandle::newReal(number_text(value)); }

// The dictionary that holds the field's value: the widget or the first
// ancestor with FT, or wherever the Parent chain breaks off.
QPDFObjectHandle field_node(QPDFObjectHandle widget) {
  QPDFObjectHandle node = widget;
  for (int step = 0; step < kMaxFieldParentSteps; ++step) {
    if (!node.isDictionary() || node.hasKey("/FT")) return node;
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (!parent.isIndirect()) return node;
    node = parent;
  }
  return node;
}

bool is_widget(QPDFObjectHandle dict) {
  return dict.isDictionary() && dict.getKey("/Subtype").isNameAndEquals("/Widget");
}

// The widgets below `node` that show its value: kids that are no field of
// their own (no FT, no partial name), at any level.
void collect_widgets(QPDFObjectHandle node, int level, std::vector<QPDFObjectHandle>& out) {
  if (level >= kMaxFieldKidLevels) return;
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) return;
  for (QPDFObjectHandle kid : kids.aitems()) {
    if (!kid.isDictionary() || kid.hasKey("/FT") || kid.hasKey("/T")) continue;
    if (is_widget(kid)) out.push_back(kid);
    collect_widgets(kid, level + 1, out);
  }
}

// The widget the value came for, then every other widget of its field.
std::vector<QPDFObjectHandle> field_widgets(QPDFObjectHandle widget, QPDFObjectHandle node) {
  std::vector<QPDFObjectHandle> widgets{widget};
  if (!node.isDictionary() || node.isSameObjectAs(widget)) return widgets;
  std::vector<QPDFObjectHandle> kids;
  collect_widgets(node, 0, kids);
  for (const QPDFObjectHandle& kid : kids) {
    if (!kid.isSameObjectAs(widget)) widgets.push_back(kid);
  }
  return widgets;
}

bool has_state(QPDFObjectHandle widget, const std::string& state) {
  QPDFObjectHandle appearance = widget.getKey("/AP");
  if (!appearance.isDictionary()) return false;
  QPDFObjectHandle normal = appearance.getKey("/N");
  return normal.isDictionary() && normal.hasKey("/" + state);
}

// The text's own lines, each wrapped at spaces within `limit` points; a word
// wider than a line is broken between characters.
std::vector<std::string> wrap_lines(std::string_view text, float limit,
                                    const std::function<float(std::string_view)>& width) {
  std::vector<std::string> lines;
  const auto add_word = [&](std::string& line, const std::string& word) {
    std::string joined = line.empty() ? word : line + ' ' + word;
    if (line.empty() || width(joined) <= limit) {
      line = std::move(joined);
      return;
    }
    lines.push_back(std::move(line));
    line = word;
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view paragraph = text.substr(start, end == text.npos ? text.npos : end - start);
    std::string line;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
      const std::size_t space = std::min(paragraph.find(' ', at), paragraph.size());
      std::string word(paragraph.substr(at, space - at));
      // The pieces of a word wider than the line, each as wide as fits.
      while (width(word) > limit) {
        std::size_t cut = 0;
        for (std::size_t next = 0; next < word.size();) {
          base::next_utf8(word, next);
          if (cut > 0 && width(std::string_view(word).substr(0, next)) > limit) break;
          cut = next;
        }
        if (cut >= word.size()) break;
        add_word(line, word.substr(0, cut));
        lines.push_back(std::move(line));
        line.clear();
        word.erase(0, cut);
      }
      if (!word.empty()) add_word(line, word);
      at = space + 1;
    }
    lines.push_back(std::move(line));
    if (end == text.npos) return lines;
    start = end + 1;
  }
}

QPDFObjectHandle standard_font_resources() {
  QPDFObjectHandle helvetica = QPDFObjectHandle::newDictionary();
  helvetica.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  helvetica.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  helvetica.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
  helvetica.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/Helv", helvetica);
  return fonts;
}

// The appearance of `text` in a w x h box: Helvetica where WinAnsi holds the
// text, else the faces of the font registry, embedded for this widget alone.
// A multi-line field's text goes on several lines from the top.
QPDFObjectHandle text_appearance(PdfObjects& doc, float w, float h, const std::string& text, bool multiline) {
  QPDF& qpdf = doc.qpdf();
  const float size = std::min(12.0f, std::max(6.0f, h - 4.0f));
  const bool standard = fonts::winansi_encodable(text);
  const GlyphStyle style{size, false, false, fonts::kFamilyHelvetica};
  const auto width = [&](std::string_view line) {
    return standard ? fonts::text_width(line, fonts::kFamilyHelvetica, false, false, size)
                    : glyph_text_width(line, std::nullopt, style);
  };
  std::vector<std::string> lines{text};
  float baseline = size * 0.22f + (h - size) * 0.5f;
  if (multiline) {
    lines = wrap_lines(text, w - 2 * kPadding, width);
    baseline = h - kPadding - kFirstBaseline * size;
  }
  const float step = kLineSpacing * size;

  std::string content = "/Tx BMC q ";
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  if (standard) {
    content += "BT /Helv " + number_text(size) + " Tf 0 g 2 " + number_text(baseline) + " Td (" +
               fonts::escape_literal_string(lines[0]) + ") Tj";
    for (std::size_t i = 1; i < lines.size(); ++i) {
      content += " 0 " + number_text(-step) + " Td (" + fonts::escape_literal_string(lines[i]) + ") Tj";
    }
    content += " ET Q EMC";
    fonts = standard_font_resources();
  } else {
    // Each block of glyphs starts a line of its own, as the codes' rewriting expects.
    content += '\n';
    fonts::FontSubsets subsets;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      emit_glyph_text(content, subsets, lines[i], std::nullopt, style, "0 0 0", kPadding,
                      baseline - step * static_cast<float>(i));
    }
    content += "Q EMC";
    GlyphDrawing drawn = finish_glyph_text(content, subsets);
    content = std::move(drawn.content);
    enter_fonts(doc, fonts, embed_text_fonts(drawn.prepared, drawn.missing, doc));
  }
  QPDFObjectHandle stream = qpdf.newStream(content);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray({real(0), real(0), real(w), real(h)}));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  dict.replaceKey("/Resources", resources);
  return qpdf.makeIndirectObject(stream);
}

// The widget's normal appearance becomes `text` drawn in its Rect; a widget
// without a usable Rect keeps what it had.
void draw_widget(PdfObjects& doc, QPDFObjectHandle widget, const std::string& text, bool multiline) {
  const auto rect = read_rect(widget);
  if (!rect) return;
  QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
  normal.replaceKey("/N", text_appearance(doc, (*rect)[2] - (*rect)[0], (*rect)[3] - (*rect)[1], text, multiline));
  widget.replaceKey("/AP", normal);
}

void fill_check_box(PdfObjects& doc, const ipc::FieldValue& field, QPDFObjectHandle node,
                    const std::vector<QPDFObjectHandle>& widgets) {
  const std::string value = base::clean_text(field.value, kMaxFieldValueChars);
  if (value != "Off") {
    const std::string on = checkbox_on_state(doc, field.oid);
    if (on.empty() || on != value) return;
  }
  if (node.isDictionary()) node.replaceKey("/V", QPDFObjectHandle::newName("/" + value));
  // Every widget of the field shows the value: ticked where it is the
  // widget's own on-state, empty elsewhere.
  for (QPDFObjectHandle widget : widgets) {
    const bool ticked = value != "Off" && has_state(widget, value);
    widget.replaceKey("/AS", QPDFObjectHandle::newName(ticked ? "/" + value : "/Off"));
  }
}

void fill_text(PdfObjects& doc, const ipc::FieldValue& field, const std::string& kind, QPDFObjectHandle node,
               const std::vector<QPDFObjectHandle>& widgets) {
  if (!field_rect(doc, field.oid)) return;
  const bool multiline = kind == "text" && is_multiline(doc, field.oid);
  std::string value = multiline ? base::clean_lines(field.value, kMaxFieldValueChars)
                                : base::clean_text(field.value, kMaxFieldValueChars);
  // A choice is offered by the texts of its options: the field keeps the
  // value that goes with the one chosen and shows its text.
  std::string shown = value;
  if (kind == "choice") {
    const auto options = choice_options(doc, field.oid);
    value = choice_value(options, shown);
    shown = choice_label(options, value);
  }
  if (node.isDictionary()) node.replaceKey("/V", utf16be_text_string(value));
  for (QPDFObjectHandle widget : widgets) draw_widget(doc, widget, shown, multiline);
}

void fill_one(PdfObjects& doc, const ipc::FieldValue& field, const std::string& kind) {
  QPDFObjectHandle widget = object_at(doc, field.oid);
  if (!widget.isDictionary()) return;
  QPDFObjectHandle node = field_node(widget);
  const auto widgets = field_widgets(widget, node);
  if (kind == "check") {
    fill_check_box(doc, field, node, widgets);
  } else {
    fill_text(doc, field, kind, node, widgets);
  }
}

// Copy of a dictionary held in `value` (references followed), else empty.
QPDFObjectHandle dictionary_copy(QPDFObjectHandle value) {
  if (value.isDictionary()) return value.shallowCopy();
  return QPDFObjectHandle::newDictionary();
}

void ensure_default_resources(QPDFObjectHandle zapf, QPDFObjectHandle form, bool rebuild) {
  form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(rebuild));
  QPDFObjectHandle resources = dictionary_copy(form.getKey("/DR"));
  QPDFObjectHandle fonts = dictionary_copy(resources.getKey("/Font"));
  if (!fonts.hasKey("/ZaDb")) fonts.replaceKey("/ZaDb", zapf);
  resources.replaceKey("/Font", fonts);
  form.replaceKey("/DR", resources);
}

// A text or choice widget's value, as the listing gives it.
struct ShownValue {
  QPDFObjectHandle widget;
  std::string text;
  bool multiline = false;
};

std::vector<ShownValue> shown_values(PdfObjects& doc) {
  std::vector<ShownValue> values;
  auto pages = document_pages(doc);
  if (!pages) return values;
  for (const auto& page : *pages) {
    const auto page_ref = ref_of(page);
    if (!page_ref) continue;
    for (const ipc::ObjectRef ref : list_form_widgets(doc, *page_ref)) {
      const auto type = inherited_page_attr(doc, ref, "FT");
      const auto name = type ? name_of(*type) : std::nullopt;
      if (!name || (*name != "Tx" && *name != "Ch")) continue;
      const auto value = inherited_page_attr(doc, ref, "V");
      if (!value) continue;
      std::string text = pdf_text_to_string(*value);
      if (*name == "Ch") text = choice_label(choice_options(doc, ref), text);
      values.push_back({object_at(doc, ref), std::move(text), *name == "Tx" && is_multiline(doc, ref)});
    }
  }
  return values;
}

// Whether viewers may rebuild the fields' appearances from their default
// appearance: not once a value is beyond WinAnsi, which the simple font of
// a field's DA cannot draw (PDFium and poppler then show nothing, or the
// wrong letters, in place of the embedded faces drawn here). The widgets of
// such a form that have no appearance get one, as viewers no longer make it.
bool rebuildable_appearances(PdfObjects& doc) {
  const auto values = shown_values(doc);
  const bool rebuild = std::all_of(values.begin(), values.end(),
                                   [](const ShownValue& value) { return fonts::winansi_encodable(value.text); });
  if (rebuild) return true;
  for (ShownValue value : values) {
    if (!value.widget.hasKey("/AP")) draw_widget(doc, value.widget, value.text, value.multiline);
  }
  return false;
}

}  // namespace

void ensure_need_appearances(PdfObjects& doc) {
  try {
    QPDF& qpdf = doc.qpdf();
    QPDFObjectHandle root = qpdf.getTrailer().getKey("/Root");
    if (!root.isIndirect() || !root.isDictionary()) return;
    QPDFObjectHandle zapf = QPDFObjectHandle::newDictionary();
    zapf.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    zapf.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    zapf.replaceKey("/BaseFont", QPDFObjectHandle::newName("/ZapfDingbats"));
    zapf.replaceKey("/Name", QPDFObjectHandle::newName("/ZaDb"));
    zapf = qpdf.makeIndirectObject(zapf);
    // A form held by reference is changed where it lies; a direct one is
    // changed in the catalog itself.
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (form.isDictionary()) ensure_default_resources(zapf, form, rebuildable_appearances(doc));
  } catch (const std::exception&) {
    // A catalog the model cannot read keeps its form as it was.
  }
}

Status fill_form_fields(PdfObjects& doc, const std::vector<ipc::FieldValue>& fields) {
  if (fields.empty()) return {};
  if (fields.size() > kMaxFields) return fail(EngineError::too_large(kLabelFields));
  std::set<std::pair<std::uint32_t, std::uint16_t>> widgets;
  if (auto pages = document_pages(doc)) {
    for (const auto& page : *pages) {
      const auto ref = ref_of(page);
      if (!ref) continue;
      for (const auto& widget : list_form_widgets(doc, *ref)) widgets.emplace(widget.num, widget.gen);
    }
  }
  for (const auto& field : fields) {
    if (!widgets.contains({field.oid.num, field.oid.gen})) continue;
    const auto kind = field_kind(doc, field.oid);
    if (!kind) continue;
    try {
      fill_one(doc, field, *kind);
    } catch (const std::exception&) {
      // One field the model cannot change is left as it was.
    }
  }
  ensure_need_appearances(doc);
  return {};
}

}  // namespace kavro::pdf
