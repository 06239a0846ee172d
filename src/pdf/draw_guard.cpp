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

#include "pdf/content_scan.h"
#include "pdf/limits.h"

namespace kavro::pdf {
namespace {

using quick::Value;

// PDFium gives up on an expression nested deeper than about 33 levels;
// counting a little deeper only errs towards refusing.
constexpr int kMaxExpressionDepth = 40;
// Page tree nodes under one another, as PDFium follows them.
constexpr int kMaxTreeDepth = 1024;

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
  std::optional<std::string> data(std::int64_t /*number*/, std::size_t /*cap*/) override { return std::nullopt; }

 private:
  quick::File file_;
  bool loaded_ = false;
};

// Forms nested deeper are not built: PDFium's own bound.
constexpr int kMaxFormLevels = 40;

// What loading a page costs PDFium, saturated just past its bounds.
struct LoadCost {
  std::uint64_t forms = 0;
  std::uint64_t operators = 0;

  bool over() const { return forms > kMaxBuiltForms || operators > kMaxBuiltOperators; }
  void add(const LoadCost& other) {
    forms = std::min(forms + other.forms, kMaxBuiltForms + 1);
    operators = std::min(operators + other.operators, kMaxBuiltOperators + 1);
  }
  static LoadCost full() { return {kMaxBuiltForms + 1, kMaxBuiltOperators + 1}; }
};

// A content read for its cost: its operators and the names it draws, in order.
struct ReadContent {
  std::uint64_t operators = 0;
  std::vector<std::string> drawn;
};

ReadContent read_content(std::string_view content) {
  ReadContent out;
  ContentScanner scanner(content);
  ContentObject object;
  std::string name;
  while (scanner.next(object)) {
    if (object.kind == ContentObject::Kind::op) {
      ++out.operators;
      if (object.text == "Do" && !name.empty()) out.drawn.push_back(name);
      name.clear();
    } else {
      name = object.kind == ContentObject::Kind::name && object.text.size() > 1 ? object.text.substr(1) : "";
    }
  }
  return out;
}

}  // namespace

struct DrawGuard::State {
  int fd = -1;
  std::uint64_t length = 0;
  std::optional<std::string> password;

  std::unique_ptr<ObjectSource> source;
  bool on_model = false;
  bool no_reader = false;
  std::unordered_map<std::uint16_t, bool> refused_pages;
  std::unordered_map<std::uint16_t, bool> unloadable_pages;
  // The model, read for stream data while the quick reader reads objects.
  std::unique_ptr<ObjectSource> data_source;
  bool no_data_reader = false;
  // What each form costs from a level in the resources of a holder, and
  // each form's content as read once.
  std::map<std::tuple<std::int64_t, int, std::int64_t>, LoadCost> form_costs;
  std::unordered_map<std::int64_t, ReadContent> form_contents;
  std::unordered_map<std::int64_t, Value> held_resources;
  // Set once the page tree could not be followed: every page measured.
  std::optional<bool> all_refused;
  // Objects whose reach was walked in full with nothing refused, kept only
  // until a page is refused (then each page is walked on its own).
  std::unordered_set<std::int64_t> walked;
  bool refused_any = false;
  // Nodes of a stored expression walked from a depth, saturated.
  std::map<std::pair<std::int64_t, int>, std::uint64_t> measured;

  ObjectSource* reader() {
    if (no_reader) return nullptr;
    if (!source) source = std::make_unique<QuickSource>(fd, length);
    return source.get();
  }

  // The quick reader could not tell: the model reads from now on.
  bool to_model() {
    if (on_model) return false;
    on_model = true;
    walked.clear();
    measured.clear();
    form_costs.clear();
    held_resources.clear();
    data_source.reset();
    tree.reset();
    nodes.clear();
    source = model_object_source(fd, password);
    if (!source) no_reader = true;
    return source != nullptr;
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

  // The model for stream data: the reader itself once it is the model.
  ObjectSource* data_reader() {
    if (on_model) return source.get();
    if (!data_source && !no_data_reader) {
      data_source = model_object_source(fd, password);
      no_data_reader = data_source == nullptr;
    }
    return data_source.get();
  }

  Verdict load_check(std::uint16_t index) {
    if (const auto known = unloadable_pages.find(index); known != unloadable_pages.end()) {
      return known->second ? Verdict::refused : Verdict::drawable;
    }
    for (;;) {
      ObjectSource* from = reader();
      if (from == nullptr) return Verdict::drawable;
      Verdict verdict = Verdict::unknown;
      if (const auto page = find_page(*from, index)) verdict = Loading{*this, *from}.page(*page);
      if (verdict == Verdict::unknown) {
        if (to_model()) continue;
        return Verdict::drawable;
      }
      unloadable_pages[index] = verdict == Verdict::refused;
      return verdict;
    }
  }

  // The forms loading a page builds, as PDFium builds them.
  struct Loading {
    State& state;
    ObjectSource& from;
    bool unknown = false;

    Verdict page(std::int64_t number) {
      auto dict = from.object(number);
      if (!dict) return Verdict::unknown;
      // The page's resources, or those it inherits.
      std::optional<Value> node = dict;
      std::int64_t holder = number;
      std::unordered_set<std::int64_t> up;
      const Value* resources = nullptr;
      for (int depth = 0; node && depth < kMaxTreeDepth; ++depth) {
        resources = node->get("Resources");
        if (resources != nullptr) break;
        const Value* parent = node->get("Parent");
        if (parent == nullptr || parent->kind != Value::Kind::ref || !up.insert(parent->number).second) break;
        holder = parent->number;
        node = from.object(parent->number);
        if (!node) return Verdict::unknown;
      }
      if (resources == nullptr) return Verdict::drawable;
      hold(holder, *resources);
      if (unknown) return Verdict::unknown;
      if (!nests_forms(holder)) return Verdict::drawable;
      ObjectSource* data = state.data_reader();
      if (data == nullptr) return Verdict::drawable;
      std::string content;
      std::vector<std::int64_t> streams;
      if (const Value* contents = dict->get("Contents")) {
        std::optional<Value> listed;
        if (contents->kind == Value::Kind::ref) {
          // A stream, or an array of them kept as an object of its own.
          listed = from.object(contents->number);
          if (!listed) return Verdict::unknown;
          if (listed->kind != Value::Kind::array) streams.push_back(contents->number);
          contents = &*listed;
        }
        for (const Value& item : contents->items) {
          if (item.kind == Value::Kind::ref) streams.push_back(item.number);
        }
      }
      for (const std::int64_t stream : streams) {
        auto part = data->data(stream, kMaxCountedContent - content.size());
        if (!part) return Verdict::refused;
        content += *part;
        content += '\n';
      }
      const ReadContent read = read_content(content);
      LoadCost cost{0, read.operators};
      for (const std::string& name : read.drawn) {
        cost.add(form(name, holder, 1));
        if (cost.over()) break;
      }
      if (unknown) return Verdict::unknown;
      return cost.over() ? Verdict::refused : Verdict::drawable;
    }

    // Keeps the resources `value` (a dictionary or a reference to one) as
    // those of `holder`.
    void hold(std::int64_t holder, const Value& value) {
      if (state.held_resources.contains(holder)) return;
      std::optional<Value> resolved = value;
      if (value.kind == Value::Kind::ref) resolved = from.object(value.number);
      if (!resolved) {
        unknown = true;
        return;
      }
      state.held_resources.emplace(holder, std::move(*resolved));
    }

    // The form a name of `holder`'s resources draws, if it draws one.
    std::optional<std::pair<std::int64_t, Value>> named_form(std::int64_t holder, std::string_view name) {
      const Value* xobjects = state.held_resources[holder].get("XObject");
      std::optional<Value> listed;
      if (xobjects != nullptr && xobjects->kind == Value::Kind::ref) {
        listed = from.object(xobjects->number);
        if (!listed) unknown = true;
        xobjects = listed ? &*listed : nullptr;
      }
      const Value* entry = xobjects != nullptr ? xobjects->get(name) : nullptr;
      if (entry == nullptr || entry->kind != Value::Kind::ref) return std::nullopt;
      auto object = from.object(entry->number);
      if (!object) {
        unknown = true;
        return std::nullopt;
      }
      const Value* subtype = object->get("Subtype");
      if (subtype == nullptr || subtype->kind != Value::Kind::name || subtype->text != "Form") return std::nullopt;
      return std::pair{entry->number, std::move(*object)};
    }

    // Whether a form `holder`'s resources name may draw a form: it names
    // one, or takes its drawer's resources, which name it.
    bool nests_forms(std::int64_t holder) {
      const Value* xobjects = state.held_resources[holder].get("XObject");
      std::optional<Value> listed;
      if (xobjects != nullptr && xobjects->kind == Value::Kind::ref) listed = from.object(xobjects->number);
      if (listed) xobjects = &*listed;
      if (xobjects == nullptr || xobjects->kind != Value::Kind::dict) return false;
      for (const auto& [name, entry] : *xobjects->dict) {
        const auto drawn = named_form(holder, name);
        if (!drawn) continue;
        const Value* own = drawn->second.get("Resources");
        if (own == nullptr) return true;
        hold(drawn->first, *own);
        if (unknown) return false;
        const Value* inner = state.held_resources[drawn->first].get("XObject");
        if (inner != nullptr && (inner->kind == Value::Kind::ref || !inner->dict->empty())) return true;
      }
      return false;
    }

    // What drawing `name` from `holder`'s resources at form level `level` builds.
    LoadCost form(const std::string& name, std::int64_t holder, int level) {
      if (level > kMaxFormLevels || unknown) return {};
      auto drawn = named_form(holder, name);
      if (!drawn) return {};
      const std::int64_t number = drawn->first;
      std::int64_t own = holder;
      if (const Value* resources = drawn->second.get("Resources")) {
        own = number;
        hold(number, *resources);
        if (unknown) return {};
      }
      const auto key = std::tuple{number, level, own};
      if (const auto known = state.form_costs.find(key); known != state.form_costs.end()) return known->second;
      auto read = state.form_contents.find(number);
      if (read == state.form_contents.end()) {
        ObjectSource* data = state.data_reader();
        auto content = data != nullptr ? data->data(number, kMaxCountedContent) : std::optional<std::string>("");
        if (!content) return state.form_costs.emplace(key, LoadCost::full()).first->second;
        read = state.form_contents.emplace(number, read_content(*content)).first;
      }
      LoadCost cost{1, read->second.operators};
      for (const std::string& inner : read->second.drawn) {
        cost.add(form(inner, own, level + 1));
        if (cost.over()) break;
      }
      if (unknown) return {};
      return state.form_costs.emplace(key, cost).first->second;
    }
  };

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
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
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
        std::optional<Value> node = dict;
        std::unordered_set<std::int64_t> up;
        for (int depth = 0; node && depth < kMaxTreeDepth && !unknown && !refused; ++depth) {
          if (const Value* resources = node->get("Resources")) {
            visit(*resources);
            break;
          }
          const Value* parent = node->get("Parent");
          if (parent == nullptr || parent->kind != Value::Kind::ref || !up.insert(parent->number).second) break;
          node = from.object(parent->number);
          if (!node) unknown = true;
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
    if (state_->load_check(index) == Verdict::refused) {
      return fail(EngineError::with_reason(ErrorCode::too_large, ipc::ErrorReason::draw_time));
    }
    return {};
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  }
}

Status DrawGuard::check(std::uint16_t index) {
  if (auto loads = loadable(index); !loads) return loads;
  try {
    if (state_->check(index) == Verdict::refused) {
      return fail(EngineError::with_reason(ErrorCode::too_large, ipc::ErrorReason::draw_time));
    }
    return {};
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  }
}

}  // namespace kavro::pdf
