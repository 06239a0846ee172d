// The pieces of a join that follow the copy of the pages, each in a file of
// its own: the added document's bookmarks placed among the base's, its
// optional content groups with their default states, and the field names its
// scripts look up once its fields were renamed. Only the join uses them.
#pragma once

#include <cstddef>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>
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

// The scripts reached from `holders` (copied fields, widgets, annotations,
// pages: their A and AA, along Next, and the Kids and Annots below them) look
// up the new names of the fields `renamed` renamed.
void rename_fields_in_scripts(const std::vector<QPDFObjectHandle>& holders, const Renames& renamed);

}  // namespace kavro::pdf
