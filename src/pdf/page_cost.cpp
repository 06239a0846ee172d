#include "pdf/page_cost.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "pdf/limits.h"

namespace kavro::pdf {
namespace {

using Edge = WalkedContent::Edge;

constexpr std::uint64_t kFull = std::numeric_limits<std::uint64_t>::max();

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > kFull - b ? kFull : a + b; }
std::uint64_t times(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kFull / b ? kFull : a * b; }

// Contents that reach one another, numbered by their group (Tarjan's, without
// recursion: a chain of patterns may be as long as the walk).
std::vector<std::size_t> groups_of(const std::vector<WalkedContent>& walk) {
  constexpr std::size_t kUnseen = std::numeric_limits<std::size_t>::max();
  const std::size_t count = walk.size();
  std::vector<std::size_t> order(count, kUnseen), low(count, 0), group(count, kUnseen);
  std::vector<bool> on_stack(count, false);
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::size_t, std::size_t>> calls;  // content, next edge
  std::size_t next_order = 0, next_group = 0;
  for (std::size_t start = 0; start < count; ++start) {
    if (order[start] != kUnseen) continue;
    calls.emplace_back(start, 0);
    order[start] = low[start] = next_order++;
    stack.push_back(start);
    on_stack[start] = true;
    while (!calls.empty()) {
      auto& [at, edge] = calls.back();
      if (edge < walk[at].edges.size()) {
        const std::size_t to = walk[at].edges[edge++].to;
        if (order[to] == kUnseen) {
          order[to] = low[to] = next_order++;
          stack.push_back(to);
          on_stack[to] = true;
          calls.emplace_back(to, 0);
        } else if (on_stack[to]) {
          low[at] = std::min(low[at], order[to]);
        }
        continue;
      }
      const std::size_t done = at;
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      if (low[done] != order[done]) continue;
      for (std::size_t member = kUnseen; member != done;) {
        member = stack.back();
        stack.pop_back();
        on_stack[member] = false;
        group[member] = next_group;
      }
      ++next_group;
    }
  }
  return group;
}

// Contents whose drawing PDFium can only end by a limit of its own depth:
// an edge of another kind than a form's inside a group of contents that
// reach one another.
bool reaches_itself(const std::vector<WalkedContent>& walk) {
  const std::vector<std::size_t> group = groups_of(walk);
  for (std::size_t at = 0; at < walk.size(); ++at) {
    for (const Edge& edge : walk[at].edges) {
      if (edge.how != Reach::form && group[edge.to] == group[at]) return true;
    }
  }
  return false;
}

// A figure of every content reached from one, at each depth of forms it is
// reached at, children first and each once, without recursion. `rule` gives
// a content's own part, the depth an edge leads to (nothing: not followed)
// and how a child's figure adds to its parent's. Nothing once the states
// pass their bound.
template <class Rule>
std::optional<std::uint64_t> fold(const std::vector<WalkedContent>& walk, std::size_t start, const Rule& rule) {
  // Past this many (content, depth) states the page is too tangled to measure.
  constexpr std::size_t kMaxStates = 4'000'000;
  const auto key = [](std::size_t at, int level) {
    return at * (kMaxFormLevels + 1) + static_cast<std::size_t>(level);
  };
  std::unordered_map<std::size_t, std::uint64_t> known;
  struct Frame {
    std::size_t at;
    int level;
    std::size_t edge;
    std::uint64_t sum;
  };
  std::vector<Frame> frames{{start, 0, 0, rule.own(walk[start])}};
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const WalkedContent& content = walk[frame.at];
    if (frame.edge < content.edges.size()) {
      const Edge& edge = content.edges[frame.edge];
      const std::optional<int> level = rule.level(edge, frame.level);
      if (!level) {
        ++frame.edge;
        continue;
      }
      const auto found = known.find(key(edge.to, *level));
      if (found == known.end()) {
        if (known.size() >= kMaxStates) return std::nullopt;
        frames.push_back({edge.to, *level, 0, rule.own(walk[edge.to])});
        continue;
      }
      frame.sum = rule.add(content, frame.sum, edge, found->second);
      ++frame.edge;
      continue;
    }
    const Frame done = frame;
    frames.pop_back();
    known[key(done.at, done.level)] = done.sum;
    if (frames.empty()) return done.sum;
  }
  return kFull;
}

// What PDFium keeps of a content as it builds it, with the forms it builds
// for it.
struct BuildRule {
  static std::uint64_t own(const WalkedContent& content) {
    if (!content.draws) return 0;
    return plus(times(content.draws->operators, kBuiltOperatorBytes), times(content.draws->objects, kBuiltObjectBytes));
  }
  static std::optional<int> level(const Edge& edge, int level) {
    if (edge.how != Reach::form || level >= kMaxFormLevels) return std::nullopt;
    return level + 1;
  }
  static std::uint64_t add(const WalkedContent& /*content*/, std::uint64_t sum, const Edge& edge, std::uint64_t child) {
    return plus(sum, times(edge.times, plus(kBuiltFormBytes, child)));
  }
};

// The operators read to draw a content, each as often as it is drawn; a
// Type 3 font draws its dearest glyph at most for each byte.
struct DrawRule {
  static std::uint64_t own(const WalkedContent& content) { return content.draws ? content.draws->operators : 0; }
  static std::optional<int> level(const Edge& edge, int level) {
    if (edge.how != Reach::form) return 0;
    if (level >= kMaxFormLevels) return std::nullopt;
    return level + 1;
  }
  static std::uint64_t add(const WalkedContent& content, std::uint64_t sum, const Edge& edge, std::uint64_t child) {
    if (!content.draws) return std::max(sum, child);
    return plus(sum, times(edge.times, child));
  }
};

// The contents reached from the page's own through edges `follows` accepts.
template <class Follows>
std::vector<bool> reached(const std::vector<WalkedContent>& walk, const Follows& follows) {
  std::vector<bool> seen(walk.size(), false);
  std::vector<std::size_t> pending{0};
  seen[0] = true;
  while (!pending.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    for (const Edge& edge : walk[at].edges) {
      if (follows(edge) && !seen[edge.to]) {
        seen[edge.to] = true;
        pending.push_back(edge.to);
      }
    }
  }
  return seen;
}

}  // namespace

PageCost page_cost(const std::vector<WalkedContent>& walk) {
  PageCost cost;
  if (walk.empty()) return cost;
  std::unordered_map<std::size_t, std::uint64_t> builds;
  const auto build = [&](std::size_t at) {
    const auto [found, fresh] = builds.try_emplace(at, 0);
    if (fresh) found->second = fold(walk, at, BuildRule{}).value_or(kFull);
    return found->second;
  };
  // Loading builds the page's content with its forms, and the glyphs of the
  // Type 3 fonts they show, each once.
  cost.load_bytes = build(0);
  const auto loaded =
      reached(walk, [](const Edge& edge) { return edge.how == Reach::form || edge.how == Reach::glyph; });
  const auto drawn = reached(walk, [](const Edge& /*edge*/) { return true; });
  cost.draw_bytes = cost.load_bytes;
  for (std::size_t at = 1; at < walk.size(); ++at) {
    const WalkedContent& content = walk[at];
    if (!content.draws) continue;
    if (content.how == Reach::glyph && loaded[at]) cost.load_bytes = plus(cost.load_bytes, build(at));
    // Drawing builds each pattern cell, glyph and soft mask it reaches once
    // (a soft mask's group is let go after each use).
    if (drawn[at] &&
        (content.how == Reach::pattern || content.how == Reach::glyph || content.how == Reach::soft_mask)) {
      cost.draw_bytes = plus(cost.draw_bytes, build(at));
    }
  }
  // Every annotation builds its appearance, and keeps it while the page draws.
  for (const Edge& edge : walk[0].edges) {
    if (edge.how == Reach::appearance) {
      cost.draw_bytes = plus(cost.draw_bytes, times(edge.times, plus(kBuiltFormBytes, build(edge.to))));
    }
  }
  // What builds counts forms alone, whose depth PDFium bounds; drawing
  // follows everything, and never ends where more than forms reach back.
  cost.endless = reaches_itself(walk);
  cost.drawn_operators = cost.endless ? kFull : fold(walk, 0, DrawRule{}).value_or(kFull);
  return cost;
}

}  // namespace kavro::pdf
