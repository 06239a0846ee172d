// The redacted words taken out of the rest of the file once the zone pages
// are burnt and cleaned: every text string masked wherever it lies, the
// streams that carry text (appearances, scripts, rich text, XFA, metadata,
// embedded files) masked or dropped, and the lookups that masked strings
// take part in (named destinations, field states) kept consistent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

class PdfObjects;

// Finds redaction terms in lower-cased UTF-8 text.
class TermMatcher {
 public:
  explicit TermMatcher(const RedactionTerms& terms);
  bool empty() const { return terms_.empty(); }
  // The terms that occur in `lowered`, in the order they were given.
  std::vector<std::string_view> found_in(std::string_view lowered) const;
  bool occurs_in(std::string_view lowered) const;

 private:
  std::vector<std::string> terms_;
};

// The text with every occurrence of a term blacked out (U+2588, white space
// kept), or nothing when no term occurs in it.
std::optional<std::string> masked_text(const std::string& text, const TermMatcher& terms);

// Drops the document information, metadata, private data, scripts of the
// document and embedded files, and masks the terms everywhere else.
Status scrub_redacted_text(PdfObjects& doc, const RedactionTerms& terms);

}  // namespace kavro::pdf
