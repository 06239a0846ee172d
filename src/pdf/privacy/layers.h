// Which optional content a reader shows: the state the default configuration
// gives each group, and what a membership dictionary makes of those states
// (its visibility expression, else its policy over its groups). Content can
// be hidden through a membership dictionary while every group it names is on.
#pragma once

#include <map>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <utility>

namespace kavro::pdf {

class LayerStates {
 public:
  // The states the default configuration (`OCProperties` / `D`) of the
  // catalog gives: its base state (on unless OFF), then its ON and OFF
  // lists, OFF winning over ON.
  static LayerStates of_default(QPDFObjectHandle catalog);

  // Every group on, as cleaning leaves them.
  static LayerStates all_on() { return {}; }

  bool group_on(QPDFObjectHandle group) const;

  // Whether content that `membership` governs is shown: nothing when that
  // cannot be told (an expression nested too deep or naming no group where
  // one is needed).
  std::optional<bool> shows(QPDFObjectHandle membership) const;

 private:
  // What each stored expression gave at a depth: one that several others
  // name (or that names itself) is read once per depth, not once per path.
  using Told = std::map<std::pair<QPDFObjGen, int>, std::optional<bool>>;
  std::optional<bool> evaluate(QPDFObjectHandle expression, int depth, Told& told) const;
  std::optional<bool> evaluate_items(QPDFObjectHandle expression, int depth, Told& told) const;

  bool base_on_ = true;
  std::set<QPDFObjGen> on_, off_;
};

// A membership dictionary: its Type says so, or, without a Type, it holds a
// visibility expression or a policy.
bool is_membership(QPDFObjectHandle dict);

// Whether `membership` hides content under the states of `states`; what
// cannot be told counts as hidden.
bool hides(const LayerStates& states, QPDFObjectHandle membership);

// The names of the groups a membership dictionary is made of, in order,
// each once, joined by ", "; empty when none has a name.
std::string membership_groups_text(QPDFObjectHandle membership);

// Makes every membership dictionary in `object` and the direct objects it
// holds that would hide content with all groups on show it while all its
// groups are on (its groups kept, its expression dropped). For cleaning,
// which turns every group on.
void show_all_memberships(QPDFObjectHandle object);

}  // namespace kavro::pdf
