// What PDFium reads of a page to load and draw it: the page's content, the
// forms it draws, the cells of its tiling patterns, the glyph procedures of
// its Type 3 fonts, the groups of its soft masks and the appearances of its
// annotations, each name looked up where PDFium looks it up. The drawing
// guard measures a page by it, and the resources a written page keeps follow
// the same rules, so that a rule that holds for one holds for both.
//
// PDFium's rules, as tried on it: a content looks a name up in its own
// resources, and in the page's for a kind of which its own hold no
// dictionary (a dictionary without the name is not passed over). A form
// without resources of its own reads with those of what draws it, a Type 3
// font's glyphs too; a soft mask's group and an appearance with the page's;
// a tiling pattern's cell with none, and neither pattern cells nor glyphs
// fall back to the page; to the forms a glyph draws, the font's resources
// stand for the page's. An appearance drawn is the normal one, the state
// the annotation's /AS names (or "Off") where there are several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content_use.h"
#include "pdf/walked_content.h"

namespace kavro::pdf {

// The page or page tree node whose Resources the page uses, up the Parent
// chain as far as PDFium follows it.
std::optional<QPDFObjectHandle> resources_holder(QPDFObjectHandle page);

// The resources of a page: its own, or those it inherits; null for none.
QPDFObjectHandle page_resources(QPDFObjectHandle page);

// The appearance streams PDFium draws for the annotations of `page`, one for
// each annotation that has one to draw.
std::vector<QPDFObjectHandle> drawn_appearances(QPDFObjectHandle page);

// Readings kept from one page's walk for the next: the streams pages share
// (forms, patterns, glyphs, appearances) are read once.
class ContentReadings {
 public:
  // The reading of `stream`, read now if it was not; counts the bytes read
  // into `read`. Nothing when its data passes `cap` bytes.
  std::shared_ptr<const ContentDraws> of(QPDFObjectHandle stream, std::size_t cap, std::size_t& read);

 private:
  std::map<std::pair<const QPDF*, QPDFObjGen>, std::shared_ptr<const ContentDraws>> known_;
};

// Bounds of one page's walk: contents (a stream read in one scope counts
// once however often it is reached), and bytes of their data.
struct WalkBounds {
  std::size_t contents = 0;
  std::size_t bytes = 0;
};

// Every content `page` reads when PDFium loads and draws it, each once: the
// page's own content first (index 0), then the appearances, then what they
// reach. Nothing when the walk would pass `bounds`. Data that cannot be read
// draws nothing, as in PDFium.
std::optional<std::vector<WalkedContent>> walk_page(QPDFObjectHandle page, ContentReadings& readings,
                                                    const WalkBounds& bounds);

}  // namespace kavro::pdf
