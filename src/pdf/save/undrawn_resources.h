// What a zone page no longer draws, taken out of the resources that other
// pages share with it or inherit alike: a picture burnt off one page must not
// stay in the file because every page lists it.
#pragma once

#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/result.h"
#include "pdf/save/zone_cleanup.h"

namespace kavro::pdf {

class PdfObjects;

// Every page, and every drawing with resources of its own (form, pattern,
// appearance, Type 3 font), that lists one of `undrawn` without drawing it
// stops listing it: shared resources are changed where they lie when most of
// those that see them draw none of it, and whoever sees them otherwise gets
// its own copy. A picture still drawn elsewhere stays, listed only where it
// is drawn.
//
// With `referrers`, those that list `undrawn` are looked for among the
// objects that refer to it (and to what refers to it) instead of in the
// whole file.
Status drop_undrawn_resources(PdfObjects& doc, const PageMap& pages, const std::vector<ipc::ObjectRef>& undrawn,
                              const Referrers* referrers = nullptr);

}  // namespace kavro::pdf
