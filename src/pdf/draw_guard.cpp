#include "pdf/draw_guard.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/limits.h"
#include "pdf/page_cost.h"

namespace kavro::pdf {
namespace {

using quick::Value;

// PDFium gives up on an expression nested deeper than about 33 levels;
// counting a little deeper only errs towards refusing.
constexpr int kMaxExpressionDepth = 40;
// Pages measured through one opening of the object model: a file of 60,000
// objects in object streams, all read for 2,400 pages, held 190 MB; opened
// again every 64 pages it holds 60 MB for a few milliseconds a page.
constexpr std::size_t kPagesPerModel = 64;

// Keys that lead away from what a page draws: to other pages and the page
// tree, the field tree, actions, destinations, threads.
constexpr std::string_view kAwayKeys[] = {"A", "AA", "B", "Dest", "IRT", "Kids", "Next", "P", "Parent", "Pg", "Prev"};

bool leads_away(std::string_view key) { return std::ranges::find(kAwayKeys, key) != std::end(kAwayKeys); }

enum class Verdict : std::uint8_t { drawable, refused, unknown };

// The quick reader as a source; a file it cannot follow gives nothing.
class QuickSource : public ObjectSource {
 public:
  QuickSource(int fd, std::uint64_t length)
      : file_(fd, length, quick::Selection{{}, kMaxPages}, quick::Streams::again) {
    loaded_ = file_.load_xref();
  }
  std::optional<Value> trailer() override {
    if (!loaded_) return std::nullopt;
    return file_.trailer();
  }
  std::optional<Value> object(std::int64_t number) override {
    if (!loaded_) return std::nullopt;
    return file_.object(number);
  }
  std::optional<std::string> data(std::int64_t number) {
    if (!loaded_) return std::nullopt;
    return file_.stream_data(number);
  }

 private:
  quick::File file_;
  bool loaded_ = false;
};

// A value, read through `from` where it is a reference; nothing when the
// reader cannot tell.
std::optional<Value> resolved(ObjectSource& from, const Value* value) {
  if (value == nullptr) return Value{};
  if (value->kind == Value::Kind::ref) return from.object(value->number);
  return *value;
}

bool is_name(const Value* value, std::string_view name) {
  return value != nullptr && value->kind == Value::Kind::name && value->text == name;
}

// The resources PDFium takes for `page`: the /Resources of the first of the
// page and its parents that has the key, kMaxParentChain dictionaries at
// most; null for none, nothing when the reader cannot tell.
std::optional<Value> page_resources(ObjectSource& from, const Value& page) {
  std::optional<Value> node = page;
  for (int examined = 1; node->kind == Value::Kind::dict; ++examined) {
    if (const Value* own = node->get("Resources")) return *own;
    const Value* parent = node->get("Parent");
    if (parent == nullptr || parent->kind != Value::Kind::ref || examined >= kMaxParentChain) break;
    node = from.object(parent->number);
    if (!node) return std::nullopt;
  }
  return Value{};
}

// Whether a resource of `kind` has PDFium read a content of its own: a
// form, a tiling pattern's cell, a Type 3 font's glyphs, a soft mask's group.
bool reaches_content(std::string_view kind, const Value& resource) {
  if (kind == "XObject") return is_name(resource.get("Subtype"), "Form");
  if (kind == "Font") return is_name(resource.get("Subtype"), "Type3");
  if (kind == "ExtGState") return resource.get("SMask") != nullptr && !is_name(resource.get("SMask"), "None");
  const Value* type = resource.get("PatternType");
  return type == nullptr || type->kind != Value::Kind::integer || type->number != 2;
}

// What page `number` costs when it reads no content but its own (it names
// no form, tiling pattern, Type 3 font, soft mask, nor an annotation's
// appearance) and the quick reader reads that content: the object model,
// and the libraries it needs, stay closed for such a page. Nothing
// otherwise.
std::optional<PageCost> own_content_cost(QuickSource& from, std::int64_t number) {
  const auto page = from.object(number);
  if (!page || page->kind != Value::Kind::dict) return std::nullopt;
  const auto inherited = page_resources(from, *page);
  if (!inherited) return std::nullopt;
  const auto resources = resolved(from, &*inherited);
  if (!resources) return std::nullopt;
  if (resources->kind == Value::Kind::dict) {
    for (const std::string_view kind : {"XObject", "Pattern", "Font", "ExtGState"}) {
      const auto listed = resolved(from, resources->get(kind));
      if (!listed) return std::nullopt;
      if (listed->kind != Value::Kind::dict) continue;
      for (const auto& [name, entry] : *listed->dict) {
        const auto resource = resolved(from, &entry);
        if (!resource) return std::nullopt;
        if (resource->kind == Value::Kind::dict && reaches_content(kind, *resource)) return std::nullopt;
      }
    }
  }
  const auto annots = resolved(from, page->get("Annots"));
  if (!annots) return std::nullopt;
  for (const Value& item : annots->items) {
    const auto annot = resolved(from, &item);
    if (!annot || annot->get("AP") != nullptr) return std::nullopt;
  }
  std::vector<std::int64_t> streams;
  if (const Value* contents = page->get("Contents")) {
    std::optional<Value> listed;
    if (contents->kind == Value::Kind::ref) {
      // A stream, or an array of them kept as an object of its own.
      listed = from.object(contents->number);
      if (!listed) return std::nullopt;
      if (listed->kind != Value::Kind::array) streams.push_back(contents->number);
      contents = &*listed;
    }
    for (const Value& item : contents->items) {
      if (item.kind == Value::Kind::ref) streams.push_back(item.number);
    }
  }
  std::string content;
  for (const std::int64_t stream : streams) {
    const auto data = from.data(stream);
    if (!data || data->size() + 1 > kMaxCountedContent - content.size()) return std::nullopt;
    content += *data;
    content += '\n';
  }
  WalkedContent own;
  own.draws = std::make_shared<const ContentDraws>(content_draws(content));
  return page_cost({own});
}

}  // namespace

struct DrawGuard::State {
  int fd = -1;
  std::uint64_t length = 0;
  std::optional<std::string> password;

  std::unique_ptr<QuickSource> quick;
  // The object model: for the data of contents, and for every object once
  // the quick reader could not tell (`on_model`).
  std::unique_ptr<ModelReader> model;
  bool no_model = false;
  bool on_model = false;
  std::unordered_map<std::uint16_t, bool> refused_pages;
  // What each page measured allows: loading it, drawing it.
  struct Allowed {
    bool load = true;
    bool draw = true;
  };
  std::unordered_map<std::uint16_t, Allowed> allowed;
  // Set once the page tree could not be followed to a page: what the
  // dearest page of all allows.
  std::optional<Allowed> all_allowed;
  std::size_t measured_pages = 0;
  // Set once the page tree could not be followed: every page measured.
  std::optional<bool> all_refused;
  // Objects whose reach was walked in full with nothing refused, kept only
  // until a page is refused (then each page is walked on its own).
  std::unordered_set<std::int64_t> walked;
  bool refused_any = false;
  // Nodes of a stored expression walked from a depth, saturated.
  std::map<std::pair<std::int64_t, int>, std::uint64_t> measured;

  ModelReader* model_reader() {
    if (!model && !no_model) {
      model = pdf::model_reader(fd, length, password);
      no_model = model == nullptr;
    }
    return model.get();
  }

  ObjectSource* reader() {
    if (on_model) return model_reader();
    if (!quick) quick = std::make_unique<QuickSource>(fd, length);
    return quick.get();
  }

  // The quick reader could not tell: the model reads from now on.
  bool to_model() {
    if (on_model) return false;
    on_model = true;
    walked.clear();
    measured.clear();
    tree.reset();
    nodes.clear();
    return model_reader() != nullptr;
  }

  Verdict check(std::uint16_t index) {
    if (all_refused) return *all_refused ? Verdict::refused : Verdict::drawable;
    if (const auto known = refused_pages.find(index); known != refused_pages.end()) {
      return known->second ? Verdict::refused : Verdict::drawable;
    }
    for (;;) {
      ObjectSource* from = reader();
      if (from == nullptr) return Verdict::drawable;
      Verdict verdict = Verdict::unknown;
      if (const auto page = find_page(*from, index)) {
        verdict = walk_pages(*from, {*page});
      } else if (on_model) {
        // PDFium may follow a tree that disagrees with itself otherwise.
        verdict = walk_pages(*from, all_pages(*from));
        if (verdict == Verdict::unknown) return Verdict::drawable;
        all_refused = verdict == Verdict::refused;
        return verdict;
      }
      if (verdict == Verdict::unknown) {
        if (to_model()) continue;
        return Verdict::drawable;
      }
      refused_pages[index] = verdict == Verdict::refused;
      return verdict;
    }
  }

  // What page `index` costs, measured once. When the page tree cannot be
  // followed to it (PDFium may follow it otherwise), every page the tree
  // reaches is measured and the dearest counts for each; a file the model
  // cannot open is left to PDFium.
  Allowed costs(std::uint16_t index) {
    if (all_allowed) return *all_allowed;
    if (const auto known = allowed.find(index); known != allowed.end()) return known->second;
    for (;;) {
      ObjectSource* from = reader();
      if (from == nullptr) return {};
      const auto page = find_page(*from, index);
      if (!page) {
        if (to_model()) continue;
        if (!on_model || model_reader() == nullptr) return {};
        Allowed all;
        for (const std::int64_t each : all_pages(*model_reader())) {
          const Allowed one = allowed_by(model_reader()->page_cost(each));
          all = {all.load && one.load, all.draw && one.draw};
          if (!all.load) break;
        }
        return *(all_allowed = all);
      }
      std::optional<PageCost> cost;
      if (!on_model) cost = own_content_cost(*quick, *page);
      if (!cost) {
        ModelReader* measurer = model_reader();
        if (measurer == nullptr) return {};
        cost = measurer->page_cost(*page);
        // The model keeps every object it read, and reads a whole object
        // stream for one of its objects (some 3 KB an object): let go now
        // and then, it is opened again when next needed.
        if (++measured_pages % kPagesPerModel == 0) model.reset();
      }
      return allowed[index] = allowed_by(cost);
    }
  }

  // What a page of `cost` allows; nothing where it could not be measured.
  static Allowed allowed_by(const std::optional<PageCost>& cost) {
    Allowed verdict{false, false};
    if (cost) {
      verdict.load = cost->load_bytes <= kMaxPageBuildBytes;
      verdict.draw = verdict.load && !cost->endless && cost->draw_bytes <= kMaxPageBuildBytes &&
                     cost->drawn_operators <= kMaxDrawnOperators;
    }
    return verdict;
  }

  // A page tree node's kids, told apart as far as a search went: a page
  // counts one, a node its count.
  struct Kid {
    std::int64_t number = 0;
    std::int64_t pages = 1;
    bool page = true;
  };
  struct Node {
    std::vector<std::int64_t> refs;
    std::vector<Kid> told;
  };
  // Kept while one reader reads: a search need not read again what the
  // searches before it read, so a long flat tree costs its length once.
  std::optional<std::int64_t> tree;
  std::unordered_map<std::int64_t, Node> nodes;

  // The kids of node `number`; nothing when they are not a list of references.
  Node* node_at(ObjectSource& from, std::int64_t number) {
    if (const auto known = nodes.find(number); known != nodes.end()) return &known->second;
    const auto dict = from.object(number);
    const Value* kids = dict ? dict->get("Kids") : nullptr;
    std::optional<Value> listed;
    if (kids != nullptr && kids->kind == Value::Kind::ref) {
      listed = from.object(kids->number);
      kids = listed ? &*listed : nullptr;
    }
    if (kids == nullptr || kids->kind != Value::Kind::array) return nullptr;
    Node node;
    for (const Value& kid : kids->items) {
      if (kid.kind != Value::Kind::ref) return nullptr;
      node.refs.push_back(kid.number);
    }
    return &nodes.emplace(number, std::move(node)).first->second;
  }

  // The page at `index` as a reader finds it: down the tree, each node's
  // count passed over whole unless the page lies within it.
  std::optional<std::int64_t> find_page(ObjectSource& from, std::uint16_t index) {
    if (!tree) tree = tree_root(from);
    if (!tree) return std::nullopt;
    std::int64_t at = *tree;
    std::int64_t left = index;
    for (int depth = 0; depth < kMaxPageTreeDepth; ++depth) {
      Node* node = node_at(from, at);
      if (node == nullptr) return std::nullopt;
      std::optional<std::int64_t> below;
      for (std::size_t i = 0; i < node->refs.size() && !below; ++i) {
        if (i == node->told.size()) {
          const auto dict = from.object(node->refs[i]);
          if (!dict || dict->kind != Value::Kind::dict) return std::nullopt;
          Kid kid{node->refs[i], 1, dict->get("Kids") == nullptr};
          if (!kid.page) {
            const Value* count = dict->get("Count");
            if (count == nullptr || count->kind != Value::Kind::integer || count->number < 0) return std::nullopt;
            kid.pages = count->number;
          }
          node->told.push_back(kid);
        }
        const Kid& kid = node->told[i];
        if (left < kid.pages) {
          if (kid.page) return kid.number;
          below = kid.number;
        } else {
          left -= kid.pages;
        }
      }
      if (!below) return std::nullopt;
      at = *below;
    }
    return std::nullopt;
  }

  // The root of the page tree: the catalog's /Pages.
  static std::optional<std::int64_t> tree_root(ObjectSource& from) {
    const auto trailer = from.trailer();
    const Value* root = trailer ? trailer->get("Root") : nullptr;
    if (root == nullptr || root->kind != Value::Kind::ref) return std::nullopt;
    const auto catalog = from.object(root->number);
    const Value* pages = catalog ? catalog->get("Pages") : nullptr;
    if (pages == nullptr || pages->kind != Value::Kind::ref) return std::nullopt;
    return pages->number;
  }

  // Every page under the root, each node once.
  static std::vector<std::int64_t> all_pages(ObjectSource& from) {
    std::vector<std::int64_t> pages;
    const auto top = tree_root(from);
    if (!top) return pages;
    std::vector<std::int64_t> stack{*top};
    std::unordered_set<std::int64_t> seen{*top};
    while (!stack.empty() && seen.size() <= kMaxGuardedObjects) {
      const std::int64_t number = stack.back();
      stack.pop_back();
      const auto dict = from.object(number);
      if (!dict || dict->kind != Value::Kind::dict) continue;
      const Value* kids = dict->get("Kids");
      if (kids == nullptr) {
        pages.push_back(number);
        continue;
      }
      std::optional<Value> listed;
      if (kids->kind == Value::Kind::ref) {
        listed = from.object(kids->number);
        kids = listed ? &*listed : nullptr;
      }
      if (kids == nullptr || kids->kind != Value::Kind::array) continue;
      for (const Value& kid : kids->items) {
        if (kid.kind == Value::Kind::ref && seen.insert(kid.number).second) stack.push_back(kid.number);
      }
    }
    return pages;
  }

  // What the pages reach, each expression measured on the way.
  Verdict walk_pages(ObjectSource& from, const std::vector<std::int64_t>& pages) {
    Walk walk{*this, from};
    for (const std::int64_t page : pages) {
      const Verdict verdict = walk.page(page);
      if (verdict != Verdict::drawable) {
        if (verdict == Verdict::refused) {
          refused_any = true;
          walked.clear();
        }
        return verdict;
      }
    }
    if (!refused_any) walked.insert(walk.seen.begin(), walk.seen.end());
    return Verdict::drawable;
  }

  struct Walk {
    State& state;
    ObjectSource& from;
    std::unordered_set<std::int64_t> seen;
    std::vector<std::int64_t> pending;
    bool unknown = false;
    bool refused = false;

    Verdict page(std::int64_t number) {
      const auto dict = from.object(number);
      if (!dict) return Verdict::unknown;
      seen.insert(number);
      visit(*dict);
      // Resources the page inherits, as PDFium finds them up its parents.
      if (dict->kind == Value::Kind::dict && dict->get("Resources") == nullptr) {
        if (const auto inherited = page_resources(from, *dict)) {
          visit(*inherited);
        } else {
          unknown = true;
        }
      }
      while (!pending.empty() && !unknown && !refused) {
        const std::int64_t next = pending.back();
        pending.pop_back();
        const auto object = from.object(next);
        if (!object) {
          unknown = true;
          break;
        }
        visit(*object);
        if (seen.size() > kMaxGuardedObjects) refused = true;
      }
      return unknown ? Verdict::unknown : refused ? Verdict::refused : Verdict::drawable;
    }

    void visit(const Value& value) {
      if (unknown || refused) return;
      switch (value.kind) {
        case Value::Kind::ref:
          if (!state.walked.contains(value.number) && seen.insert(value.number).second) {
            pending.push_back(value.number);
          }
          return;
        case Value::Kind::array:
          for (const Value& item : value.items) visit(item);
          return;
        case Value::Kind::dict:
          if (const Value* expression = value.get("VE")) {
            const auto walked_nodes = measure(*expression, 0);
            if (!walked_nodes) {
              unknown = true;
              return;
            }
            if (*walked_nodes > kMaxVisibilityNodes) {
              refused = true;
              return;
            }
          }
          for (const auto& [key, item] : *value.dict) {
            if (!leads_away(key)) visit(item);
          }
          return;
        default:
          return;
      }
    }

    // The nodes PDFium visits walking `value` at `depth`: every path, a
    // stored part counted each time it is named; saturated past the bound.
    // Nothing when the reader cannot tell.
    std::optional<std::uint64_t> measure(const Value& value, int depth) {
      constexpr std::uint64_t kFull = kMaxVisibilityNodes + 1;
      if (depth > kMaxExpressionDepth) return 1;
      const Value* node = &value;
      std::optional<Value> stored;
      std::optional<std::pair<std::int64_t, int>> key;
      if (value.kind == Value::Kind::ref) {
        key.emplace(value.number, depth);
        if (const auto known = state.measured.find(*key); known != state.measured.end()) return known->second;
        stored = from.object(value.number);
        if (!stored) return std::nullopt;
        node = &*stored;
      }
      std::uint64_t count = 1;
      if (node->kind == Value::Kind::array) {
        for (const Value& item : node->items) {
          const auto below = measure(item, depth + 1);
          if (!below) return std::nullopt;
          count = std::min(count + *below, kFull);
          if (count == kFull) break;
        }
      }
      if (key) state.measured.emplace(*key, count);
      return count;
    }
  };
};

DrawGuard::DrawGuard(int fd, std::uint64_t length, std::optional<std::string> password)
    : state_(std::make_unique<State>()) {
  state_->fd = fd;
  state_->length = length;
  state_->password = std::move(password);
}

DrawGuard::~DrawGuard() = default;

Status DrawGuard::loadable(std::uint16_t index) {
  try {
    if (!state_->costs(index).load) {
      return fail(EngineError::with_reason(ErrorCode::too_large, ipc::ErrorReason::draw_time));
    }
    return {};
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  }
}

Status DrawGuard::check(std::uint16_t index) {
  try {
    if (!state_->costs(index).draw || state_->check(index) == Verdict::refused) {
      return fail(EngineError::with_reason(ErrorCode::too_large, ipc::ErrorReason::draw_time));
    }
    return {};
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  }
}

}  // namespace kavro::pdf
