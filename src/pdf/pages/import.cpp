// Pages between files: insertion of another file, extraction, merging, and
// the split into parts.
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/copy_writer.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_tree.h"
#include "pdf/pages/cut.h"
#include "pdf/pages/join.h"
#include "pdf/pages/kept_structure.h"
#include "pdf/pages/pages.h"
#include "pdf/pages/tree.h"
#include "pdf/qpdf_errors.h"
#include "pdf/used_resources.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// zlib's level for the object streams of a split's parts.
constexpr int kPartLevel = 1;

using Pages = std::vector<ipc::ObjectRef>;

// Each joined page hangs under `parent`.
Status set_parent(PdfObjects& doc, const Pages& pages, ipc::ObjectRef parent) {
  QPDFObjectHandle node = object_at(doc, parent);
  for (const auto& page : pages) {
    QPDFObjectHandle dict = object_at(doc, page);
    if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
    dict.replaceKey("/Parent", node);
  }
  return {};
}

// One handle per reference, in the same order, ready to be spliced into a Kids array.
std::vector<QPDFObjectHandle> handles_of(PdfObjects& doc, const Pages& pages) {
  std::vector<QPDFObjectHandle> handles;
  handles.reserve(pages.size());
  for (const auto& page : pages) handles.push_back(object_at(doc, page));
  return handles;
}

// Joins the pages of `other` into the loaded `source`, lists them in the node that already lists
// their neighbour, then brings labels and Counts into line before writing to `tmp`.
Status insert_body(const std::string& tmp, const std::string& other, std::uint16_t at, const std::string& source) {
  auto base = load_pdf_limited(source);
  if (!base) return fail(base.error());
  auto added = load_pdf_limited(other);
  if (!added) return fail(added.error());
  auto base_pages = page_refs(*base);
  if (!base_pages) return fail(base_pages.error());
  const std::size_t n = base_pages->size();
  // `at` may equal the page count, which appends: with 3 pages, 0 to 3 are accepted. An empty base
  // has no page to place the new ones beside.
  if (n == 0 || at > n) return fail(ErrorCode::bad_range);
  auto added_pages = page_refs(*added);
  if (!added_pages) return fail(added_pages.error());
  const std::size_t m = added_pages->size();
  if (m == 0) return fail(ErrorCode::bad_range);
  if (n + m > kMaxInsertedTotal) return fail(EngineError::too_large(kLabelPages));
  std::optional<LabelSource> base_labels, added_labels;
  // Both label sources are built before the join and the new Kids change the base.
  try {
    base_labels.emplace(base->qpdf());
    added_labels.emplace(added->qpdf());
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  auto added_join = join_document(*base, *added, *added_pages, at);
  if (!added_join) return fail(added_join.error());
  const Pages& joined = added_join->pages;

  // The neighbour that fixes the place: the page now at `at`, or the last page when appending.
  // With 3 pages, `at` 1 takes page 1 and inserts before it, while `at` 3 takes page 2 and inserts
  // after it.
  const ipc::ObjectRef reference = (*base_pages)[at < n ? at : n - 1];
  const auto parent = page_parent(*base, reference);
  if (!parent) return fail(ErrorCode::unsupported);
  try {
    if (auto placed = set_parent(*base, joined, *parent); !placed) return placed;
    QPDFObjectHandle node = object_at(*base, *parent);
    if (!node.isDictionary()) return fail(ErrorCode::unsupported);
    QPDFObjectHandle kids = node.getKey("/Kids");
    // The position counts within this node's Kids, not within the document, so `at` cannot be used
    // for it: a nested node may list page 5 as its first kid.
    const auto position = kid_position(kids, reference);
    if (!position) return fail(ErrorCode::unsupported);
    std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
    const auto new_pages = handles_of(*base, joined);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(*position + (at < n ? 0 : 1)), new_pages.begin(),
                 new_pages.end());
    kids.setArrayFromVector(items);
    // The new page order, each page paired with the labels of its own document and its index
    // there. With n = 3, m = 2 and `at` 1 it reads base 0, added 0, added 1, base 1, base 2.
    std::vector<LabelledPage> order;
    for (std::size_t i = 0; i < at; ++i) order.push_back({&*base_labels, i});
    for (std::size_t i = 0; i < m; ++i) order.push_back({&*added_labels, i});
    for (std::size_t i = at; i < n; ++i) order.push_back({&*base_labels, i});
    write_page_labels(base->qpdf(), order, nullptr);
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  // The node may lie deep in the tree, so its own Count and those of the nodes above it all grow
  // by m.
  if (auto counted = raise_counts(*base, *parent, static_cast<std::int64_t>(m)); !counted) return counted;
  if (auto kept = keep_used_resources(*base); !kept) return kept;
  return write_pdf_pruned(*base, tmp);
}

Status extract_body(const std::string& tmp, const std::string& source, const std::vector<std::uint16_t>& indices) {
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  auto pages = page_refs(*doc);
  if (!pages) return fail(pages.error());
  if (indices.empty()) return fail(ErrorCode::bad_range);
  std::vector<bool> kept(pages->size(), false);
  // Indices only mark pages, so their order and repeats are lost: {2, 0, 2} keeps pages 0 and 2,
  // once each, in document order.
  for (const auto index : indices) {
    if (index >= pages->size()) return fail(ErrorCode::bad_range);
    kept[index] = true;
  }
  auto cut = PageCut::prepare(*doc);
  if (!cut) return fail(cut.error());
  // No undo log: this document is written once and then dropped.
  if (auto applied = cut->apply(*doc, kept, nullptr); !applied) return applied;
  if (auto used = keep_used_resources(*doc); !used) return used;
  return write_pdf_pruned(*doc, tmp);
}

// The root Pages node: the catalog must be a dictionary reached by reference
// and its Pages a reference.
std::optional<ipc::ObjectRef> root_pages(PdfObjects& doc) {
  // Merged pages name this node as their Parent and are listed in its Kids, so it must be an
  // object that can be referred to.
  QPDFObjectHandle root = doc.qpdf().getTrailer().getKey("/Root");
  if (!root.isIndirect() || !root.isDictionary()) return std::nullopt;
  return ref_of(root.getKey("/Pages"));
}

}  // namespace

Status run_insert(const std::string& out, const std::string& other, std::uint16_t at, const std::string& source) {
  return write_verified(out, std::nullopt, [&](const std::string& tmp) { return insert_body(tmp, other, at, source); });
}

// `expected_pages` is passed on as given and not derived from `indices`, where a repeated index
// still yields one page.
Status run_extract(const std::string& dest, std::uint16_t expected_pages, const std::string& source,
                   const std::vector<std::uint16_t>& indices) {
  return write_verified(dest, expected_pages,
                        [&](const std::string& tmp) { return extract_body(tmp, source, indices); });
}

Status run_merge(const std::string& dest, const std::string& source, const std::vector<std::string>& others) {
  return write_verified(dest, std::nullopt, [&](const std::string& tmp) { return import_pages(source, others, tmp); });
}

// Appends the pages of each file in turn to the base's root node, then writes the labels once for
// the whole order. `bookmarks`, when given, ends with one count for the base followed by one per
// file, in the order of `others`.
Status import_pages(const std::string& base_path, const std::vector<std::string>& others, const std::string& out,
                    std::vector<std::size_t>* bookmarks) {
  auto base = load_pdf_limited(base_path);
  if (!base) return fail(base.error());
  auto base_pages = page_refs(*base);
  if (!base_pages) return fail(base_pages.error());
  std::int64_t total = static_cast<std::int64_t>(base_pages->size());
  // Counted before any join touches the base. A catalog that is no dictionary counts as 0.
  if (bookmarks != nullptr) {
    try {
      QPDFObjectHandle catalog = base->qpdf().getTrailer().getKey("/Root");
      *bookmarks = {catalog.isDictionary() ? outline_children(catalog.getKey("/Outlines")).size() : 0};
    } catch (...) {
      return fail(qpdf_error(std::current_exception()));
    }
  }
  // The copied streams read their data from these until the base is written.
  std::vector<PdfObjects> sources;
  sources.reserve(others.size());
  // Each page's label in its own document.
  std::vector<LabelSource> labels;
  // `order` keeps pointers into this vector, so it must not reallocate: room for the base and
  // every other file is set aside first.
  labels.reserve(others.size() + 1);
  std::vector<LabelledPage> order;
  try {
    labels.emplace_back(base->qpdf());
    for (std::size_t i = 0; i < base_pages->size(); ++i) order.push_back({&labels.front(), i});
    for (const auto& path : others) {
      auto added = load_pdf_limited(path);
      if (!added) return fail(added.error());
      // Moved to its lasting place before the join, so that what the join takes from it refers to
      // the document that outlives the loop.
      sources.push_back(std::move(*added));
      PdfObjects& source = sources.back();
      auto pages = page_refs(source);
      if (!pages) return fail(pages.error());
      labels.emplace_back(source.qpdf());
      for (std::size_t i = 0; i < pages->size(); ++i) order.push_back({&labels.back(), i});
      const auto root = root_pages(*base);
      if (!root) return fail(ErrorCode::unsupported);
      // `total` is also the index where the new pages start: with a base of 4 pages and files of 3
      // and 2, the joins happen at 4 and then 7.
      auto added_join = join_document(*base, source, *pages, static_cast<std::size_t>(total));
      if (!added_join) return fail(added_join.error());
      if (bookmarks != nullptr) bookmarks->push_back(added_join->bookmarks);
      const Pages& joined = added_join->pages;
      if (auto placed = set_parent(*base, joined, *root); !placed) return placed;
      QPDFObjectHandle node = object_at(*base, *root);
      if (!node.isDictionary()) return fail(ErrorCode::unsupported);
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!kids.isArray()) return fail(ErrorCode::unsupported);
      std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
      const auto new_pages = handles_of(*base, joined);
      // New pages hang directly under the root, after all its kids, so no other node's Count
      // changes.
      items.insert(items.end(), new_pages.begin(), new_pages.end());
      kids.setArrayFromVector(items);
      total += static_cast<std::int64_t>(joined.size());
      // Set from the running total of listed pages instead of being added to the old Count: 4
      // pages plus 3 gives 7, plus 2 gives 9.
      node.replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    }
    write_page_labels(base->qpdf(), order, nullptr);
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  if (auto kept = keep_used_resources(*base); !kept) return kept;
  return write_pdf_pruned(*base, out);
}

// Cuts one loaded document down to each run of pages in turn and writes part i to `outs[i]`.
// `spent` receives the document only when every part has been written.
Status split_document(const std::string& source, std::uint16_t every, const std::vector<std::string>& outs,
                      const std::function<void(PdfObjects)>& spent) {
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  auto pages = page_refs(*doc);
  if (!pages) return fail(pages.error());
  const std::size_t n = pages->size();
  // Zero is taken as one page per part, which also keeps the division below defined.
  const std::size_t per_part = every == 0 ? 1 : every;
  // Rounded up, so a short last part counts: 10 pages by 3 gives (10 + 2) / 3 = 4 parts, the last
  // with one page. `outs` must name exactly that many files.
  const std::size_t parts = (n + per_part - 1) / per_part;
  if (outs.size() != parts || parts > kMaxSplitParts) return fail(ErrorCode::bad_range);
  auto cut = PageCut::prepare(*doc);
  if (!cut) return fail(cut.error());
  // `kept` is built with n entries and read by the cut's own page index, so both lists must have
  // the same length.
  if (cut->pages().size() != n) return fail(ErrorCode::unsupported);
  // Once for every part: a page draws the same whichever part it goes to.
  if (auto kept = keep_used_resources(*doc); !kept) return kept;

  // Every part starts from the document as loaded: the cut of one part is
  // taken back before the next, so the file is parsed only once.
  auto write_part = [&](std::size_t part) -> Status {
    std::vector<bool> kept(n, false);
    // The last part stops at the document's end: for part 3 of 10 pages by 3, the range runs from
    // 9 to min(12, 10) = 10.
    std::fill(kept.begin() + static_cast<std::ptrdiff_t>(part * per_part),
              kept.begin() + static_cast<std::ptrdiff_t>(std::min((part + 1) * per_part, n)), true);
    UndoLog undo;
    Status written = cut->apply(*doc, kept, &undo);
    if (written) {
      // Object streams of its own: keeping the source's grouping costs a look
      // at every object of the source for each part. Every part repeats what
      // all keep (the outline, the names, the page tree's nodes): our own
      // writer, at zlib's fastest level, writes them in a fraction of the
      // model's writer's time.
      if (auto saved = write_model_packed(*doc, outs[part], kPartLevel); !saved) {
        written = fail_as_io(std::move(saved.error()));
      }
    }
    // Runs after a failed cut or write as well, since a cut can fail with some of its changes
    // already made. An exception skips it, but the loop below then stops and the document is not
    // cut again.
    take_back(undo);
    return written;
  };
  // Half a split is worth nothing to the user: a failure takes back every part.
  for (std::size_t part = 0; part < parts; ++part) {
    Status written;
    try {
      written = write_part(part);
    } catch (...) {
      written = fail(qpdf_error(std::current_exception()));
    }
    if (!written) {
      // Includes the part that failed, which may be half written or not exist at all; unlink's
      // result is ignored for that reason. Later names in `outs` are not touched.
      for (std::size_t k = 0; k <= part; ++k) ::unlink(outs[k].c_str());
      return written;
    }
  }
  // By now the last cut has been taken back, so the document handed over has all its pages again.
  if (spent) spent(std::move(*doc));
  return {};
}

}  // namespace kavro::pdf
