#include "pdf/popup_texts.h"

#include "pdf/limits.h"

namespace kavro::pdf {
namespace {

constexpr const char* kContents = "Contents";

// The kinds of annotation PDFium makes a popup for, by its numbers: text,
// line, square, circle, polygon, polyline, the four text markups, stamp,
// caret, ink, file attachment and redaction.
bool gets_popup(int subtype) {
  switch (subtype) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 17:
    case 28:
      return true;
    default:
      return false;
  }
}

class Annotation {
 public:
  Annotation(const PdfiumCall& api, FPDF_PAGE page, int index)
      : api_(api), annotation_(api->FPDFPage_GetAnnot(page, index)) {}
  ~Annotation() {
    if (annotation_ != nullptr) api_->FPDFPage_CloseAnnot(annotation_);
  }
  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;
  FPDF_ANNOTATION get() const { return annotation_; }

 private:
  const PdfiumCall& api_;
  FPDF_ANNOTATION annotation_;
};

}  // namespace

ShortPopupTexts::ShortPopupTexts(const PdfiumCall& api, FPDF_PAGE page) : api_(api), page_(page) {
  const int count = api->FPDFPage_GetAnnotCount(page);
  for (int index = 0; index < count; ++index) {
    const Annotation annotation(api, page, index);
    if (annotation.get() == nullptr || !gets_popup(api->FPDFAnnot_GetSubtype(annotation.get()))) continue;
    // Bytes of UTF-16 with the terminator.
    const unsigned long bytes = api->FPDFAnnot_GetStringValue(annotation.get(), kContents, nullptr, 0);
    if (bytes / 2 <= kMaxPopupTextUnits + 1) continue;
    Kept kept{index, std::vector<unsigned short>(bytes / 2)};
    if (api->FPDFAnnot_GetStringValue(annotation.get(), kContents, kept.text.data(), bytes) != bytes) continue;
    std::vector<unsigned short> cut(kept.text.begin(),
                                    kept.text.begin() + static_cast<std::ptrdiff_t>(kMaxPopupTextUnits));
    if (cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();  // half a pair
    cut.push_back(0);
    if (api->FPDFAnnot_SetStringValue(annotation.get(), kContents, cut.data())) kept_.push_back(std::move(kept));
  }
}

ShortPopupTexts::~ShortPopupTexts() {
  for (const Kept& kept : kept_) {
    const Annotation annotation(api_, page_, kept.index);
    if (annotation.get() != nullptr) api_->FPDFAnnot_SetStringValue(annotation.get(), kContents, kept.text.data());
  }
}

}  // namespace kavro::pdf
