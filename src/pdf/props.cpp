#include "pdf/props.h"

#include <vector>

#include "pdf/document.h"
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
  auto text = utf16_to_utf8_strict(units.data(), units.size());
  return text ? clean_text(*text, 1000) : std::string();
}

std::string version_text(FPDF_DOCUMENT document) {
  int version = 0;
  if (!pdfium()->FPDF_GetFileVersion(document, &version)) return "Unset";
  if (version >= 10 && version <= 17) return "1." + std::to_string(version - 10);
  if (version == 20) return "2.0";
  return "Other(" + std::to_string(version) + ")";
}

}  // namespace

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
