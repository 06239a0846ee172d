// Notes that no reader shows while every reader of the file's objects
// finds their text: hidden by their flags, or lying outside the page.
#include <qpdf/QPDFObjectHandle.hh>

#include "base/unicode.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {
namespace {

constexpr std::int64_t kFlagHidden = 2;
constexpr std::int64_t kFlagNoView = 32;

std::optional<UserRect> rect_of(QPDFObjectHandle annotation) {
  QPDFObjectHandle rect = annotation.getKey("/Rect");
  if (!rect.isArray() || rect.getArrayNItems() != 4) return std::nullopt;
  const auto v = numbers_to_f32(rect.getArrayAsVector());
  return UserRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

}  // namespace

std::optional<std::string> hidden_note_text(PdfObjects& doc, QPDFObjectHandle page, QPDFObjectHandle annotation) {
  if (!annotation.isDictionary()) return std::nullopt;
  QPDFObjectHandle subtype = annotation.getKey("/Subtype");
  if (!subtype.isName() || subtype.isNameAndEquals("/Link") || subtype.isNameAndEquals("/Widget") ||
      subtype.isNameAndEquals("/Popup")) {
    return std::nullopt;
  }
  std::string text = pdf_text_to_string(annotation.getKey("/Contents"));
  if (base::trim_white_space(text).empty()) return std::nullopt;
  QPDFObjectHandle flags = annotation.getKey("/F");
  if (flags.isInteger() && (flags.getIntValue() & (kFlagHidden | kFlagNoView)) != 0) return text;
  const auto rect = rect_of(annotation);
  const auto ref = ref_of(page);
  if (!rect || !ref) return std::nullopt;
  const auto box = effective_page_box(doc, *ref);
  if (!box) return std::nullopt;
  const auto& [x0, y0, x1, y1] = *box;
  const bool outside = rect->right < x0 || rect->left > x1 || rect->top < y0 || rect->bottom > y1;
  return outside ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

std::vector<HiddenNote> hidden_notes(PdfObjects& doc, QPDFObjectHandle page) {
  std::vector<HiddenNote> notes;
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return notes;
  for (QPDFObjectHandle annotation : annots.getArrayAsVector()) {
    if (auto text = hidden_note_text(doc, page, annotation)) {
      notes.push_back({rect_of(annotation).value_or(UserRect{}), std::move(*text)});
    }
  }
  return notes;
}

}  // namespace kavro::pdf
