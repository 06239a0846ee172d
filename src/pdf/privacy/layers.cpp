/*
 * Decides whether content governed by a membership dictionary is shown, and rewrites memberships
 * that would stay hidden with all groups on. A LayerStates holds a base state and two sets of
 * object identifiers, built from the catalog or left at its defaults. To judge a membership, its
 * visibility expression is evaluated if it is an array; otherwise its policy is applied to its
 * listed groups. An answer that cannot be told stays empty through the evaluation and becomes
 * "hidden" at the end. The rewriting pass uses that same judgement with every group on.
 */
#include "pdf/privacy/layers.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

#include "base/unicode.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

// Visibility expressions nested deeper than this are not told (an array
// that holds itself would never end).
constexpr int kMaxExpressionDepth = 32;
// Direct objects below an indirect one whose memberships cleaning reaches.
constexpr int kMaxStoredDepth = 8;

// The groups a membership names, through its expression or its list; a
// stored expression is gone through once, however many name it.
void collect_groups(QPDFObjectHandle expression, int depth, std::vector<QPDFObjectHandle>& groups,
                    std::set<QPDFObjGen>& read) {
  if (depth > kMaxExpressionDepth) return;
  if (expression.isDictionary()) {
    groups.push_back(expression);
  } else if (expression.isArray() && (!expression.isIndirect() || read.insert(expression.getObjGen()).second)) {
    for (const auto& item : expression.getArrayAsVector()) collect_groups(item, depth + 1, groups, read);
  }
}

// OCGs may be a single dictionary or an array. Items that are not dictionaries, such as nulls, are
// dropped here, so they do not count towards the total that the "All" policies compare with.
std::vector<QPDFObjectHandle> listed_groups(QPDFObjectHandle membership) {
  std::vector<QPDFObjectHandle> groups;
  QPDFObjectHandle listed = membership.getKey("/OCGs");
  if (listed.isDictionary()) {
    groups.push_back(listed);
  } else if (listed.isArray()) {
    for (auto& item : listed.getArrayAsVector()) {
      if (item.isDictionary()) groups.push_back(item);
    }
  }
  return groups;
}

// Direct objects have no identifier to match on, so they are skipped; group_on gives such a group
// the base state.
void ids_of(QPDFObjectHandle list, std::set<QPDFObjGen>& ids) {
  if (!list.isArray()) return;
  for (auto& item : list.getArrayAsVector()) {
    if (item.isIndirect()) ids.insert(QPDFObjectHandle(item).getObjGen());
  }
}

void show_in(QPDFObjectHandle object, int depth, const LayerStates& all_on) {
  // The starting object may be indirect, but the walk stops at any reference below it, so a
  // membership stored as its own object must be passed in itself.
  if (depth > kMaxStoredDepth || (depth > 0 && object.isIndirect())) return;
  if (object.isArray()) {
    for (const auto& item : object.getArrayAsVector()) show_in(item, depth + 1, all_on);
    return;
  }
  QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
  if (!dict.isDictionary()) return;
  if (is_membership(dict) && hides(all_on, dict)) {
    // The expression has to go because shows reads it before the policy. With two groups that are
    // on and the policy AnyOff, no group matches and the content is hidden; under AllOn, 2 of 2
    // match and it shows.
    dict.removeKey("/VE");
    dict.replaceKey("/P", QPDFObjectHandle::newName("/AllOn"));
  }
  for (const auto& [key, value] : dict.ditems()) show_in(value, depth + 1, all_on);
}

}  // namespace

LayerStates LayerStates::of_default(QPDFObjectHandle catalog) {
  LayerStates states;
  QPDFObjectHandle properties = catalog.isDictionary() ? catalog.getKey("/OCProperties") : QPDFObjectHandle::newNull();
  QPDFObjectHandle config = properties.isDictionary() ? properties.getKey("/D") : QPDFObjectHandle::newNull();
  if (!config.isDictionary()) return states;
  states.base_on_ = !config.getKey("/BaseState").isNameAndEquals("/OFF");
  ids_of(config.getKey("/ON"), states.on_);
  ids_of(config.getKey("/OFF"), states.off_);
  return states;
}

bool LayerStates::group_on(QPDFObjectHandle group) const {
  // Without an identifier the group cannot be in either list.
  if (!group.isIndirect()) return base_on_;
  const QPDFObjGen id = group.getObjGen();
  if (off_.contains(id)) return false;
  return on_.contains(id) || base_on_;
}

// The depth is part of the key because the limit makes the answer depend on it: an expression told
// at depth 2 may be cut off at depth 30. An expression that contains itself gets a new key at each
// level and ends at the limit as untold.
std::optional<bool> LayerStates::evaluate(QPDFObjectHandle expression, int depth, Told& told) const {
  if (depth > kMaxExpressionDepth) return std::nullopt;
  if (expression.isDictionary()) return group_on(expression);
  // An operator needs at least one operand; evaluate_items relies on this when it reads items[1].
  if (!expression.isArray() || expression.getArrayNItems() < 2) return std::nullopt;
  if (!expression.isIndirect()) return evaluate_items(expression, depth, told);
  const std::pair key{expression.getObjGen(), depth};
  if (const auto found = told.find(key); found != told.end()) return found->second;
  const auto value = evaluate_items(expression, depth, told);
  told.emplace(key, value);
  return value;
}

std::optional<bool> LayerStates::evaluate_items(QPDFObjectHandle expression, int depth, Told& told) const {
  std::vector<QPDFObjectHandle> items = expression.getArrayAsVector();
  QPDFObjectHandle op = items.front();
  if (op.isNameAndEquals("/Not")) {
    const auto inner = evaluate(items[1], depth + 1, told);
    if (!inner) return std::nullopt;
    return !*inner;
  }
  const bool all = op.isNameAndEquals("/And");
  if (!all && !op.isNameAndEquals("/Or")) return std::nullopt;
  // One operand decides (false for And, true for Or) whatever the others;
  // otherwise one that cannot be told leaves the whole untold.
  bool untold = false;
  // For And over on, untold, off, the third operand still returns false; over on, untold, the
  // result is untold.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const auto value = evaluate(items[i], depth + 1, told);
    if (!value) {
      untold = true;
    } else if (*value != all) {
      return !all;
    }
  }
  if (untold) return std::nullopt;
  return all;
}

std::optional<bool> LayerStates::shows(QPDFObjectHandle membership) const {
  QPDFObjectHandle expression = membership.getKey("/VE");
  Told told;
  // An expression that cannot be told does not fall back to the policy.
  if (expression.isArray()) return evaluate(expression, 0, told);
  const std::vector<QPDFObjectHandle> groups = listed_groups(membership);
  // A membership of no group has no effect.
  if (groups.empty()) return true;
  QPDFObjectHandle policy = membership.getKey("/P");
  const bool off = policy.isNameAndEquals("/AnyOff") || policy.isNameAndEquals("/AllOff");
  const bool every = policy.isNameAndEquals("/AllOn") || policy.isNameAndEquals("/AllOff");
  std::size_t matching = 0;
  // Counts the groups in the state the policy asks for. A missing or unknown policy acts as AnyOn.
  // With one group on and one off, AllOff matches 1 of 2 and hides, while AnyOff shows.
  for (const auto& group : groups) matching += group_on(group) != off ? 1u : 0u;
  return every ? matching == groups.size() : matching > 0;
}

bool is_membership(QPDFObjectHandle dict) {
  if (!dict.isDictionary()) return false;
  if (dict.getKey("/Type").isNameAndEquals("/OCMD")) return true;
  // Without its type, by what only a membership holds (the catalog's
  // OCProperties lists groups too).
  return !dict.hasKey("/Type") && (dict.getKey("/VE").isArray() || dict.getKey("/P").isName());
}

bool hides(const LayerStates& states, QPDFObjectHandle membership) { return !states.shows(membership).value_or(false); }

std::string membership_groups_text(QPDFObjectHandle membership) {
  std::vector<QPDFObjectHandle> groups;
  std::set<QPDFObjGen> read;
  collect_groups(membership.getKey("/VE"), 0, groups, read);
  for (auto& group : listed_groups(membership)) groups.push_back(group);
  std::set<QPDFObjGen> seen;
  std::set<std::string> named;
  std::string text;
  for (auto& group : groups) {
    // Repeats are dropped by identifier first, then by trimmed name, so two different groups with
    // the same name are told once.
    if (group.isIndirect() && !seen.insert(group.getObjGen()).second) continue;
    const std::string name(base::trim_white_space(pdf_text_to_string(group.getKey("/Name"))));
    if (name.empty() || !named.insert(name).second) continue;
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

void show_all_memberships(QPDFObjectHandle object) { show_in(object, 0, LayerStates::all_on()); }

}  // namespace kavro::pdf
