// What an output of a page operation keeps of the document-level structure
// its pages belong to: their page labels, the structure tree of a tagged
// file, the bookmarks and links that lead to them and the article threads
// that run through them. A cut (a deletion, an extraction, each part of a
// split) keeps them for the pages it keeps and nothing of the others; a join
// brings the added pages' own; pages that move or are made anew keep the
// labels of the pages around them as they were.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "pdf/pages/tree.h"
#include "pdf/result.h"

class QPDF;
class QPDFObjectHandle;
class QPDFObjGen;

namespace kavro::pdf {

class PdfObjects;

// The page labels of one document, read once: a reader shows a page by its
// label, the author's numbering ("iv", "A-3"), where a document has them.
class LabelSource {
 public:
  explicit LabelSource(QPDF& doc);
  LabelSource(LabelSource&&) noexcept;
  LabelSource& operator=(LabelSource&&) noexcept;
  ~LabelSource();

  bool labelled() const;
  // Number-tree entries (index, label dictionary) that label its pages
  // `first` to `last` when they stand from index `at` of another document.
  void append_range(long long first, long long last, long long at, std::vector<QPDFObjectHandle>& nums) const;

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

// A page of an output: page `index` of `source`, or a page the operation
// made (no source), which gets an empty label.
struct LabelledPage {
  const LabelSource* source = nullptr;
  std::size_t index = 0;
};

// Gives each page of `pages` (the output's, in order) the label it had in
// its own document, on the catalog of `doc`; leaves the catalog alone when no
// source is labelled. Throws what qpdf throws.
void write_page_labels(QPDF& doc, const std::vector<LabelledPage>& pages, UndoLog* undo);

// Every cut of one document: read once, applied per output.
class KeptStructure {
 public:
  // `pages` in page order.
  static Result<KeptStructure> prepare(PdfObjects& doc, const std::vector<QPDFObjectHandle>& pages);

  KeptStructure(KeptStructure&&) noexcept;
  KeptStructure& operator=(KeptStructure&&) noexcept;
  ~KeptStructure();

  // Keeps what leads to the `kept` pages; `gone` holds the annotations that
  // leave with the others. Runs before their references are dropped; with
  // `undo`, running it last to first gives the document as prepared.
  Status apply(PdfObjects& doc, const std::vector<bool>& kept, const std::set<QPDFObjGen>& gone, UndoLog* undo) const;

  struct Plan;

 private:
  explicit KeptStructure(std::unique_ptr<Plan> plan);
  std::unique_ptr<Plan> plan_;
};

// The join of a tagged document: the structure of the added pages (`copies`,
// already in `to`) joins the base's structure tree, numbered after the base's
// own, its top elements placed before the first that leads to page `before`
// of the base or later; role and class names the base gives another meaning
// are renamed. Pages of an untagged document lose the numbers that would
// lead them into the base's tree. Throws what qpdf throws.
void carry_structure_tree(PdfObjects& base, QPDF& from, QPDFObjectHandle added_catalog,
                          const std::vector<QPDFObjectHandle>& copies, std::size_t before);

}  // namespace kavro::pdf
