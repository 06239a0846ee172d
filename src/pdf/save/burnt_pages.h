// The zone pages as the redaction stage burnt them, put back into the whole
// document: each takes its burnt copy's content and the resources that
// content added (the pictures, the graphics states and resource names PDFium
// wrote). What the copy repeats of the document (fonts, forms, images) is
// taken from the document itself, so nothing is stored twice.
#pragma once

#include <string>
#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

class PdfObjects;

// What the zone pages drew before they were burnt and no longer draw: it
// lay, at least in part, under a zone.
struct TakenAway {
  // The text shown by the tiling patterns, Type 3 glyph procedures and soft
  // masks among it, which no reading of the page's text sees.
  std::vector<std::string> covered;
  // The objects of the document among it (pictures, forms, patterns, fonts,
  // ...), which may still be listed where other pages find them.
  std::vector<ipc::ObjectRef> undrawn;
};

// `burnt` holds the distinct zone pages, in ascending order; it is read again
// when `doc` is written, so it must outlive that. internal when it does not
// hold one page per zone page, unsupported for a zone page that is no
// dictionary.
//
// With `copy` false, what the pages take from `burnt` stays there (the
// document's pages refer to it), for a writer that writes it from there:
// copying objects in makes the model read every object of `doc`.
//
// The stand-ins of `pictures` (when given) become the pictures.
//
// `stored`, when set, gives what a zone page drew as the file stores it,
// so that the model need not read it (nothing: the model reads it).
Status take_burnt_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones, PdfObjects& burnt,
                        TakenAway& taken, const ZonePictures* pictures, bool copy = true,
                        const PageContents& stored = {});

}  // namespace kavro::pdf
