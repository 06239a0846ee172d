#include "pdf/pages/join.h"

#include <algorithm>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/pages/join_parts.h"
#include "pdf/pages/kept_structure.h"
#include "pdf/pages/tree.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

using ObjSet = std::set<QPDFObjGen>;

// Actions chained through Next, followed this deep.
constexpr int kMaxActionChain = 32;

// The copier stops at a page it has not copied yet and puts null in its
// place, so that a link to a later page would lead nowhere. The pages go over
// first, bare; then everything they hold, which now finds every page already
// there, whatever refers to which.
Result<std::vector<ipc::ObjectRef>> join_pages(PdfObjects& base, PdfObjects& added,
                                               const std::vector<ipc::ObjectRef>& pages) {
  QPDF& to = base.qpdf();
  QPDF& from = added.qpdf();
  // Without their Parent the copies do not drag the old page tree along.
  std::vector<QPDFObjectHandle> handles, held;
  ObjSet bared;
  for (const auto& page : pages) {
    QPDFObjectHandle dict = object_at(added, page);
    if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
    dict.removeKey("/Parent");
    QPDFObjectHandle entries = QPDFObjectHandle::newDictionary();
    if (bared.insert(dict.getObjGen()).second) {
      for (const auto& key : dict.getKeys()) {
        if (key == "/Type") continue;
        entries.replaceKey(key, dict.getKey(key));
        dict.removeKey(key);
      }
    }
    handles.push_back(dict);
    held.push_back(entries);
  }
  std::vector<QPDFObjectHandle> copies;
  std::vector<ipc::ObjectRef> joined;
  copies.reserve(pages.size());
  joined.reserve(pages.size());
  for (const auto& handle : handles) {
    copies.push_back(to.copyForeignObject(handle));
    const auto ref = ref_of(copies.back());
    if (!ref) return fail(ErrorCode::unsupported);
    joined.push_back(*ref);
  }
  auto contents = copy_into(to, from, QPDFObjectHandle::newArray(held)).getArrayAsVector();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    for (const auto& [key, value] : held[i].ditems()) handles[i].replaceKey(key, value);
    for (const auto& [key, value] : contents[i].ditems()) copies[i].replaceKey(key, value);
  }
  return joined;
}

// The object a destination leads to: the first element of its array, held
// directly or as its dictionary's D.
std::optional<QPDFObjGen> destination_target(QPDFObjectHandle value) {
  QPDFObjectHandle dest = value;
  if (dest.isDictionary()) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() == 0) return std::nullopt;
  QPDFObjectHandle first = dest.getArrayItem(0);
  if (!first.isIndirect()) return std::nullopt;
  return first.getObjGen();
}

// The named destinations of the added document that lead to its pages: those
// of the Dests name tree (keys as the strings' bytes) and those of the
// catalog's Dests dictionary (keys as names, slash included).
struct AddedDestinations {
  std::vector<NameEntry> tree;
  std::vector<NameEntry> dictionary;
};

AddedDestinations added_destinations(QPDFObjectHandle catalog, const ObjSet& pages) {
  AddedDestinations found;
  auto leads_to_page = [&](QPDFObjectHandle value) {
    const auto target = destination_target(value);
    return target && pages.contains(*target);
  };
  QPDFObjectHandle names = catalog.getKey("/Names");
  if (names.isDictionary()) {
    for (auto& entry : name_tree_entries(names.getKey("/Dests"), true)) {
      if (leads_to_page(entry.value)) found.tree.push_back(std::move(entry));
    }
  }
  QPDFObjectHandle dests = catalog.getKey("/Dests");
  if (dests.isDictionary()) {
    for (auto& [key, value] : dests.ditems()) {
      if (leads_to_page(value)) found.dictionary.push_back({key, value});
    }
  }
  return found;
}

// The renamed keys of `entries` that `carried` gives.
Renames renames_of(const std::vector<NameEntry>& entries, const std::vector<NameEntry>& carried) {
  Renames renamed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (carried[i].key != entries[i].key) renamed.emplace(entries[i].key, carried[i].key);
  }
  return renamed;
}

// The added entries put into the base catalog's Dests dictionary.
Renames carry_dests_dictionary(QPDF& to, QPDF& from, QPDFObjectHandle catalog, const std::vector<NameEntry>& added) {
  if (added.empty()) return {};
  QPDFObjectHandle dests = catalog.getKey("/Dests");
  if (!dests.isDictionary()) {
    catalog.replaceKey("/Dests", to.makeIndirectObject(QPDFObjectHandle::newDictionary()));
    dests = catalog.getKey("/Dests");
  }
  std::set<std::string> taken;
  for (const auto& key : dests.getKeys()) taken.insert(key);
  std::vector<QPDFObjectHandle> values;
  std::vector<std::string> keys;
  for (const auto& entry : added) {
    keys.push_back(entry.key);
    values.push_back(entry.value);
  }
  const auto numbers = free_numbers(keys, taken, NameKind::bytes, true);
  values = copy_into(to, from, QPDFObjectHandle::newArray(values)).getArrayAsVector();
  Renames renamed;
  for (std::size_t i = 0; i < added.size(); ++i) {
    std::string key = added[i].key;
    if (numbers[i] != 0) {
      key = numbered(key, numbers[i], NameKind::bytes);
      renamed.emplace(added[i].key, key);
    }
    dests.replaceKey(key, values[i]);
  }
  return renamed;
}

// Gives the links of the copied pages the new names of the destinations
// they name: an annotation's Dest, and the D of every go-to action of its A
// and AA, along their Next chains.
class LinkRenamer {
 public:
  LinkRenamer(const Renames& strings, const Renames& names) : strings_(strings), names_(names) {}

  void page(QPDFObjectHandle page) {
    triggers(page);
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (auto& annot : annots.aitems()) {
      if (!annot.isDictionary() || !first_visit(annot)) continue;
      destination(annot, "/Dest");
      action(annot.getKey("/A"), 0);
      triggers(annot);
    }
  }

  void outline_item(QPDFObjectHandle item) {
    destination(item, "/Dest");
    action(item.getKey("/A"), 0);
  }

 private:
  void triggers(QPDFObjectHandle holder) {
    QPDFObjectHandle events = holder.getKey("/AA");
    if (!events.isDictionary()) return;
    for (auto& [key, value] : events.ditems()) action(value, 0);
  }

  bool first_visit(QPDFObjectHandle h) { return !h.isIndirect() || seen_.insert(h.getObjGen()).second; }

  void destination(QPDFObjectHandle holder, const std::string& key) {
    QPDFObjectHandle dest = holder.getKey(key);
    if (dest.isString()) {
      const auto found = strings_.find(dest.getStringValue());
      if (found != strings_.end()) holder.replaceKey(key, QPDFObjectHandle::newString(found->second));
    } else if (dest.isName()) {
      const auto found = names_.find(dest.getName());
      if (found != names_.end()) holder.replaceKey(key, QPDFObjectHandle::newName(found->second));
    }
  }

  void action(QPDFObjectHandle act, int depth) {
    if (depth > kMaxActionChain || !act.isDictionary() || !first_visit(act)) return;
    QPDFObjectHandle kind = act.getKey("/S");
    if (kind.isName() && kind.getName() == "/GoTo") destination(act, "/D");
    QPDFObjectHandle next = act.getKey("/Next");
    if (next.isArray()) {
      for (auto& item : next.aitems()) action(item, depth + 1);
    } else {
      action(next, depth + 1);
    }
  }

  const Renames& strings_;
  const Renames& names_;
  ObjSet seen_;
};

// The added form's top-level fields that have a widget among `widgets`, and
// every field below them.
struct ShownFields {
  std::vector<QPDFObjectHandle> top;
  ObjSet all;
};

ShownFields shown_fields(QPDFObjectHandle form, const ObjSet& widgets) {
  ShownFields shown;
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (!fields.isArray()) return shown;
  ObjSet visited;
  for (auto& field : fields.aitems()) {
    ObjSet below;
    bool has_widget = false;
    std::vector<std::pair<QPDFObjectHandle, int>> stack{{field, 0}};
    while (!stack.empty()) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      if (!node.isDictionary() || depth >= kMaxNameDepth) continue;
      if (node.isIndirect()) {
        if (!visited.insert(node.getObjGen()).second) continue;
        below.insert(node.getObjGen());
        has_widget = has_widget || widgets.contains(node.getObjGen());
      }
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!kids.isArray()) continue;
      for (auto& kid : kids.aitems()) stack.emplace_back(kid, depth + 1);
    }
    if (!has_widget) continue;
    shown.top.push_back(field);
    shown.all.insert(below.begin(), below.end());
  }
  return shown;
}

std::optional<std::string> field_name(QPDFObjectHandle field) {
  QPDFObjectHandle name = field.getKey("/T");
  if (!name.isString()) return std::nullopt;
  return name.getStringValue();
}

struct CarriedFields {
  std::vector<QPDFObjectHandle> copies;  // the top-level fields
  Renames renamed;                       // their names that changed
};

// The shown fields of the added form, copied, join the base's form: a top
// name the base already has is changed (the added fields that shared it keep
// sharing the new one). The added form's defaults go on its fields where the
// base's would otherwise reach them, and its default resources join the
// base's where the base lacks them. The copies come back, with the names
// that changed.
CarriedFields carry_fields(QPDF& to, QPDF& from, QPDFObjectHandle catalog, QPDFObjectHandle added_form,
                           const ShownFields& shown) {
  if (shown.top.empty()) return {};
  QPDFObjectHandle form = catalog.getKey("/AcroForm");
  const bool fresh = !form.isDictionary();
  if (fresh) {
    catalog.replaceKey("/AcroForm", QPDFObjectHandle::newDictionary());
    form = catalog.getKey("/AcroForm");
  }
  if (!form.getKey("/Fields").isArray()) form.replaceKey("/Fields", QPDFObjectHandle::newArray());
  QPDFObjectHandle fields = form.getKey("/Fields");

  // Readers find a field by the text of its name, whatever encoding stores
  // it: "Prénom" in PDFDocEncoding and in UTF-16 are one name.
  std::set<std::string> taken;
  for (auto& field : fields.aitems()) {
    if (auto name = field.isDictionary() ? field_name(field) : std::nullopt)
      taken.insert(name_text(*name, NameKind::text));
  }
  const auto copies = copy_into(to, from, QPDFObjectHandle::newArray(shown.top)).getArrayAsVector();
  std::vector<QPDFObjectHandle> named;
  std::vector<std::string> added_names;
  for (const auto& copy : copies) {
    if (auto name = field_name(copy)) {
      named.push_back(copy);
      added_names.push_back(*name);
    }
  }
  const auto numbers = free_numbers(added_names, taken, NameKind::text, true);
  Renames renamed;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (numbers[i] == 0) continue;
    const std::string name = numbered(added_names[i], numbers[i], NameKind::text);
    renamed.emplace(added_names[i], name);
    named[i].replaceKey("/T", QPDFObjectHandle::newString(name));
  }
  for (const auto& copy : copies) fields.appendItem(copy);

  if (fresh) {
    for (const char* key : {"/DR", "/DA", "/Q", "/NeedAppearances", "/SigFlags"}) {
      if (added_form.hasKey(key)) form.replaceKey(key, copy_into(to, from, added_form.getKey(key)));
    }
  } else {
    for (const char* key : {"/DA", "/Q"}) {
      if (!added_form.hasKey(key)) continue;
      QPDFObjectHandle value = copy_into(to, from, added_form.getKey(key));
      if (form.hasKey(key) && form.getKey(key).unparse() == value.unparse()) continue;
      for (auto copy : copies) {
        if (copy.isDictionary() && !copy.hasKey(key)) copy.replaceKey(key, value);
      }
    }
    QPDFObjectHandle added_resources = added_form.getKey("/DR");
    if (added_resources.isDictionary()) {
      if (!form.getKey("/DR").isDictionary()) {
        form.replaceKey("/DR", copy_into(to, from, added_resources));
      } else {
        QPDFObjectHandle resources = form.getKey("/DR");
        for (auto& [kind, entries] : added_resources.ditems()) {
          if (!entries.isDictionary()) continue;
          if (!resources.getKey(kind).isDictionary()) {
            resources.replaceKey(kind, copy_into(to, from, entries));
            continue;
          }
          QPDFObjectHandle own = resources.getKey(kind);
          for (auto& [name, value] : entries.ditems()) {
            if (!own.hasKey(name)) own.replaceKey(name, copy_into(to, from, value));
          }
        }
      }
    }
    QPDFObjectHandle regenerate = added_form.getKey("/NeedAppearances");
    if (regenerate.isBool() && regenerate.getBoolValue())
      form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
  }
  // The calculation order keeps the added fields that came.
  QPDFObjectHandle order = added_form.getKey("/CO");
  if (order.isArray()) {
    std::vector<QPDFObjectHandle> kept;
    for (auto& item : order.aitems()) {
      if (item.isIndirect() && shown.all.contains(item.getObjGen())) kept.push_back(copy_into(to, from, item));
    }
    if (!kept.empty()) {
      if (!form.getKey("/CO").isArray()) form.replaceKey("/CO", QPDFObjectHandle::newArray());
      QPDFObjectHandle calculated = form.getKey("/CO");
      for (const auto& item : kept) calculated.appendItem(item);
    }
  }
  return {copies, std::move(renamed)};
}

// Before another form joins the base, the base's resets and submissions of
// every field are given the base's own fields, which alone they reached
// until now.
void keep_to_own_fields(PdfObjects& base, QPDFObjectHandle catalog, const std::vector<QPDFObjectHandle>& fields,
                        const std::vector<QPDFObjectHandle>& scripts) {
  std::vector<QPDFObjectHandle> holders = fields;
  if (auto pages = document_pages(base)) holders.insert(holders.end(), pages->begin(), pages->end());
  const auto bookmarks = outline_items(catalog.getKey("/Outlines"));
  holders.insert(holders.end(), bookmarks.begin(), bookmarks.end());
  // The document's own triggers (AA) and its opening action.
  holders.push_back(catalog);
  std::vector<QPDFObjectHandle> actions = scripts;
  actions.push_back(catalog.getKey("/OpenAction"));
  edit_form_actions(base.qpdf(), holders, actions, FormEdits{{}, {}, fields});
}

}  // namespace

QPDFObjectHandle copy_into(QPDF& to, QPDF& from, QPDFObjectHandle value) {
  if (value.isIndirect()) {
    // qpdf copies no page tree node: a reference to one becomes null, but one
    // asked for itself comes back as an empty handle, which brings the
    // model down when it is freed. A damaged file may name one anywhere (a
    // form's font, say).
    QPDFObjectHandle copy = to.copyForeignObject(value);
    return copy.isInitialized() ? copy : QPDFObjectHandle::newNull();
  }
  // The copier takes only objects held by reference; a direct value, even a
  // number, still belongs to its document.
  QPDFObjectHandle holder = from.makeIndirectObject(QPDFObjectHandle::newArray({value}));
  return to.copyForeignObject(holder).getArrayItem(0);
}

Result<Joined> join_document(PdfObjects& base, PdfObjects& added, const std::vector<ipc::ObjectRef>& pages,
                             std::size_t before) {
  if (auto carried = carry_down_attributes(added, pages); !carried) return fail(carried.error());
  try {
    QPDF& from = added.qpdf();
    QPDF& to = base.qpdf();
    ObjSet page_set, widgets;
    for (const auto& ref : pages) {
      QPDFObjectHandle page = object_at(added, ref);
      page_set.insert(page.getObjGen());
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      for (auto& annot : annots.aitems()) {
        if (annot.isIndirect()) widgets.insert(annot.getObjGen());
      }
    }
    QPDFObjectHandle catalog = from.getTrailer().getKey("/Root");
    AddedDestinations destinations;
    ShownFields fields;
    QPDFObjectHandle form;
    if (catalog.isDictionary()) {
      destinations = added_destinations(catalog, page_set);
      form = catalog.getKey("/AcroForm");
      if (form.isDictionary()) fields = shown_fields(form, widgets);
    }

    // Taken before anything joins: the base's own fields and scripts.
    QPDFObjectHandle base_catalog = to.getTrailer().getKey("/Root");
    std::vector<QPDFObjectHandle> base_fields, base_scripts;
    if (base_catalog.isDictionary()) {
      QPDFObjectHandle base_form = base_catalog.getKey("/AcroForm");
      QPDFObjectHandle listed = base_form.isDictionary() ? base_form.getKey("/Fields") : QPDFObjectHandle::newNull();
      if (listed.isArray()) base_fields = listed.getArrayAsVector();
      base_scripts = document_scripts(base_catalog);
      if (!base_fields.empty() && !fields.top.empty())
        keep_to_own_fields(base, base_catalog, base_fields, base_scripts);
    }

    auto copied = join_pages(base, added, pages);
    if (!copied) return fail(copied.error());
    Joined joined{std::move(*copied), 0};
    // A base without a catalog to hold them keeps the pages alone.
    if (!base_catalog.isDictionary() || !catalog.isDictionary()) return joined;
    std::vector<QPDFObjectHandle> new_pages;
    for (const auto& ref : joined.pages) new_pages.push_back(object_at(base, ref));
    // Before the bookmarks, which may name its elements.
    carry_structure_tree(base, from, catalog, new_pages, before);
    const Renames strings = renames_of(
        destinations.tree, carry_name_tree(to, from, base_catalog, "/Dests", destinations.tree, NameKind::bytes));
    const Renames names = carry_dests_dictionary(to, from, base_catalog, destinations.dictionary);
    const CarriedOutline outline = carry_outline(base, from, catalog, before);
    joined.bookmarks = outline.top;
    if (!strings.empty() || !names.empty()) {
      LinkRenamer renamer(strings, names);
      for (const auto& page : new_pages) renamer.page(page);
      for (const auto& item : outline.all) renamer.outline_item(item);
    }
    CarriedFields carried = carry_fields(to, from, base_catalog, form, fields);
    QPDFObjectHandle added_names = catalog.getKey("/Names");
    std::vector<QPDFObjectHandle> scripts;
    if (added_names.isDictionary()) {
      for (const auto& entry :
           carry_name_tree(to, from, base_catalog, "/JavaScript",
                           name_tree_entries(added_names.getKey("/JavaScript"), false), NameKind::text)) {
        scripts.push_back(entry.value);
      }
    }
    carry_attachments(to, from, base_catalog, catalog);
    FormEdits edits{std::move(carried.renamed), clashing_globals(base_scripts, scripts), {}};
    if (!base_fields.empty()) edits.own_fields = carried.copies;
    std::vector<QPDFObjectHandle> holders = carried.copies;
    holders.insert(holders.end(), new_pages.begin(), new_pages.end());
    holders.insert(holders.end(), outline.all.begin(), outline.all.end());
    edit_form_actions(to, holders, scripts, edits);
    carry_layers(to, from, base_catalog, catalog);
    return joined;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

}  // namespace kavro::pdf
