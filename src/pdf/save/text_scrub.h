// The redacted words taken out of the rest of the file once the zone pages
// are burnt and cleaned: every text string masked wherever it lies, the
// streams that carry text (appearances, scripts, rich text, XFA, metadata,
// embedded files) masked or dropped, and the lookups that masked strings
// take part in (named destinations, field states) kept consistent.
#pragma once

#include <cstdint>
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

// Finds redaction terms in caseless UTF-8 text (base::caseless: the terms
// are made caseless too), at a cost that grows with the text and not with
// the number of terms; and sets the keys it masks apart.
class TermMatcher {
 public:
  explicit TermMatcher(const RedactionTerms& terms);
  bool empty() const { return terms_.empty(); }
  // The terms that occur in `folded`, caseless, in the order they were
  // given.
  std::vector<std::string_view> found_in(std::string_view folded) const;
  bool occurs_in(std::string_view folded) const;
  // For each byte of `folded`, the length in bytes of the longest term that
  // ends with it, 0 where none does.
  std::vector<std::uint32_t> longest_ends(std::string_view folded) const;
  // "-" and 16 hexadecimal digits that a masked key ends with, so that keys
  // that differ stay apart once masked: the same for the same key (the text
  // of a string, the bytes of a name, alike for a name in UTF-8 and a string
  // of the same text) from one matcher, unrelated otherwise, and telling
  // nothing of the key.
  std::string key_tag(std::string_view key) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // A state of the automaton: the terms read so far end in its prefix.
  struct State {
    std::uint32_t edges = 0, edge_count = 0;  // in edges_, by byte
    std::uint32_t fallback = 0;               // the longest proper suffix that is a state
    std::uint32_t ends = kNone;               // the term this prefix is
    std::uint32_t also = kNone;               // the nearest fallback with a term
  };

  std::uint32_t step(std::uint32_t state, unsigned char byte) const;
  std::uint32_t child(std::uint32_t state, unsigned char byte) const;
  // Calls `found` with the index of each term as it ends in `lowered`, until
  // it returns false.
  template <class Found>
  void scan(std::string_view folded, Found found) const;

  std::vector<std::string> terms_;
  std::vector<State> states_;
  std::vector<std::pair<unsigned char, std::uint32_t>> edges_;
  std::uint64_t key0_ = 0, key1_ = 0;
};

// The text with every occurrence of a term blacked out (U+2588, white space
// kept), or nothing when no term occurs in it. Terms are found in the text
// made caseless, and each character that such an occurrence comes from is
// blacked out (a letter and the marks that combine with it together).
std::optional<std::string> masked_text(const std::string& text, const TermMatcher& terms);

// The bytes of the string the scrub writes in place of a string of these
// bytes (its text masked, in UTF-16BE), or nothing when no term occurs in
// it.
std::optional<std::string> masked_string_bytes(std::string_view bytes, const TermMatcher& terms);

// The same for a string of bytes that no reader shows as text, in the
// encoding it is written in: UTF-8 and UTF-16 keep their block, and in
// PDFDocEncoding each character masked becomes an asterisk, its length kept.
std::optional<std::string> masked_bytes_as_written(std::string_view bytes, const TermMatcher& terms);

// The same for a string that names something (a key of a name tree, a
// destination named by a link): the masked text and its key tag, so that two
// keys stay two, in UTF-8 without a mark: the bytes of the name it is masked
// to, for the readers that look a string up among names. Keys are masked
// alike wherever they lie.
std::optional<std::string> masked_key_bytes(std::string_view bytes, const TermMatcher& terms);

// What an annotation shows or holds as its value: its contents (and the
// text of its rich contents), a widget's field value (held in a string, a
// list or a stream) and captions, the text its appearances draw; for an
// open pop-up, the contents of the annotation it belongs to. Their words
// become redaction terms when a zone takes the annotation.
std::vector<std::string> annotation_texts(QPDFObjectHandle annotation);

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
// The same with the terms' matcher already built: a caller that scrubs
// several documents of one save builds it once, and their masked keys
// then agree.
Status scrub_redacted_text(PdfObjects& doc, const TermMatcher& matcher, const ScrubScope* scope = nullptr);

// Whether the scrub may change an object that holds this name (its bytes as
// written, without the slash) or this string (its bytes as written between
// the delimiters, escapes read as the model reads them): a key or kind the
// scrub acts on by name whatever the terms (its own list, the one its walk
// follows), a name written with escapes, or a term.
bool scrub_may_change_name(std::string_view written, const TermMatcher& terms);
bool scrub_may_change_string(std::string_view written, bool hex, const TermMatcher& terms);

}  // namespace kavro::pdf
