// The five page operations of PageOp, on the document in memory.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/page_tree.h"
#include "pdf/pages/cut.h"
#include "pdf/pages/kept_structure.h"
#include "pdf/pages/pages.h"
#include "pdf/pages/tree.h"
#include "pdf/qpdf_errors.h"
#include "pdf/used_resources.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

using Pages = std::vector<ipc::ObjectRef>;
using Selection = std::vector<std::uint16_t>;

// The shortest decimal that reads back as the same float, never in exponent form.
QPDFObjectHandle real_of(float value) {
  // PDF numbers have no exponent form, so tiny and huge values are written out in full. The buffer
  // holds them: the largest float has 39 digits before the point, and the smallest is 47
  // characters long.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  return QPDFObjectHandle::newReal(std::string(text, end));
}

QPDFObjectHandle box_of(float x0, float y0, float x1, float y1) {
  return QPDFObjectHandle::newArray({real_of(x0), real_of(y0), real_of(x1), real_of(y1)});
}

// Casting a double outside the integer's range is undefined, so such values are clamped first. The
// bound is 2^63, the first double above the largest `int64_t`.
std::int64_t truncate_saturating(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Turns each selected page a quarter further. A refusal may come after earlier pages were changed,
// but the caller then returns before anything is written.
Status rotate(PdfObjects& doc, const Pages& pages, const Selection& selection) {
  for (const auto index : selection) {
    const ipc::ObjectRef page = pages[index];
    // A page with no rotation, own or inherited, stands at 0 and so ends at 90.
    std::int64_t turned = 90;
    if (const auto value = inherited_page_attr(doc, page, "Rotate")) {
      double v = number_to_f32(*value);
      if (!std::isfinite(v)) v = 0;
      // Readers accept only quarter turns: a page at 45 degrees cannot be
      // turned into a valid rotation, so it is refused rather than written.
      if (std::fmod(v, 90.0) != 0) return fail(ErrorCode::bad_range);
      std::int64_t whole = truncate_saturating(v) % 360;
      // The remainder keeps the sign of the dividend, so it is brought into 0 to 359 first: -90
      // becomes 270, and the quarter turn then gives 0.
      if (whole < 0) whole += 360;
      turned = (whole + 90) % 360;
    }
    QPDFObjectHandle dict = object_at(doc, page);
    if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
    // Set on the page itself even when the value was inherited, so that other pages under the same
    // node do not turn with it.
    dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
  }
  return {};
}

Status remove(PdfObjects& doc, const Pages& pages, const Selection& selection) {
  // At least one page has to remain, and a deletion of nothing is refused as well.
  if (selection.empty() || selection.size() >= pages.size()) return fail(ErrorCode::unsupported);
  auto cut = PageCut::prepare(doc);
  if (!cut) return fail(cut.error());
  // The selection was checked against `pages`; if the cut read another list or order, the same
  // indexes would name other pages.
  if (cut->pages() != pages) return fail(ErrorCode::unsupported);
  std::vector<bool> kept(pages.size(), true);
  for (const auto index : selection) kept[index] = false;
  // No undo is kept, because the changed document is written once and then dropped.
  return cut->apply(doc, kept, nullptr);
}

Status blank(PdfObjects& doc, const Pages& pages, std::uint16_t to) {
  if (pages.empty() || to > pages.size()) return fail(ErrorCode::bad_range);
  // The new page takes its size and its parent node from the page before it, or from the first
  // page when it goes to the front.
  const ipc::ObjectRef reference = pages[to == 0 ? 0 : to - 1U];
  auto box = effective_page_box(doc, reference);
  if (!box) return fail(box.error());
  float width = (*box)[2] - (*box)[0];
  float height = (*box)[3] - (*box)[1];
  const std::uint16_t turn = page_rotation(doc, reference);
  // The box is measured before rotation while the new page is upright, so the sides are swapped to
  // match what is shown: 612 by 792 turned by 90 gives 792 by 612.
  if (turn == 90 || turn == 270) std::swap(width, height);
  const auto parent = page_parent(doc, reference);
  if (!parent) return fail(ErrorCode::unsupported);

  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle content = qpdf.newStream(std::string());
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/Parent", object_at(doc, *parent));
  page.replaceKey("/MediaBox", box_of(0, 0, width, height));
  page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  page.replaceKey("/Contents", content);
  // Upright and whole, whatever the node it hangs under gives its pages.
  page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
  page.replaceKey("/CropBox", box_of(0, 0, width, height));
  page = qpdf.makeIndirectObject(page);

  QPDFObjectHandle node = object_at(doc, *parent);
  if (!node.isDictionary()) return fail(ErrorCode::unsupported);
  QPDFObjectHandle kids = node.getKey("/Kids");
  const auto position = kid_position(kids, reference);
  if (!position) return fail(ErrorCode::unsupported);
  // Goes after the reference page, except at the front, where the reference is the old first page
  // and the new one takes its position.
  kids.insertItem(static_cast<int>(*position + (to == 0 ? 0 : 1)), page);
  if (auto counted = raise_counts(doc, *parent, 1); !counted) return counted;
  // The new page has no label of its own; the others keep theirs.
  const LabelSource labels(qpdf);
  std::vector<LabelledPage> order;
  // Runs one step past the last page so that `to` equal to the page count puts the blank page at
  // the end. With three pages and `to` 2 the order is 0, 1, blank, 2.
  for (std::size_t i = 0; i <= pages.size(); ++i) {
    if (i == to) order.push_back({});
    if (i < pages.size()) order.push_back({&labels, i});
  }
  write_page_labels(qpdf, order, nullptr);
  return {};
}

// Pages move across the nodes of the tree, which keep their shape: each
// moved page leaves its node's Kids and enters, as a run, the Kids of the
// page it now follows (or precedes, at the front). It takes what it
// inherited along, since its new node may give something else.
Status move(PdfObjects& doc, const PageTree& tree, const Pages& pages, const Selection& selection, std::uint16_t to) {
  // Relies on `selection` being sorted and free of duplicates, which `page_op_body` sees to.
  if (selection.empty() || to > pages.size()) return fail(ErrorCode::corrupted);
  // The unselected pages that stood before position `to` stay before the moved ones.
  const auto moved_before = std::count_if(selection.begin(), selection.end(), [&](std::uint16_t s) { return s < to; });
  // Turns `to`, a position among all pages, into one among the unselected. Moving 1 and 3 of five
  // pages to 4 gives 4 - 2 = 2, so the result is 0, 2, 1, 3, 4.
  const std::size_t staying_before = to - static_cast<std::size_t>(moved_before);
  bool in_place = true;
  // Moving 1 and 2 to position 3 leaves 3 - 2 = 1 page before them, where they already stand, so
  // the tree is not touched.
  for (std::size_t k = 0; k < selection.size(); ++k) in_place = in_place && selection[k] == staying_before + k;
  if (in_place) return {};

  std::vector<bool> selected(pages.size(), false);
  for (const auto index : selection) selected[index] = true;
  std::optional<ipc::ObjectRef> follows, precedes;
  for (std::size_t i = 0, unselected = 0; i < pages.size(); ++i) {
    if (selected[i]) continue;
    if (unselected++ < staying_before) {
      follows = pages[i];
    } else if (!follows && !precedes) {
      precedes = pages[i];
    }
  }
  // One of the two is set: with every page selected `staying_before` is 0 and the move has already
  // returned as in place.
  const ipc::ObjectRef anchor = follows ? *follows : *precedes;

  Pages moving;
  std::set<QPDFObjGen> moved;
  std::map<QPDFObjGen, std::size_t> leaving;  // per node, the pages that leave its Kids
  for (const auto index : selection) {
    const ipc::ObjectRef page = pages[index];
    const auto parent = page_parent(doc, page);
    if (!parent) return fail(ErrorCode::unsupported);
    moving.push_back(page);
    moved.insert(object_at(doc, page).getObjGen());
    ++leaving[object_at(doc, *parent).getObjGen()];
  }
  const auto lost = tree.losses(selected);
  // Must come before the pages leave their nodes, as inherited values are found through the parent
  // they still have.
  if (auto carried = carry_down_attributes(doc, moving); !carried) return carried;
  for (const auto& [og, count] : leaving) {
    QPDFObjectHandle node = doc.qpdf().getObject(og);
    QPDFObjectHandle kids = node.isDictionary() ? node.getKey("/Kids") : QPDFObjectHandle::newNull();
    if (!kids.isArray()) return fail(ErrorCode::unsupported);
    std::vector<QPDFObjectHandle> kept;
    std::size_t left = 0;
    for (auto& kid : kids.aitems()) {
      if (kid.isIndirect() && moved.contains(kid.getObjGen())) {
        ++left;
      } else {
        kept.push_back(kid);
      }
    }
    // Each moving page must be found exactly once in the Kids of the node it calls its parent; a
    // page missing there or listed twice would make the counts wrong.
    if (left != count) return fail(ErrorCode::unsupported);
    kids.setArrayFromVector(kept);
  }
  if (auto lowered = lower_counts(doc, lost, nullptr); !lowered) return lowered;

  const auto parent = page_parent(doc, anchor);
  if (!parent) return fail(ErrorCode::unsupported);
  QPDFObjectHandle node = object_at(doc, *parent);
  QPDFObjectHandle kids = node.isDictionary() ? node.getKey("/Kids") : QPDFObjectHandle::newNull();
  // Looked up only now, since taking the moved pages out may have shifted the anchor within the
  // same Kids.
  const auto position = kid_position(kids, anchor);
  if (!position) return fail(ErrorCode::unsupported);
  std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
  std::vector<QPDFObjectHandle> entering;
  for (const auto& page : moving) {
    QPDFObjectHandle dict = object_at(doc, page);
    dict.replaceKey("/Parent", node);
    entering.push_back(dict);
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(*position + (follows ? 1 : 0)), entering.begin(),
               entering.end());
  kids.setArrayFromVector(items);
  if (auto counted = raise_counts(doc, *parent, static_cast<std::int64_t>(moving.size())); !counted) return counted;
  // Each page keeps its label wherever it goes.
  const LabelSource labels(doc.qpdf());
  std::vector<LabelledPage> order;
  for (std::size_t i = 0, unselected = 0; i < pages.size(); ++i) {
    if (selected[i]) continue;
    if (unselected++ == staying_before) {
      for (const auto index : selection) order.push_back({&labels, index});
    }
    order.push_back({&labels, i});
  }
  // When the pages move to the end, no unselected page stands at `staying_before` and the loop
  // above does not place them. Moving page 0 of three to position 3 gives 1, 2 and then 0 from
  // here.
  if (order.size() < pages.size()) {
    for (const auto index : selection) order.push_back({&labels, index});
  }
  write_page_labels(doc.qpdf(), order, nullptr);
  return {};
}

Status crop(PdfObjects& doc, const Pages& pages, const Selection& selection, const std::vector<float>& margins) {
  if (margins.size() != 4) return fail(ErrorCode::bad_range);
  for (const float m : margins) {
    // The finite check is needed for NaN, which would pass both comparisons.
    if (!std::isfinite(m) || m < 0 || m > kMaxCropMargin) return fail(ErrorCode::bad_range);
  }
  const float left = margins[0], bottom = margins[1], right = margins[2], top = margins[3];
  // An empty selection means every page of the document.
  Selection all;
  if (selection.empty()) {
    all.resize(pages.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
  }
  for (const auto index : selection.empty() ? all : selection) {
    const ipc::ObjectRef page = pages[index];
    auto box = effective_page_box(doc, page);
    if (!box) return fail(box.error());
    const auto [x0, y0, x1, y1] = *box;
    const std::uint16_t turn = page_rotation(doc, page);
    const bool sideways = turn == 90 || turn == 270;
    // Width and height as the reader sees them, because the margins are given for the page as
    // shown.
    const float shown_w = sideways ? y1 - y0 : x1 - x0;
    const float shown_h = sideways ? x1 - x0 : y1 - y0;
    if (shown_w - left - right < kMinCroppedSide || shown_h - bottom - top < kMinCroppedSide) {
      return fail(ErrorCode::bad_range);
    }
    // The margins as they lie on the page before its rotation.
    float l = left, b = bottom, r = right, t = top;
    // At a quarter turn clockwise the unrotated left edge is shown on top, so the top margin comes
    // off the left. With a box of 0 0 612 792 and only a top margin of 10, the crop box becomes 10
    // 0 612 792.
    if (turn == 90) {
      l = top, b = left, r = bottom, t = right;
    } else if (turn == 180) {
      l = right, b = top, r = left, t = bottom;
    } else if (turn == 270) {
      l = bottom, b = right, r = top, t = left;
    }
    const float nx0 = x0 + l, ny0 = y0 + b, nx1 = x1 - r, ny1 = y1 - t;
    QPDFObjectHandle dict = object_at(doc, page);
    if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
    dict.replaceKey("/CropBox", box_of(std::min(nx0, nx1), std::min(ny0, ny1), std::max(nx0, nx1), std::max(ny0, ny1)));
  }
  return {};
}

Status page_op_body(const std::string& tmp, const std::string& source, const std::string& op,
                    const std::vector<std::uint16_t>& indices, std::uint16_t to, const std::vector<float>& margins) {
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  auto tree = PageTree::read(*doc);
  if (!tree) return fail(tree.error());
  const Pages pages = tree->refs();
  Selection selection = indices;
  std::sort(selection.begin(), selection.end());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  // The list is sorted, so checking its last index covers them all; the operations then index
  // `pages` without a check of their own.
  if (!selection.empty() && selection.back() >= pages.size()) return fail(ErrorCode::corrupted);
  try {
    Status done;
    if (op == "rotate") {
      done = rotate(*doc, pages, selection);
    } else if (op == "delete") {
      done = remove(*doc, pages, selection);
    } else if (op == "blank") {
      done = blank(*doc, pages, to);
    } else if (op == "move") {
      done = move(*doc, *tree, pages, selection, to);
    } else if (op == "crop") {
      done = crop(*doc, pages, selection, margins);
    } else {
      return fail(ErrorCode::unsupported);
    }
    // A failed operation may leave the document half changed in memory, so it returns here, before
    // the file is written.
    if (!done) return done;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  if (auto kept = keep_used_resources(*doc); !kept) return kept;
  return write_pdf_pruned(*doc, tmp);
}

}  // namespace

Status run_page_op(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                   const std::string& op, const std::vector<std::uint16_t>& indices, std::uint16_t to,
                   const std::vector<float>& margins) {
  // The operation writes to the temporary path that `write_verified` hands it, and does not touch
  // `out` itself.
  return write_verified(out, expected_pages,
                        [&](const std::string& tmp) { return page_op_body(tmp, source, op, indices, to, margins); });
}

}  // namespace kavro::pdf
