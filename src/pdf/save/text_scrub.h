// The redacted words taken out of the rest of the file once the zone pages
// are burnt and cleaned: every text string masked wherever it lies, the
// streams that carry text (appearances, scripts, rich text, XFA, metadata,
// embedded files) masked or dropped, and the lookups that masked strings
// take part in (named destinations, field states) kept consistent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"
#include "pdf/save/name_tree_keys.h"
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

// The bytes of the string the scrub writes in place of a string of these
// bytes (its text masked, in UTF-16BE), or nothing when no term occurs in
// it. Keys that name something are masked alike wherever they lie.
std::optional<std::string> masked_string_bytes(std::string_view bytes, const TermMatcher& terms);

// Drops the document information, metadata, private data, scripts of the
// document and embedded files, and masks the terms everywhere else.
//
// With a scope, the objects gone through are those it lists and the
// catalog's, not every object of the file, and a name tree is read only
// where it may hold a term or takes a masked key: for a caller that knows
// the rest holds nothing scrub_may_change reports.
struct ScrubScope {
  std::vector<ipc::ObjectRef> objects;
  // Whether an object may hold something the scrub changes: those listed
  // and any other whose text gives it something to do.
  std::function<bool(ipc::ObjectRef)> may_change;
  // The name tree with this root as the file lays it out, the nodes that
  // may hold a term marked; nothing when it is not plain (it is then read
  // whole).
  std::function<std::optional<NameTreeLayout>(ipc::ObjectRef)> name_tree;
};
Status scrub_redacted_text(PdfObjects& doc, const RedactionTerms& terms, const ScrubScope* scope = nullptr);

// Whether the scrub may change an object that holds this name (its bytes as
// written, without the slash) or this string (its bytes as written between
// the delimiters, escapes read as the model reads them): a name it acts on
// whatever the terms, a name written with escapes, or a term.
bool scrub_may_change_name(std::string_view written, const TermMatcher& terms);
bool scrub_may_change_string(std::string_view written, bool hex, const TermMatcher& terms);

}  // namespace kavro::pdf
