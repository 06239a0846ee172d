// The added document's optional content groups, carried into the base's
// optional content properties with the state each has by default.
#include <qpdf/QPDF.hh>
#include <set>

#include "pdf/objects.h"
#include "pdf/pages/join_parts.h"

namespace kavro::pdf {
namespace {

std::set<QPDFObjGen> group_set(QPDFObjectHandle list) {
  std::set<QPDFObjGen> groups;
  if (!list.isArray()) return groups;
  for (auto& item : list.aitems()) {
    if (item.isIndirect()) groups.insert(item.getObjGen());
  }
  return groups;
}

// The array under `key` of `dict`, made when it is missing or no array.
QPDFObjectHandle array_at(QPDFObjectHandle dict, const std::string& key) {
  if (!dict.getKey(key).isArray()) dict.replaceKey(key, QPDFObjectHandle::newArray());
  return dict.getKey(key);
}

// Whether a group is off when the document opens, by the default
// configuration `config`: listed in OFF, or not listed in ON when the base
// state is OFF.
class DefaultState {
 public:
  explicit DefaultState(QPDFObjectHandle config)
      : base_off_(config.isDictionary() && name_of(config.getKey("/BaseState")) == "OFF"),
        listed_(config.isDictionary() ? group_set(config.getKey(base_off_ ? "/ON" : "/OFF")) : std::set<QPDFObjGen>{}) {
  }
  bool base_off() const { return base_off_; }
  bool off(QPDFObjectHandle group) const { return base_off_ != listed_.contains(group.getObjGen()); }

 private:
  bool base_off_;
  std::set<QPDFObjGen> listed_;
};

}  // namespace

void carry_layers(QPDF& to, QPDF& from, QPDFObjectHandle base_catalog, QPDFObjectHandle added_catalog) {
  QPDFObjectHandle added = added_catalog.getKey("/OCProperties");
  if (!added.isDictionary() || !added.getKey("/OCGs").isArray() || added.getKey("/OCGs").getArrayNItems() == 0) {
    return;
  }
  // Groups the copied pages use are their copies already.
  QPDFObjectHandle copied = copy_into(to, from, added);
  QPDFObjectHandle properties = base_catalog.getKey("/OCProperties");
  if (!properties.isDictionary()) {
    base_catalog.replaceKey("/OCProperties", copied);
    return;
  }
  QPDFObjectHandle groups = array_at(properties, "/OCGs");
  const std::vector<QPDFObjectHandle> base_groups = groups.getArrayAsVector();
  std::set<QPDFObjGen> known = group_set(groups);
  std::vector<QPDFObjectHandle> fresh;
  for (auto& group : copied.getKey("/OCGs").aitems()) {
    if (group.isIndirect() && group.isDictionary() && known.insert(group.getObjGen()).second) {
      groups.appendItem(group);
      fresh.push_back(group);
    }
  }
  if (fresh.empty()) return;

  if (!properties.getKey("/D").isDictionary()) properties.replaceKey("/D", QPDFObjectHandle::newDictionary());
  QPDFObjectHandle config = properties.getKey("/D");
  QPDFObjectHandle added_config = copied.getKey("/D");
  const DefaultState theirs(added_config);
  const DefaultState ours(config);
  // A group whose state differs from the base's default state is listed.
  const char* listed = ours.base_off() ? "/ON" : "/OFF";
  for (const auto& group : fresh) {
    if (theirs.off(group) != ours.base_off()) array_at(config, listed).appendItem(group);
  }

  // The order the user sees them in: a base without one shows all its
  // groups, so an order made for the added ones starts with those.
  if (!added_config.isDictionary()) added_config = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle added_order = added_config.getKey("/Order");
  if (config.getKey("/Order").isArray()) {
    QPDFObjectHandle order = config.getKey("/Order");
    for (auto& item : added_order.isArray() ? added_order.getArrayAsVector() : fresh) order.appendItem(item);
  } else if (added_order.isArray()) {
    std::vector<QPDFObjectHandle> order = base_groups;
    for (auto& item : added_order.aitems()) order.push_back(item);
    config.replaceKey("/Order", QPDFObjectHandle::newArray(order));
  }
  for (const char* key : {"/RBGroups", "/Locked", "/AS"}) {
    QPDFObjectHandle theirs_list = added_config.getKey(key);
    if (!theirs_list.isArray() || theirs_list.getArrayNItems() == 0) continue;
    QPDFObjectHandle list = array_at(config, key);
    for (auto& item : theirs_list.aitems()) list.appendItem(item);
  }
}

}  // namespace kavro::pdf
