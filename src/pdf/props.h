// Document properties: what the Info dictionary and PDFium say about the open
// document, and the two text functions used for them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "ipc/resp.h"

namespace kavro::pdf {

class PdfiumDocument;

// Never fails: absent or undecodable entries are empty texts.
ipc::DocProps document_info(const PdfiumDocument& doc);

// Whether a signature of the document still lies where it was signed: its
// byte range leaves out exactly its value, a hexadecimal string, in the file
// PDFium reads. Writing the file anew breaks such a signature.
bool signatures_in_place(const PdfiumDocument& doc);

using base::clean_text;

// "D:YYYYMMDDhhmm…" as "YYYY-MM-DD hh:mm" (or just the date); anything else
// comes back cleaned and cut to 40 characters.
std::string parse_pdf_date(std::string_view text);

}  // namespace kavro::pdf
