#include "pdf/props.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

#include "base/io.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/pdfium.h"
#include "pdf/unicode.h"

namespace kavro::pdf {

std::string parse_pdf_date(std::string_view text) {
  std::string_view rest = trim_white_space(text);
  while (rest.starts_with("D:")) rest.remove_prefix(2);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits < 8) return clean_text(text, 40);
  std::string out;
  out.append(rest.substr(0, 4)).append("-").append(rest.substr(4, 2)).append("-").append(rest.substr(6, 2));
  if (digits >= 12) out.append(" ").append(rest.substr(8, 2)).append(":").append(rest.substr(10, 2));
  return out;
}

namespace {

std::string meta_text(FPDF_DOCUMENT document, const char* key) {
  auto api = pdfium();
  const unsigned long length = api->FPDF_GetMetaText(document, key, nullptr, 0);
  if (length == 0 || length % 2 != 0) return {};
  std::vector<unsigned short> units(length / 2);
  api->FPDF_GetMetaText(document, key, units.data(), length);
  return clean_text(utf16_to_utf8_lossy(units.data(), units.size()), kMaxInfoChars);
}

std::string version_text(FPDF_DOCUMENT document) {
  int version = 0;
  if (!pdfium()->FPDF_GetFileVersion(document, &version)) return "Unset";
  if (version >= 10 && version <= 17) return "1." + std::to_string(version - 10);
  if (version == 20) return "2.0";
  return "Other(" + std::to_string(version) + ")";
}

// Signatures looked at, and the longest signature value read.
constexpr int kMaxCheckedSignatures = 50;
constexpr std::uint64_t kMaxSignatureGap = 1 << 20;

// Whether the bytes of the file between the two parts a signature covers are
// a hexadecimal string and nothing else.
bool gap_holds_value(int file, std::uint64_t from, std::uint64_t to) {
  std::string gap(to - from, '\0');
  if (!base::read_exact_at(file, from, gap.data(), gap.size())) return false;
  if (gap.size() < 2 || gap.front() != '<' || gap.back() != '>') return false;
  return std::all_of(gap.begin() + 1, gap.end() - 1,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool signatures_in_place(const PdfiumDocument& doc) {
  std::vector<std::array<int, 4>> ranges;
  {
    auto api = pdfium();
    const int count = std::min(api->FPDF_GetSignatureCount(doc.handle()), kMaxCheckedSignatures);
    for (int i = 0; i < count; ++i) {
      FPDF_SIGNATURE signature = api->FPDF_GetSignatureObject(doc.handle(), i);
      std::array<int, 4> range{};
      if (signature != nullptr && api->FPDFSignatureObj_GetByteRange(signature, range.data(), range.size()) == 4) {
        ranges.push_back(range);
      }
    }
  }
  const std::uint64_t length = doc.file_length();
  return std::any_of(ranges.begin(), ranges.end(), [&](const std::array<int, 4>& r) {
    if (r[0] != 0 || r[1] <= 0 || r[2] <= r[1] || r[3] < 0) return false;
    const auto from = static_cast<std::uint64_t>(r[1]), to = static_cast<std::uint64_t>(r[2]);
    return to - from <= kMaxSignatureGap && to + static_cast<std::uint64_t>(r[3]) <= length &&
           gap_holds_value(doc.file(), from, to);
  });
}

ipc::DocProps document_info(const PdfiumDocument& doc) {
  FPDF_DOCUMENT document = doc.handle();
  ipc::DocProps props;
  props.locked = pdfium()->FPDF_GetSecurityHandlerRevision(document) != -1;
  props.title = meta_text(document, "Title");
  props.author = meta_text(document, "Author");
  props.subject = meta_text(document, "Subject");
  props.keywords = meta_text(document, "Keywords");
  props.creator = meta_text(document, "Creator");
  props.producer = meta_text(document, "Producer");
  props.created = parse_pdf_date(meta_text(document, "CreationDate"));
  props.modified = parse_pdf_date(meta_text(document, "ModDate"));
  props.version = version_text(document);
  return props;
}

}  // namespace kavro::pdf
