#include "pdf/form_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/objects.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

constexpr std::int64_t kFlagReadOnly = 0x1;
constexpr std::int64_t kFlagRadioOrPush = 0x18000;
constexpr std::int64_t kFlagPassword = 0x2000;
constexpr std::int64_t kFlagMultiline = 0x1000;
constexpr std::int64_t kFlagFileSelect = 0x100000;
constexpr std::int64_t kFlagComb = 0x1000000;

// Ff as an unsigned 32-bit set: a real truncated, below 0 (or not a number)
// none, above the range all.
std::int64_t field_flags(std::optional<QPDFObjectHandle> value) {
  if (!value) return 0;
  double number = 0;
  if (const auto integer = int_of(*value)) {
    number = static_cast<double>(*integer);
  } else if (value->isReal()) {
    number = std::trunc(value->getNumericValue());
  } else {
    return 0;
  }
  if (!(number > 0)) return 0;
  return number >= 4294967295.0 ? 4294967295 : static_cast<std::int64_t>(number);
}

// The font size the last Tf of a default appearance string sets ("/Helv 0 Tf
// 0 g" gives 0); nothing without a Tf after a number.
std::optional<float> appearance_font_size(std::string_view da) {
  std::optional<float> size;
  std::string_view previous;
  std::size_t at = 0;
  while (at < da.size()) {
    const std::size_t start = da.find_first_not_of(" \t\r\n\f", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(da.find_first_of(" \t\r\n\f", start), da.size());
    const std::string_view token = da.substr(start, end - start);
    if (token == "Tf") {
      float value = 0;
      const auto [stop, error] = std::from_chars(previous.data(), previous.data() + previous.size(), value);
      if (error == std::errc() && stop == previous.data() + previous.size() && std::isfinite(value)) size = value;
    }
    previous = token;
    at = end;
  }
  return size;
}

// The DA of the field, else of the form.
std::optional<std::string> default_appearance(PdfObjects& doc, ipc::ObjectRef widget) {
  auto da = inherited_page_attr(doc, widget, "DA");
  if (!da) {
    try {
      QPDFObjectHandle form = doc.qpdf().getTrailer().getKey("/Root").getKey("/AcroForm");
      if (form.isDictionary() && form.hasKey("/DA")) da = form.getKey("/DA");
    } catch (const std::exception&) {
    }
  }
  if (!da || !da->isString()) return std::nullopt;
  return da->getStringValue();
}

}  // namespace

std::optional<BoxF> read_rect(const QPDFObjectHandle& annotation) {
  try {
    QPDFObjectHandle dict = annotation;
    if (!dict.isDictionary()) return std::nullopt;
    const auto items = array_of(dict.getKey("/Rect"));
    if (!items || items->size() != 4) return std::nullopt;
    float n[4];
    for (std::size_t i = 0; i < 4; ++i) {
      QPDFObjectHandle item = (*items)[i];
      if (item.isIndirect() || !(item.isInteger() || item.isReal())) return std::nullopt;
      n[i] = number_to_f32(item);
      if (!std::isfinite(n[i])) return std::nullopt;
    }
    return BoxF{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<ipc::ObjectRef> list_form_widgets(PdfObjects& doc, ipc::ObjectRef page) {
  std::vector<ipc::ObjectRef> widgets;
  try {
    QPDFObjectHandle dict = object_at(doc, page);
    if (!dict.isDictionary()) return widgets;
    QPDFObjectHandle annots = dict.getKey("/Annots");
    if (!annots.isArray()) return widgets;
    for (auto& entry : annots.aitems()) {
      const auto ref = ref_of(entry);
      if (!ref) continue;
      QPDFObjectHandle annotation = entry;
      if (annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget")) {
        widgets.push_back(*ref);
      }
    }
  } catch (const std::exception&) {
    widgets.clear();
  }
  return widgets;
}

std::optional<std::string> field_kind(PdfObjects& doc, ipc::ObjectRef widget) {
  const auto type = inherited_page_attr(doc, widget, "FT");
  const auto flags_value = inherited_page_attr(doc, widget, "Ff");
  const std::int64_t flags = field_flags(flags_value);
  if (flags & kFlagReadOnly) return std::nullopt;
  const auto name = type ? name_of(*type) : std::nullopt;
  if (!name) return std::nullopt;
  if (*name == "Btn" && (flags & kFlagRadioOrPush) == 0) return "check";
  if (*name == "Tx" && (flags & kFlagPassword) == 0) return "text";
  if (*name == "Ch") return "choice";
  return std::nullopt;
}

std::optional<BoxF> field_rect(PdfObjects& doc, ipc::ObjectRef widget) { return read_rect(object_at(doc, widget)); }

std::string checkbox_on_state(PdfObjects& doc, ipc::ObjectRef widget) {
  try {
    QPDFObjectHandle dict = object_at(doc, widget);
    if (!dict.isDictionary()) return {};
    QPDFObjectHandle appearance = dict.getKey("/AP");
    if (!appearance.isDictionary()) return {};
    QPDFObjectHandle normal = appearance.getKey("/N");
    if (!normal.isDictionary()) return {};
    // The model keeps dictionary keys sorted, so "first" is in byte order.
    for (const auto& key : normal.getKeys()) {
      if (key != "/Off") return encode_utf8(decode_utf8_lossy(std::string_view(key).substr(1)));
    }
  } catch (const std::exception&) {
  }
  return {};
}

bool is_multiline(PdfObjects& doc, ipc::ObjectRef widget) {
  return (field_flags(inherited_page_attr(doc, widget, "Ff")) & kFlagMultiline) != 0;
}

std::optional<std::size_t> max_length(PdfObjects& doc, ipc::ObjectRef widget) {
  const auto value = inherited_page_attr(doc, widget, "MaxLen");
  const auto length = value ? int_of(*value) : std::nullopt;
  if (!length || *length <= 0) return std::nullopt;
  return static_cast<std::size_t>(*length);
}

FieldLook field_look(PdfObjects& doc, ipc::ObjectRef widget) {
  FieldLook look;
  const std::int64_t flags = field_flags(inherited_page_attr(doc, widget, "Ff"));
  const auto type = inherited_page_attr(doc, widget, "FT");
  const bool text = type && name_of(*type) == "Tx";
  look.multiline = text && (flags & kFlagMultiline) != 0;
  look.password = text && (flags & kFlagPassword) != 0;
  if (text) look.max_length = max_length(doc, widget);
  look.comb = text && look.max_length && (flags & kFlagComb) != 0 &&
              (flags & (kFlagMultiline | kFlagPassword | kFlagFileSelect)) == 0;
  if (const auto da = default_appearance(doc, widget)) look.auto_size = appearance_font_size(*da) == 0.0f;
  return look;
}

std::vector<ChoiceOption> choice_options(PdfObjects& doc, ipc::ObjectRef widget) {
  std::vector<ChoiceOption> options;
  auto opt = inherited_page_attr(doc, widget, "Opt");
  if (!opt || !opt->isArray()) return options;
  for (auto& element : opt->aitems()) {
    if (const auto pair = array_of(element)) {
      ChoiceOption option;
      if (!pair->empty()) option.value = pdf_text_to_string(pair->front());
      option.label = pair->size() >= 2 ? pdf_text_to_string((*pair)[1]) : option.value;
      options.push_back(std::move(option));
    } else {
      std::string text = pdf_text_to_string(element);
      options.push_back({text, text});
    }
  }
  return options;
}

std::string choice_label(const std::vector<ChoiceOption>& options, const std::string& value) {
  for (const auto& option : options) {
    if (option.value == value) return option.label;
  }
  return value;
}

std::string choice_value(const std::vector<ChoiceOption>& options, const std::string& label) {
  for (const auto& option : options) {
    if (option.label == label) return option.value;
  }
  return label;
}

}  // namespace kavro::pdf
