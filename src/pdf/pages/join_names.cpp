// Names a join brings into the base: named destinations, attachments and
// document scripts in the catalog's name trees, and form fields. A name the
// base uses already takes a number, compared as readers compare it: a
// destination by its bytes, a field or a file by its text whatever the
// encoding stores it in.
#include <algorithm>
#include <climits>
#include <qpdf/QPDF.hh>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/pages/join_parts.h"
#include "pdf/pages/kept_parts.h"

namespace kavro::pdf {
namespace {

// A stored text's code units: their width, their order and where they
// start (after the byte order mark).
struct Units {
  std::size_t start = 0;
  std::size_t width = 1;
  bool little_endian = false;
};

Units units_of(const std::string& key) {
  if (key.size() >= 2 && key.size() % 2 == 0) {
    if (key.starts_with("\xFE\xFF")) return {2, 2, false};
    if (key.starts_with("\xFF\xFE")) return {2, 2, true};
  }
  if (key.starts_with("\xEF\xBB\xBF")) return {3, 1, false};
  return {};
}

bool unit_is(const std::string& key, std::size_t at, const Units& units, char c) {
  if (units.width == 1) return key[at] == c;
  return units.little_endian ? key[at] == c && key[at + 1] == '\0' : key[at] == '\0' && key[at + 1] == c;
}

// A file's name as readers show it: its UF, else its F.
std::optional<std::string> shown_name(QPDFObjectHandle file) {
  if (!file.isDictionary()) return std::nullopt;
  for (const char* key : {"/UF", "/F"}) {
    QPDFObjectHandle name = file.getKey(key);
    if (name.isString()) return name.getStringValue();
  }
  return std::nullopt;
}

}  // namespace

std::string name_text(const std::string& key, NameKind kind) {
  return kind == NameKind::bytes ? key : pdf_string_bytes_to_text(key);
}

std::string numbered(const std::string& key, unsigned n, NameKind kind) {
  const Units units = units_of(key);
  std::string suffix;
  for (const char c : "-" + std::to_string(n)) {
    if (units.width == 2 && !units.little_endian) suffix += '\0';
    suffix += c;
    if (units.width == 2 && units.little_endian) suffix += '\0';
  }
  std::size_t at = key.size();
  // Before the last dot that follows another character: "data-2.csv".
  if (kind == NameKind::file && key.size() >= units.start + 2 * units.width) {
    for (std::size_t i = key.size() - units.width; i > units.start; i -= units.width) {
      if (unit_is(key, i, units, '.')) {
        at = i;
        break;
      }
    }
  }
  return key.substr(0, at) + suffix + key.substr(at);
}

std::vector<unsigned> free_numbers(const std::vector<std::string>& keys, std::set<std::string>& taken, NameKind kind,
                                   bool shared) {
  std::vector<unsigned> numbers(keys.size(), 0);
  std::map<std::string, unsigned> decided;  // shared: the number of each text
  std::vector<std::size_t> clashing;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string text = name_text(keys[i], kind);
    if (shared && decided.contains(text)) continue;
    if (taken.insert(text).second) {
      decided.emplace(text, 0);
    } else {
      clashing.push_back(i);
      decided.emplace(text, UINT_MAX);
    }
  }
  // The numbers below a key's next one are taken already (taken only
  // grows): N copies of one name cost N tries, not N^2/2.
  std::map<std::string, unsigned> next;
  for (const std::size_t i : clashing) {
    const std::string text = name_text(keys[i], kind);
    unsigned& n = next.try_emplace(text, 2).first->second;
    std::string candidate = name_text(numbered(keys[i], n, kind), kind);
    while (taken.contains(candidate)) candidate = name_text(numbered(keys[i], ++n, kind), kind);
    taken.insert(std::move(candidate));
    numbers[i] = n;
    decided[text] = n++;
  }
  if (shared) {
    for (std::size_t i = 0; i < keys.size(); ++i) numbers[i] = decided[name_text(keys[i], kind)];
  }
  return numbers;
}

std::vector<NameEntry> name_tree_entries(QPDFObjectHandle root, bool first_only) {
  std::vector<NameEntry> entries;
  if (!root.isDictionary()) return entries;
  std::set<std::string> seen;
  for_each_name_tree_entry(
      root, kMaxNameTreeLevel,
      [&](QPDFObjectHandle key, QPDFObjectHandle value) {
        if (key.isString() && (!first_only || seen.insert(key.getStringValue()).second)) {
          entries.push_back({key.getStringValue(), value});
        }
        return true;
      },
      HeldArrays::read);
  return entries;
}

std::vector<NameEntry> carry_name_tree(QPDF& to, QPDF& from, QPDFObjectHandle catalog, const char* tree,
                                       const std::vector<NameEntry>& added, NameKind kind) {
  if (added.empty()) return {};
  QPDFObjectHandle names = catalog.getKey("/Names");
  if (!names.isDictionary()) {
    catalog.replaceKey("/Names", QPDFObjectHandle::newDictionary());
    names = catalog.getKey("/Names");
  }
  // A destination is found by its key's first place; files and scripts all
  // count, so that a key the base repeats is kept under a number.
  std::vector<NameEntry> entries = name_tree_entries(names.getKey(tree), kind == NameKind::bytes);
  std::set<std::string> taken;
  auto give_free_keys = [&](std::vector<NameEntry>& list) {
    std::vector<std::string> keys;
    keys.reserve(list.size());
    for (const auto& entry : list) keys.push_back(entry.key);
    const auto numbers = free_numbers(keys, taken, kind, false);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (numbers[i] != 0) list[i].key = numbered(list[i].key, numbers[i], kind);
    }
  };
  give_free_keys(entries);
  std::vector<NameEntry> carried = added;
  give_free_keys(carried);
  std::vector<QPDFObjectHandle> values;
  values.reserve(added.size());
  for (const auto& entry : added) values.push_back(entry.value);
  values = copy_into(to, from, QPDFObjectHandle::newArray(values)).getArrayAsVector();
  for (std::size_t i = 0; i < carried.size(); ++i) carried[i].value = values[i];

  entries.insert(entries.end(), carried.begin(), carried.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NameEntry& a, const NameEntry& b) { return a.key < b.key; });
  TreeEntries written;
  written.reserve(entries.size());
  for (const auto& entry : entries) written.emplace_back(QPDFObjectHandle::newString(entry.key), entry.value);
  names.replaceKey(tree, name_tree_of(to, written));
  return carried;
}

void carry_attachments(QPDF& to, QPDF& from, QPDFObjectHandle base_catalog, QPDFObjectHandle added_catalog) {
  QPDFObjectHandle added_names = added_catalog.getKey("/Names");
  if (!added_names.isDictionary()) return;
  const auto added = name_tree_entries(added_names.getKey("/EmbeddedFiles"), false);
  if (added.empty()) return;
  std::set<std::string> shown;
  QPDFObjectHandle base_names = base_catalog.getKey("/Names");
  if (base_names.isDictionary()) {
    for (const auto& entry : name_tree_entries(base_names.getKey("/EmbeddedFiles"), false)) {
      if (const auto name = shown_name(entry.value)) shown.insert(name_text(*name, NameKind::file));
    }
  }
  const auto carried = carry_name_tree(to, from, base_catalog, "/EmbeddedFiles", added, NameKind::file);
  // Two files of one name would overwrite each other when saved to one
  // folder.
  std::vector<QPDFObjectHandle> specs;
  std::vector<std::string> names;
  std::set<QPDFObjGen> seen;
  for (const auto& entry : carried) {
    const auto name = shown_name(entry.value);
    if (!name || (entry.value.isIndirect() && !seen.insert(entry.value.getObjGen()).second)) continue;
    specs.push_back(entry.value);
    names.push_back(*name);
  }
  const auto numbers = free_numbers(names, shown, NameKind::file, false);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (numbers[i] == 0) continue;
    for (const char* key : {"/UF", "/F"}) {
      QPDFObjectHandle name = specs[i].getKey(key);
      if (name.isString()) {
        specs[i].replaceKey(key,
                            QPDFObjectHandle::newString(numbered(name.getStringValue(), numbers[i], NameKind::file)));
      }
    }
  }
}

std::vector<QPDFObjectHandle> document_scripts(QPDFObjectHandle catalog) {
  std::vector<QPDFObjectHandle> scripts;
  QPDFObjectHandle names = catalog.isDictionary() ? catalog.getKey("/Names") : QPDFObjectHandle::newNull();
  if (!names.isDictionary()) return scripts;
  for (auto& entry : name_tree_entries(names.getKey("/JavaScript"), false)) scripts.push_back(entry.value);
  return scripts;
}

}  // namespace kavro::pdf
