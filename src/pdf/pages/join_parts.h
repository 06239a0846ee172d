// The pieces of a join that follow the copy of the pages, each in a file of
// its own: the added document's bookmarks placed among the base's, its
// optional content groups with their default states, the entries of its
// name trees (named destinations, attachments, document scripts) under names
// the base does not use, and its scripts and form actions made to name its
// own fields once they were renamed. Only the join uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <vector>

class QPDF;

namespace kavro::pdf {

class PdfObjects;

// Old name to new name, as the document stores them.
using Renames = std::map<std::string, std::string>;

// A copy in `to` of `value`, an object of `from`, with what it refers to.
// Objects copied before are not copied again: a page stays its copy.
QPDFObjectHandle copy_into(QPDF& to, QPDF& from, QPDFObjectHandle value);

// Every item of the outline below `root`, at any level, each once.
std::vector<QPDFObjectHandle> outline_items(QPDFObjectHandle root);

// The bookmarks of the added document (`from`, whose catalog is
// `added_catalog`) copied into the base's outline, before the first of the
// base's top-level items that leads to page `before` or later (last when
// none does). Its pages must have been copied already.
struct CarriedOutline {
  std::size_t top = 0;                // top-level items carried
  std::vector<QPDFObjectHandle> all;  // every item carried, at any level
};
CarriedOutline carry_outline(PdfObjects& base, QPDF& from, QPDFObjectHandle added_catalog, std::size_t before);

// The added document's optional content groups join the base's, each with
// its default state, its place in the order shown to the user, its radio
// button groups, locks and automatic states.
void carry_layers(QPDF& to, QPDF& from, QPDFObjectHandle base_catalog, QPDFObjectHandle added_catalog);

// How names of one kind are told apart, and how a taken one is changed.
enum class NameKind : std::uint8_t {
  bytes,  // looked up by their bytes (named destinations): "-2" at the end
  text,   // compared as text, whatever their encoding (fields, scripts): "-2" at the end
  file,   // file names, compared as text: "-2" before the extension
};

// For each of `keys` (as stored), the number its new name takes beside the
// `taken` names (texts, or bytes for NameKind::bytes): 0 when it is free,
// else the first of 2, 3... that gives a free name. Every name given joins
// `taken`. With `shared`, equal keys keep sharing one name; without, each
// gets one of its own.
std::vector<unsigned> free_numbers(const std::vector<std::string>& keys, std::set<std::string>& taken, NameKind kind,
                                   bool shared);
// `key` with "-n" in its own encoding.
std::string numbered(const std::string& key, unsigned n, NameKind kind);
// What a name is compared as.
std::string name_text(const std::string& key, NameKind kind);

struct NameEntry {
  std::string key;
  QPDFObjectHandle value;
};
// The entries of the name tree at `root` in order. With `first_only` a key
// met again is left out, as readers that look a key up find only its first
// place; without, every entry counts (scripts that all run, files that are
// all listed).
std::vector<NameEntry> name_tree_entries(QPDFObjectHandle root, bool first_only);
// The entries of the base catalog's name tree `tree` (/Dests, ...) written
// anew with `added` (of `from`, their values copied) among them under keys
// the base does not use. Gives the added entries' keys and copied values,
// in their order.
std::vector<NameEntry> carry_name_tree(QPDF& to, QPDF& from, QPDFObjectHandle catalog, const char* tree,
                                       const std::vector<NameEntry>& added, NameKind kind);

// The added document's attachments join the base's; a file whose name the
// base shows already is shown under a free one.
void carry_attachments(QPDF& to, QPDF& from, QPDFObjectHandle base_catalog, QPDFObjectHandle added_catalog);

// The scripts of a document (its Names JavaScript tree: the actions).
std::vector<QPDFObjectHandle> document_scripts(QPDFObjectHandle catalog);

// What the scripts and form actions that came with the added pages change.
struct FormEdits {
  Renames fields;   // top-level field names that changed
  Renames globals;  // names that document scripts declare at their top level (UTF-8), changed
  // When not empty: the document's own top-level fields, which a reset or a
  // submission of every field gets as its list, so that it reaches no field
  // of the other document.
  std::vector<QPDFObjectHandle> own_fields;
};

// The names the added document scripts (`added`) declare at their top level
// that the base's (`base`) declare too, each with a new name.
Renames clashing_globals(const std::vector<QPDFObjectHandle>& base, const std::vector<QPDFObjectHandle>& added);

// The scripts and the reset, submit and hide actions reached from `holders`
// (fields, widgets, annotations, pages, bookmarks: their A and AA, along
// Next, and the Kids and Annots below them) and from `actions` take `edits`.
void edit_form_actions(QPDF& qpdf, const std::vector<QPDFObjectHandle>& holders,
                       const std::vector<QPDFObjectHandle>& actions, const FormEdits& edits);

}  // namespace kavro::pdf
