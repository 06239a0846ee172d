/*
 * Reads a document's page labels, outline, links, article threads and structure tree once into a
 * `Plan`, then applies a cut for a given set of kept pages. In `apply` the link cut runs first,
 * because the annotations it removes join the set handed to the structure cut, whose dropped
 * elements in turn decide which outline items lose their `/SE`. Threads and labels follow. Changes
 * go through an optional `UndoLog`, whose steps must run last to first since one key may be set
 * more than once. Page labels can also be written on their own, through `LabelSource` and
 * `write_page_labels`.
 */
#include "pdf/pages/kept_structure.h"

#include <qpdf/QPDF.hh>

#include "pdf/destinations.h"
#include "pdf/objects.h"
#include "pdf/pages/join.h"
#include "pdf/pages/kept_parts.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

// Notes every entry of `dict` as it is now, for the undo, before the
// entries are changed.
void remember(QPDFObjectHandle dict, UndoLog* undo) {
  if (undo == nullptr) return;
  // The copy is shallow: it restores which keys the dictionary had and which objects they held,
  // but not a nested object that was changed in place.
  undo->push_back([dict, old = dict.getDictAsMap()]() mutable {
    for (const auto& key : dict.getKeys()) {
      // `getKeys` returns a set of its own, so removing keys inside the loop does not disturb the
      // iteration.
      if (!old.contains(key)) dict.removeKey(key);
    }
    for (auto& [key, value] : old) dict.replaceKey(key, value);
  });
}

// A label dictionary made anew in the receiving document: its style, prefix
// and first number, each as the reader understood them.
struct Label {
  // Without a style the label has no number, only its prefix, so `start` then plays no part.
  std::optional<std::string> style;
  std::optional<std::string> prefix;
  long long start = 1;

  // Anything but a dictionary gives the empty label, and a `/St` that is no integer or is below 1
  // counts as 1.
  static Label of(QPDFObjectHandle dict) {
    Label label;
    if (!dict.isDictionary()) return label;
    label.style = name_of(dict.getKey("/S"));
    if (dict.getKey("/P").isString()) label.prefix = dict.getKey("/P").getStringValue();
    if (const auto start = int_of(dict.getKey("/St")); start && *start >= 1) label.start = *start;
    return label;
  }

  QPDFObjectHandle object() const {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    if (style) dict.replaceKey("/S", QPDFObjectHandle::newName("/" + *style));
    if (prefix) dict.replaceKey("/P", QPDFObjectHandle::newString(*prefix));
    // 1 is the default for `/St`, and a label without a style counts nothing, so the key is left
    // out in both cases.
    if (style && start != 1) dict.replaceKey("/St", QPDFObjectHandle::newInteger(start));
    return dict;
  }

  // Whether page `index` under `from` (a label at `from_index`) reads as
  // this label at `index` would.
  bool continues(const Label& from, long long from_index, long long index) const {
    if (style != from.style || prefix != from.prefix) return false;
    // With equal style and prefix the numbers must advance as the indexes do: start 3 at index 2
    // and start 5 at index 4 continue, as 5 - 3 == 4 - 2. Without a style there is no number to
    // compare.
    return !style || start - from.start == index - from_index;
  }
};

// One outline item: the page it leads to, else whether it leads anywhere.
struct OutlineItem {
  QPDFObjectHandle dict;
  // Kids are positions in `Plan::items`, not handles, and `page` has a meaning only while `leads`
  // is `page`.
  std::vector<std::size_t> kids;
  enum class Leads : std::uint8_t { page, elsewhere, nowhere } leads = Leads::nowhere;
  std::size_t page = 0;
  bool closed = false;
};

// A link annotation whose target is a page of this document. Links that lead anywhere else are not
// recorded, so `cut_links` leaves them in place.
struct Link {
  std::size_t on;  // the page that shows it
  QPDFObjectHandle annot;
  std::size_t to;  // the page it leads to
};

struct Bead {
  QPDFObjectHandle dict;
  // Empty when `/P` does not refer to a page of the document; such a bead stays in every cut.
  std::optional<std::size_t> page;
};
struct Thread {
  QPDFObjectHandle dict;
  std::vector<Bead> beads;
};

}  // namespace

void set_key(QPDFObjectHandle dict, const std::string& key, QPDFObjectHandle value, UndoLog* undo) {
  if (undo != nullptr) {
    // `had` tells an absent key from a present one, so that undoing takes a newly added key away
    // again instead of leaving a null value. The captures are taken here, before the replacement
    // below.
    undo->push_back([dict, key, had = dict.hasKey(key), old = dict.getKey(key)]() mutable {
      if (had) {
        dict.replaceKey(key, old);
      } else {
        dict.removeKey(key);
      }
    });
  }
  dict.replaceKey(key, value);
}

void remove_key(QPDFObjectHandle dict, const std::string& key, UndoLog* undo) {
  if (!dict.hasKey(key)) return;
  if (undo != nullptr) undo->push_back([dict, key, old = dict.getKey(key)]() mutable { dict.replaceKey(key, old); });
  dict.removeKey(key);
}

struct LabelSource::Reader {
  // Each range's first page and its label dictionary.
  std::map<long long, QPDFObjectHandle> ranges;
};

LabelSource::LabelSource(QPDF& doc) : reader_(std::make_unique<Reader>()) {
  reader_->ranges = number_tree_entries(doc, doc.getRoot().getKey("/PageLabels"));
}
// Defined here because `Reader` is incomplete in the header, and `unique_ptr` needs the whole type
// to destroy it.
LabelSource::LabelSource(LabelSource&&) noexcept = default;
LabelSource& LabelSource::operator=(LabelSource&&) noexcept = default;
LabelSource::~LabelSource() = default;

bool LabelSource::labelled() const { return !reader_->ranges.empty(); }

// Emits one entry for `first` itself, then one for each range that starts after it up to `last`,
// shifted to the new place. With roman labels from 0 and decimal ones from 4, pages 2 to 6 placed
// at 10 give roman from 3 at index 10 and decimal at 10 + 4 - 2 = 12.
void LabelSource::append_range(long long first, long long last, long long at,
                               std::vector<QPDFObjectHandle>& nums) const {
  const auto& ranges = reader_->ranges;
  // The range the first page falls in, counted on to it; a page before
  // every range (or in a document without labels) shows its number.
  auto next = ranges.upper_bound(first);
  // Indexes count from 0 and shown numbers from 1, so an unlabelled page at index 4 reads "5".
  Label label{"D", std::nullopt, first + 1};
  if (next != ranges.begin()) {
    const auto& [start, dict] = *std::prev(next);
    label = Label::of(dict);
    // A huge `/St` can overflow when counted on to `first`; the wrapped sum is then thrown away
    // and counting restarts at 1.
    if (__builtin_add_overflow(label.start, first - start, &label.start)) label.start = 1;
  }
  nums.push_back(QPDFObjectHandle::newInteger(at));
  nums.push_back(label.object());
  for (; next != ranges.end() && next->first <= last; ++next) {
    nums.push_back(QPDFObjectHandle::newInteger(at + next->first - first));
    nums.push_back(Label::of(next->second).object());
  }
}

void write_page_labels(QPDF& doc, const std::vector<LabelledPage>& pages, UndoLog* undo) {
  if (std::none_of(pages.begin(), pages.end(),
                   [](const LabelledPage& p) { return p.source && p.source->labelled(); })) {
    return;
  }
  std::vector<QPDFObjectHandle> nums;
  // Works in runs of neighbouring pages from one source. Source pages 0, 1, 2, 5, 6 make two runs:
  // 0 to 2 placed at 0, and 5 to 6 placed at 3.
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t end = i + 1;
    if (pages[i].source == nullptr) {
      nums.push_back(QPDFObjectHandle::newInteger(static_cast<long long>(i)));
      // The empty dictionary also ends the range before it, whose numbering would otherwise run on
      // over this page.
      nums.push_back(QPDFObjectHandle::newDictionary());
    } else {
      while (end < pages.size() && pages[end].source == pages[i].source &&
             pages[end].index == pages[end - 1].index + 1) {
        ++end;
      }
      pages[i].source->append_range(static_cast<long long>(pages[i].index),
                                    static_cast<long long>(pages[end - 1].index), static_cast<long long>(i), nums);
    }
    i = end;
  }
  // A range that only goes on counting as the one before it is left out.
  TreeEntries entries;
  Label last;
  long long last_index = 0;
  for (std::size_t i = 0; i + 1 < nums.size(); i += 2) {
    const long long index = nums[i].getIntValue();
    const Label label = Label::of(nums[i + 1]);
    // The first entry is kept whatever it says: `last` starts as an empty label, which a blank
    // page at the front would match, and the number tree has to begin at index 0. A skipped entry
    // leaves `last` alone, so later ones are compared with the range actually written.
    if (!entries.empty() && label.continues(last, last_index, index)) continue;
    entries.emplace_back(nums[i], nums[i + 1]);
    last = label;
    last_index = index;
  }
  // A new flat tree takes the place of the old one, which is not edited, so undoing only has to
  // put the old value back on the catalog.
  set_key(doc.getRoot(), "/PageLabels", doc.makeIndirectObject([&] {
    QPDFObjectHandle labels = QPDFObjectHandle::newDictionary();
    std::vector<QPDFObjectHandle> flat;
    for (const auto& [index, label] : entries) {
      flat.push_back(index);
      flat.push_back(label);
    }
    labels.replaceKey("/Nums", QPDFObjectHandle::newArray(flat));
    return labels;
  }()),
          undo);
}

// What one reading of the document found. Page indexes in it are positions in `pages`. Its methods
// are const, but they change the document through the handles it holds.
struct KeptStructure::Plan {
  Plan(QPDF& qpdf, QPDFObjectHandle root, const std::vector<QPDFObjectHandle>& all)
      : catalog(root), pages(all), labels(qpdf), structure(qpdf, root, all) {}

  QPDFObjectHandle catalog;
  std::vector<QPDFObjectHandle> pages;
  LabelSource labels;
  StructureCut structure;
  QPDFObjectHandle outline;        // the root, or null
  std::vector<OutlineItem> items;  // parents before their kids
  std::vector<std::size_t> top;
  std::vector<Link> links;
  std::vector<Thread> threads;

  // The items that stay: those that lead to a kept page or elsewhere, those
  // that led nowhere and had no kids, and the parents of any that stay.
  std::vector<bool> surviving_items(const std::vector<bool>& kept) const {
    std::vector<bool> stays(items.size(), false);
    // Runs backwards because kids stand after their parents in `items`, so each kid is settled
    // before its parent asks about it.
    for (std::size_t i = items.size(); i-- > 0;) {
      const OutlineItem& item = items[i];
      const bool kid = std::any_of(item.kids.begin(), item.kids.end(), [&](std::size_t k) { return stays[k]; });
      switch (item.leads) {
        case OutlineItem::Leads::page:
          // A parent whose own page goes but which has a staying kid remains as a heading;
          // `cut_outline` then takes its destination away.
          stays[i] = kept[item.page] || kid;
          break;
        case OutlineItem::Leads::elsewhere:
          stays[i] = true;
          break;
        case OutlineItem::Leads::nowhere:
          // A heading that had kids goes once all of them have gone, while one that had none to
          // begin with is kept as it was.
          stays[i] = item.kids.empty() || kid;
          break;
      }
    }
    return stays;
  }

  void cut_outline(const std::vector<bool>& kept, const std::set<QPDFObjGen>& dropped, UndoLog* undo) const {
    QPDFObjectHandle root = outline;
    if (root.isNull()) return;
    const std::vector<bool> stays = surviving_items(kept);
    auto loses_page = [&](const OutlineItem& item) {
      return item.leads == OutlineItem::Leads::page && !kept[item.page];
    };
    auto loses_element = [&](const OutlineItem& item) {
      QPDFObjectHandle dict = item.dict;
      QPDFObjectHandle element = dict.getKey("/SE");
      return element.isIndirect() && dropped.contains(element.getObjGen());
    };
    bool changed = false;
    for (std::size_t i = 0; i < items.size() && !changed; ++i) {
      changed = !stays[i] || loses_page(items[i]) || loses_element(items[i]);
    }
    // An outline with no item to drop and no reference to clear is left exactly as it was read,
    // its counts included.
    if (!changed) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The relinking and the count changes below write to the dictionaries without logging, so
      // each staying item is noted whole beforehand.
      if (stays[i]) remember(items[i].dict, undo);
    }
    auto left = [&](const std::vector<std::size_t>& list) {
      std::vector<QPDFObjectHandle> handles;
      for (const std::size_t k : list) {
        if (stays[k]) handles.push_back(items[k].dict);
      }
      return handles;
    };
    // Kids stand after their parents: counted before them.
    for (std::size_t i = items.size(); i-- > 0;) {
      if (!stays[i]) continue;
      const OutlineItem& item = items[i];
      QPDFObjectHandle dict = item.dict;
      if (loses_page(item)) {
        dict.removeKey("/Dest");
        dict.removeKey("/A");
      }
      if (loses_element(item)) dict.removeKey("/SE");
      const auto kids = left(item.kids);
      link_outline_level(dict, kids);
      if (kids.empty()) {
        dict.removeKey("/Count");
      } else {
        const long long shown = outline_shown_items(kids);
        // A negative count marks a closed item: with 3 items shown below it, a closed one gets -3
        // and an open one 3.
        dict.replaceKey("/Count", QPDFObjectHandle::newInteger(item.closed ? -shown : shown));
      }
    }
    const auto tops = left(top);
    // A staying kid keeps its parent, so an empty top level means that no item stays at any depth.
    if (tops.empty()) {
      remove_key(catalog, "/Outlines", undo);
      return;
    }
    remember(root, undo);
    link_outline_level(root, tops);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(outline_shown_items(tops)));
  }

  // Links on kept pages that lead to a page left out go; their annotations
  // join `gone`.
  void cut_links(const std::vector<bool>& kept, std::set<QPDFObjGen>& gone, UndoLog* undo) const {
    // Grouped by page so that each page's `/Annots` is rewritten once, however many of its links
    // go.
    std::map<std::size_t, std::vector<QPDFObjectHandle>> leaving;
    for (const auto& link : links) {
      if (kept[link.on] && !kept[link.to]) leaving[link.on].push_back(link.annot);
    }
    for (const auto& [on, annots] : leaving) {
      QPDFObjectHandle page = pages[on];
      std::vector<QPDFObjectHandle> left;
      for (auto& annot : page.getKey("/Annots").aitems()) {
        // Compares identity, not content, so two links that look alike are told apart and direct
        // annotations, which have no object number, are matched too.
        if (std::none_of(annots.begin(), annots.end(), [&](const auto& a) { return a.isSameObjectAs(annot); })) {
          left.push_back(annot);
        }
      }
      for (const auto& annot : annots) {
        if (annot.isIndirect()) gone.insert(annot.getObjGen());
      }
      // A new array is set rather than the old one edited, which leaves the old one whole for the
      // undo step.
      set_key(page, "/Annots", QPDFObjectHandle::newArray(left), undo);
    }
  }

  // Beads on pages left out leave their threads' chains; a thread with no
  // bead left leaves the document.
  void cut_threads(const std::vector<bool>& kept, UndoLog* undo) const {
    bool changed = false;
    std::vector<QPDFObjectHandle> staying;
    for (const auto& thread : threads) {
      std::vector<QPDFObjectHandle> left;
      for (const auto& bead : thread.beads) {
        if (!bead.page || kept[*bead.page]) left.push_back(bead.dict);
      }
      // Nothing was lost, so the chain is left alone. A thread read without beads also passes
      // here, as 0 equals 0.
      if (left.size() == thread.beads.size()) {
        staying.push_back(thread.dict);
        continue;
      }
      changed = true;
      if (left.empty()) continue;
      staying.push_back(thread.dict);
      set_key(thread.dict, "/F", left.front(), undo);
      // The first bead names its thread.
      set_key(left.front(), "/T", thread.dict, undo);
      // The chain is a ring: when A, B, C lose B, both `/N` and `/V` of A name C, and those of C
      // name A. A single bead names itself. Adding the size before taking 1 keeps the unsigned
      // index from wrapping at `b` = 0.
      for (std::size_t b = 0; b < left.size(); ++b) {
        set_key(left[b], "/N", left[(b + 1) % left.size()], undo);
        set_key(left[b], "/V", left[(b + left.size() - 1) % left.size()], undo);
      }
    }
    if (!changed) return;
    if (staying.empty()) {
      remove_key(catalog, "/Threads", undo);
    } else {
      set_key(catalog, "/Threads", QPDFObjectHandle::newArray(staying), undo);
    }
  }
};

KeptStructure::KeptStructure(std::unique_ptr<Plan> plan) : plan_(std::move(plan)) {}
KeptStructure::KeptStructure(KeptStructure&&) noexcept = default;
KeptStructure& KeptStructure::operator=(KeptStructure&&) noexcept = default;
KeptStructure::~KeptStructure() = default;

Result<KeptStructure> KeptStructure::prepare(PdfObjects& doc, const std::vector<QPDFObjectHandle>& pages) {
  try {
    QPDF& qpdf = doc.qpdf();
    QPDFObjectHandle catalog = qpdf.getRoot();
    auto plan = std::make_unique<Plan>(qpdf, catalog, pages);
    const DestinationPages targets(catalog, pages);

    QPDFObjectHandle outline = catalog.getKey("/Outlines");
    if (outline.isDictionary()) {
      plan->outline = outline;
      std::set<QPDFObjGen> met;
      // Each item once, parents before their kids.
      auto add_level = [&](QPDFObjectHandle parent) {
        std::vector<std::size_t> level;
        for (QPDFObjectHandle item : outline_children(parent)) {
          // An item reached a second time is skipped, which ends loops in a damaged outline and
          // keeps each item under the first parent that listed it.
          if (!met.insert(item.getObjGen()).second) continue;
          OutlineItem entry;
          entry.dict = item;
          if (const auto page = targets.target_of(item)) {
            entry.leads = OutlineItem::Leads::page;
            entry.page = *page;
          } else if (item.hasKey("/Dest") || item.hasKey("/A")) {
            entry.leads = OutlineItem::Leads::elsewhere;
          }
          const auto count = int_of(item.getKey("/Count"));
          entry.closed = count && *count < 0;
          level.push_back(plan->items.size());
          plan->items.push_back(std::move(entry));
        }
        return level;
      };
      plan->top = add_level(outline);
      // Goes breadth first while `items` grows: tops A and B take 0 and 1, A's kids come next,
      // then B's. `add_level` may reallocate the vector, so no reference to an item is held across
      // the call.
      for (std::size_t i = 0; i < plan->items.size(); ++i) {
        auto kids = add_level(plan->items[i].dict);
        plan->items[i].kids = std::move(kids);
      }
    }

    for (std::size_t i = 0; i < pages.size(); ++i) {
      QPDFObjectHandle page = pages[i];
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      for (auto& annot : annots.aitems()) {
        if (!annot.isDictionary() || name_of(annot.getKey("/Subtype")) != "Link") continue;
        if (const auto to = targets.target_of(annot)) plan->links.push_back({i, annot, *to});
      }
    }

    QPDFObjectHandle threads = catalog.getKey("/Threads");
    if (threads.isArray()) {
      const PageNumbers numbers = page_numbers(pages);
      std::set<QPDFObjGen> met;
      for (auto& thread : threads.aitems()) {
        if (!thread.isIndirect() || !thread.isDictionary()) continue;
        Thread entry{thread, {}};
        // Follows `/N` until the ring comes back to a bead already met. `met` is shared by all
        // threads, so a bead belongs to the first thread that reaches it.
        for (QPDFObjectHandle bead = thread.getKey("/F");
             bead.isIndirect() && bead.isDictionary() && met.insert(bead.getObjGen()).second;
             bead = bead.getKey("/N")) {
          std::optional<std::size_t> page;
          QPDFObjectHandle on = bead.getKey("/P");
          if (on.isIndirect()) {
            const auto found = numbers.find(on.getObjGen());
            if (found != numbers.end()) page = found->second;
          }
          entry.beads.push_back({bead, page});
        }
        plan->threads.push_back(std::move(entry));
      }
    }
    return KeptStructure(std::move(plan));
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

Status KeptStructure::apply(PdfObjects& doc, const std::vector<bool>& kept, const std::set<QPDFObjGen>& gone,
                            UndoLog* undo) const {
  const Plan& plan = *plan_;
  try {
    QPDF& qpdf = doc.qpdf();
    // A copy, so that `cut_links` can add to it without changing the caller's set.
    std::set<QPDFObjGen> leaving = gone;
    plan.cut_links(kept, leaving, undo);
    const std::set<QPDFObjGen> dropped = plan.structure.apply(qpdf, kept, leaving, undo);
    plan.cut_outline(kept, dropped, undo);
    plan.cut_threads(kept, undo);
    std::vector<LabelledPage> labelled;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // The index is the page's place before the cut: keeping 1 and 3 of four pages gives output
      // pages 0 and 1 the labels of 1 and 3.
      if (kept[i]) labelled.push_back({&plan.labels, i});
    }
    write_page_labels(qpdf, labelled, undo);
  } catch (...) {
    // Changes made before the failure are not rolled back here; a caller that passed `undo` has
    // the steps logged so far.
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

}  // namespace kavro::pdf
