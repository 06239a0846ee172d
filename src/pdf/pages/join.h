// Joining one document's pages to another, for an insertion, a merge and the
// document file. The pages arrive with what their own catalog gave them and
// they still need: every attribute they inherited, written on themselves so
// that the new tree's nodes give them nothing; every page reference they
// hold leading to its page's copy, whichever page is copied first; the named
// destinations that lead to them, so that their links by name keep working;
// the bookmarks, placed among the base's; the optional content groups with
// their default states, so that a hidden layer stays hidden; the form
// fields their widgets show, so that the form can still be filled; and the
// document's attachments and scripts. Names of destinations, fields,
// attachments, scripts and script functions that the receiving document
// already uses are renamed, with the links, bookmarks, widgets, actions and
// scripts that use them; a reset or submission of every field keeps, on
// both sides, to its own document's fields.
#pragma once

#include <cstddef>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

struct Joined {
  std::vector<ipc::ObjectRef> pages;  // the copies, in page order
  std::size_t bookmarks = 0;          // top-level outline items the added document gave
};

// Copies `pages` (pages of `added`, in page order) and everything they reach
// into `base`, giving the copies' references in the same order; their Parent
// is left to the caller, who puts them before the base's page `before` (its
// page count: after the last). `added` is changed on the way and must
// outlive the writing of `base`, whose copied streams still read from it.
Result<Joined> join_document(PdfObjects& base, PdfObjects& added, const std::vector<ipc::ObjectRef>& pages,
                             std::size_t before);

// The items of one level of an outline, below `parent` (the outline's root
// or an item): from its First along Next, each once.
std::vector<QPDFObjectHandle> outline_children(QPDFObjectHandle parent);
// Makes `items` the level below `parent`: their Parent, Prev and Next, and
// its First and Last.
void link_outline_level(QPDFObjectHandle parent, const std::vector<QPDFObjectHandle>& items);
// The items an open level shows: each item, and what each open item shows.
long long outline_shown_items(const std::vector<QPDFObjectHandle>& level);

}  // namespace kavro::pdf
