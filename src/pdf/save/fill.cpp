#include "pdf/save/fill.h"

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "fonts/winansi.h"
#include "pdf/annot/helpers.h"
#include "pdf/form_fields.h"
#include "pdf/limits.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

constexpr int kMaxFieldParentSteps = 16;
constexpr std::size_t kMaxFieldValueChars = 2000;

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

// A one-line Helvetica appearance of `text` in a w x h box.
QPDFObjectHandle text_appearance(QPDF& qpdf, float w, float h, const std::string& text) {
  const float size = std::min(12.0f, std::max(6.0f, h - 4.0f));
  const float baseline = size * 0.22f + (h - size) * 0.5f;
  const std::string content = "/Tx BMC q BT /Helv " + number_text(size) + " Tf 0 g 2 " + number_text(baseline) +
                              " Td (" + fonts::escape_literal_string(text) + ") Tj ET Q EMC";
  QPDFObjectHandle stream = qpdf.newStream(content);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray({real(0), real(0), real(w), real(h)}));
  QPDFObjectHandle helvetica = QPDFObjectHandle::newDictionary();
  helvetica.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  helvetica.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  helvetica.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
  helvetica.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/Helv", helvetica);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  dict.replaceKey("/Resources", resources);
  return qpdf.makeIndirectObject(stream);
}

void fill_one(PdfObjects& doc, const ipc::FieldValue& field, const std::string& kind) {
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle widget = object_at(doc, field.oid);
  if (!widget.isDictionary()) return;
  const std::string value = base::clean_text(field.value, kMaxFieldValueChars);
  QPDFObjectHandle node = field_node(widget);
  if (kind == "check") {
    std::string state;
    if (value == "Off") {
      state = "Off";
    } else {
      state = checkbox_on_state(doc, field.oid);
      if (state.empty() || state != value) return;
    }
    if (node.isDictionary()) node.replaceKey("/V", QPDFObjectHandle::newName("/" + state));
    widget.replaceKey("/AS", QPDFObjectHandle::newName("/" + state));
    return;
  }
  const auto rect = field_rect(doc, field.oid);
  if (!rect) return;
  QPDFObjectHandle appearance = text_appearance(qpdf, (*rect)[2] - (*rect)[0], (*rect)[3] - (*rect)[1], value);
  if (node.isDictionary()) node.replaceKey("/V", utf16be_text_string(value));
  QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
  normal.replaceKey("/N", appearance);
  widget.replaceKey("/AP", normal);
}

// Copy of a dictionary held in `value` (references followed), else empty.
QPDFObjectHandle dictionary_copy(QPDFObjectHandle value) {
  if (value.isDictionary()) return value.shallowCopy();
  return QPDFObjectHandle::newDictionary();
}

void ensure_default_resources(QPDFObjectHandle zapf, QPDFObjectHandle form) {
  form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
  QPDFObjectHandle resources = dictionary_copy(form.getKey("/DR"));
  QPDFObjectHandle fonts = dictionary_copy(resources.getKey("/Font"));
  if (!fonts.hasKey("/ZaDb")) fonts.replaceKey("/ZaDb", zapf);
  resources.replaceKey("/Font", fonts);
  form.replaceKey("/DR", resources);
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
    if (form.isDictionary()) ensure_default_resources(zapf, form);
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
