/*
 * Works out a page's box and rotation from attributes that may sit on an ancestor in the page
 * tree, and wraps a page's content so that more can be drawn after it. The box and the rotation
 * share one lookup that climbs the Parent references, and faults there come back as an absent
 * value. The scan test stands apart: it goes through PDFium's loaded page and not the object
 * model.
 */
#include "pdf/page_attrs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

#include "base/inflate.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/object_texts.h"
#include "pdf/objects.h"
#include "pdf/pdfium.h"
#include "pdf/qpdf_errors.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

// Compressing pays only past the Filter entry it adds.
constexpr std::size_t kFlateOverhead = 19;

// A NaN gives way to the other operand, whichever side it is on; the result is NaN only when both
// are.
float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float nan_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// A box attribute as four floats in order, or nothing when it is not an array
// of exactly four items.
std::optional<BoxF> box_attr(PdfObjects& doc, ipc::ObjectRef page, std::string_view key) {
  auto value = inherited_page_attr(doc, page, key);
  if (!value || !value->isArray() || value->getArrayNItems() != 4) return std::nullopt;
  const std::vector<float> n = numbers_to_f32(value->getArrayAsVector());
  // The corners may be stored in either order: [612 792 0 0] becomes [0 0 612 792].
  return BoxF{nan_min(n[0], n[2]), nan_min(n[1], n[3]), nan_max(n[0], n[2]), nan_max(n[1], n[3])};
}

}  // namespace

std::optional<QPDFObjectHandle> inherited_page_attr(PdfObjects& doc, ipc::ObjectRef ref, std::string_view key) {
  const std::string name = "/" + std::string(key);
  try {
    // The count bounds the climb, so a Parent chain that loops back on itself still ends.
    for (int examined = 1;; ++examined) {
      QPDFObjectHandle dict = object_at(doc, ref);
      if (!dict.isDictionary()) return std::nullopt;
      if (dict.hasKey(name)) {
        QPDFObjectHandle value = dict.getKey(name);
        if (!value.isIndirect()) return value;
        if (value.isNull()) return std::nullopt;  // a reference to nothing
        // Callers read the value with the accessors, which do not follow
        // references: hand them the target itself.
        return value.isStream() ? value : value.shallowCopy();
      }
      // Only a reference is climbed; a Parent written as a direct dictionary ends the search.
      const auto parent = ref_of(dict.getKey("/Parent"));
      if (!parent || examined >= kMaxParentChain) return std::nullopt;
      ref = *parent;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Result<BoxF> effective_page_box(PdfObjects& doc, ipc::ObjectRef page) {
  const auto media = box_attr(doc, page, "MediaBox");
  if (!media) return fail(ErrorCode::unsupported);
  const auto crop = box_attr(doc, page, "CropBox");
  if (!crop) return *media;
  // The overlap takes the larger lower corner and the smaller upper one: media [0 0 612 792] with
  // crop [10 10 700 500] gives [10 10 612 500].
  const BoxF cut{nan_max((*media)[0], (*crop)[0]), nan_max((*media)[1], (*crop)[1]), nan_min((*media)[2], (*crop)[2]),
                 nan_min((*media)[3], (*crop)[3])};
  // Boxes that are apart or merely touch leave no area, and the CropBox is then ignored: a crop
  // from x 700 to 800 on a 612 wide page would give 700 < 612, which fails.
  if (cut[0] < cut[2] && cut[1] < cut[3]) return cut;
  return *media;
}

std::uint16_t page_rotation(PdfObjects& doc, ipc::ObjectRef page) {
  const auto value = inherited_page_attr(doc, page, "Rotate");
  if (!value) return 0;
  const float r = number_to_f32(*value);
  if (!std::isfinite(r)) return 0;
  std::int64_t whole;
  // Converting a float beyond the range of int64 is undefined in C++, so such values are pinned to
  // the ends before the cast below.
  if (r >= 9.2233720368547758e18f) {
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (r <= -9.2233720368547758e18f) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(r);
  }
  // The remainder keeps the sign of the dividend, hence the added turn: -90 becomes 270. The
  // division then rounds down to a quarter turn, so 100 gives 90 and 450 gives 90.
  std::int64_t turn = whole % 360;
  if (turn < 0) turn += 360;
  return static_cast<std::uint16_t>(turn / 90 * 90);
}

Status append_page_content(PdfObjects& doc, ipc::ObjectRef page, std::string content) {
  try {
    QPDFObjectHandle dict = object_at(doc, page);
    if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
    QPDFObjectHandle old = dict.getKey("/Contents");

    QPDF& qpdf = doc.qpdf();
    // This q is matched by the Q in the closing stream; the old content goes between them, and a
    // page without any gets just the two new streams.
    std::vector<QPDFObjectHandle> list{qpdf.newStream(std::string("q\n"))};
    if (old.isIndirect()) {
      // An array held by reference is unpacked into the new list, since an array nested in
      // Contents would not be a stream.
      if (old.isArray()) {
        for (auto& item : old.getArrayAsVector()) list.push_back(item);
      } else {
        list.push_back(old);
      }
    } else if (old.isArray()) {
      for (auto& item : old.getArrayAsVector()) list.push_back(item);
    }

    // The leading line break keeps Q from running into the last token of the old content.
    std::string data = "\nQ\n";
    data += content;
    content.clear();
    // A failed compression yields an empty string, which the test below turns into storing the
    // data as it is.
    std::string packed = base::deflate(data, 9).value_or(std::string());
    QPDFObjectHandle closing = qpdf.newStream();
    // With 100 bytes of data, 80 packed bytes are worth it (99 < 100) and 81 are not.
    if (!packed.empty() && packed.size() + kFlateOverhead < data.size()) {
      closing.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    } else {
      closing.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    list.push_back(closing);

    dict = object_at(doc, page);
    if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
    // The page is changed only in this last step, so an earlier failure leaves its Contents as
    // they were. The list goes in as a new array; an old array held by reference, which other
    // pages may share, is not altered.
    dict.replaceKey("/Contents", QPDFObjectHandle::newArray(list));
    return {};
  } catch (...) {
    // Also a document that has no object number left for the two streams.
    return fail(qpdf_error(std::current_exception()));
  }
}

bool is_scanned_page(const PdfiumDocument& doc, std::uint16_t index) {
  auto api = pdfium();
  // The index and the page's loadability are checked before PDFium is asked to load it.
  if (index >= api->FPDF_GetPageCount(doc.handle()) || !doc.loadable(index)) return false;
  PageHandle page(api->FPDF_LoadPage(doc.handle(), index));
  return page && is_scanned_page(page.get());
}

// One visible character that is not white space settles the answer as false at once, whereas an
// image only counts once the loop ends. A scan with an invisible text layer over it therefore
// still passes, and a blank page does not.
bool is_scanned_page(FPDF_PAGE page) {
  auto api = pdfium();
  TextPageHandle text(api->FPDFText_LoadPage(page));
  if (!text) return false;
  bool image = false;
  const ObjectTexts texts(api, text.get());
  for (int i = 0; i < kMaxScanObjects; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr) break;
    const int type = api->FPDFPageObj_GetType(object);
    if (type == 3) {
      image = true;
    } else if (type == 1) {
      const int mode = api->FPDFTextObj_GetTextRenderMode(object);
      if (mode == 3 || mode == 7) continue;  // invisible, clip only
      for (unsigned short unit : texts.of(object)) {
        // Surrogates are never white space, so each unit can be judged alone.
        if (!is_white_space(unit)) return false;
      }
    }
  }
  return image;
}

}  // namespace kavro::pdf
