// The objects of one page that the page pass of the report judges, read
// through PDFium in drawing order, those drawn through forms included: its
// texts, its pictures, and the covers drawn among them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "pdf/document.h"
#include "pdf/pdfium.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/painted_area.h"

namespace kavro::pdf {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct TextRecord {
  std::string text;
  std::uint64_t index = 0;
  UserRect box;
  std::optional<float> size;  // as seen on the page; nothing when unknown
  bool invisible = false;     // paints nothing, by its mode or its colours
  bool declared = false;      // in render mode 3 or 7, as recognised-text layers are
  bool transparent = false;   // drawn with transparency of its own or of a form it is in
  bool clipped = false;       // its clip paths leave none of it to be drawn
  // Where its clip paths let it be drawn, when they leave out part of it.
  std::optional<PaintedArea> shown_in_part;
  Rgb fill;
  FPDF_PAGEOBJECT object = nullptr;
};

struct PictureRecord {
  std::uint64_t index = 0;
  UserRect bounds;
  FPDF_PAGEOBJECT object = nullptr;
  Placement placement;
};

// A later object or annotation that may hide what was drawn before: first
// judged by its bounds, then, where those would hide it, by what it paints.
// Annotations count as drawn after every object.
struct Cover {
  std::uint64_t index = 0;
  UserRect bounds;
  FPDF_PAGEOBJECT object = nullptr;  // none for an annotation
  bool image = false;
  bool dark = false;  // a shape filled near black
  int fill_mode = 0;
  Placement placement;
  std::optional<PaintedArea> painted;

  const PaintedArea& painted_area(const PdfiumCall& api) {
    if (!painted) {
      painted = object == nullptr ? PaintedArea(bounds)
                                  : PaintedArea::of_object(api, object, image, fill_mode, bounds, placement);
    }
    return *painted;
  }
};

inline constexpr std::uint64_t kAnnotationIndex = ~std::uint64_t{0};

// What a page draws, as the page pass reads it.
struct PageObjects {
  std::vector<TextRecord> texts;
  std::vector<PictureRecord> pictures;
  std::vector<Cover> covers;  // the annotations' first, then the objects' in drawing order
  std::size_t annotation_covers = 0;
  bool whole = true;  // every object was read
};

// The objects of `page`, its text read through `text_page`, after the
// covering annotations `annotations`.
PageObjects read_page_objects(const PdfiumCall& api, FPDF_PAGE page, FPDF_TEXTPAGE text_page,
                              const std::vector<UserRect>& annotations);

// The first of the page objects' covers drawn after the object of drawing
// index `index`; the rest follow it.
std::vector<Cover>::iterator drawn_after(PageObjects& objects, std::uint64_t index);

class PageDrawer;

// The pictures of the page that a reader sees only in part while the file
// holds them whole, as hits: "coveredPicture" in `covered` where a dark
// shape or a covering annotation hides a part that shows something,
// "clippedPicture" in `hidden` where a clip leaves much of one out.
void find_hidden_pictures(const PageDrawer& drawer, PageObjects& objects, const PageBox& box, std::uint16_t index,
                          ipc::Report& report);

// Appends one hit, its rectangle on the displayed page, unless the list is
// full, or the text is blank where `text_needed`, or the place is no place.
void push_hidden_item(const PageBox& box, std::uint16_t page, std::vector<ipc::Hit>& list, std::string_view kind,
                      const UserRect& rect, std::string text, bool text_needed = true);

// Hits each list holds at most.
inline constexpr std::size_t kMaxHits = 500;

}  // namespace kavro::pdf
