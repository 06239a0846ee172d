#include "pdf/save/fill.h"

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "fonts/winansi.h"
#include "pdf/field_appearance.h"
#include "pdf/form_fields.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"

namespace kavro::pdf {
namespace {

constexpr int kMaxFieldParentSteps = 16;
constexpr int kMaxFieldKidLevels = 8;
constexpr std::size_t kMaxFieldValueChars = 2000;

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
  const FieldLook look = field_look(doc, field.oid);
  // A value longer than the field's MaxLen keeps its first MaxLen
  // characters, as the window's field takes no more while typing; a line
  // break counts as one.
  const std::size_t limit = std::min(kMaxFieldValueChars, look.max_length.value_or(kMaxFieldValueChars));
  std::string value = look.multiline ? base::clean_lines(field.value, limit) : base::clean_text(field.value, limit);
  // A choice is offered by the texts of its options: the field keeps the
  // value that goes with the one chosen and shows its text.
  std::string shown = value;
  if (kind == "choice") {
    const auto options = choice_options(doc, field.oid);
    value = choice_value(options, shown);
    shown = choice_label(options, value);
  }
  if (node.isDictionary()) node.replaceKey("/V", utf16be_text_string(value));
  for (QPDFObjectHandle widget : widgets) {
    const auto ref = ref_of(widget);
    draw_field_widget(doc, widget, shown, ref ? field_look(doc, *ref) : look);
  }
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

// Whether viewers may rebuild the fields' appearances from their default
// appearance: not once a value is beyond WinAnsi, which the simple font of
// a field's DA cannot draw (PDFium and poppler then show nothing, or the
// wrong letters, in place of the embedded faces drawn here). The widgets
// such a form leaves to viewers get their appearance, as viewers no longer
// make it.
bool rebuildable_appearances(PdfObjects& doc) {
  const auto values = shown_field_values(doc);
  const bool rebuild = std::all_of(values.begin(), values.end(),
                                   [](const ShownValue& value) { return fonts::winansi_encodable(value.text); });
  if (!rebuild) draw_viewer_made_appearances(doc);
  return rebuild;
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
