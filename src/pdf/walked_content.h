// One content a page reads as PDFium loads and draws it, as the walk of
// content_walk.h gives it and page_cost.h measures it: what it builds, how
// often it draws through each resource it names, and the contents it reaches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::pdf {

// How PDFium comes to read a content.
enum class Reach : std::uint8_t { page, appearance, form, pattern, glyph, soft_mask };

// The named resource kinds, in the order of kNamedResourceKinds (content_use.h).
inline constexpr std::size_t kResourceKinds = 7;

// What a content builds and how often it draws through each resource it
// names, read as PDFium reads it.
struct ContentDraws {
  std::uint64_t operators = 0;
  // Page objects PDFium makes for it: paths painted, texts shown, pictures,
  // shadings, forms.
  std::uint64_t objects = 0;
  // For each kind, each name and how often it is drawn through: a form at
  // each Do; a pattern, or a graphics state's soft mask, for each object
  // painted while it is set; a font for each byte it shows.
  std::array<std::map<std::string, std::uint64_t>, kResourceKinds> times;
};

// What a content builds and draws through, read as PDFium reads it.
ContentDraws content_draws(std::string_view content);

// One content a page's loading or drawing reads, and what it reaches: the
// contents it draws (indexes into the walk), how, and how often.
struct WalkedContent {
  struct Edge {
    std::size_t to = 0;
    Reach how = Reach::form;
    std::uint64_t times = 0;
  };
  Reach how = Reach::page;
  // The object number of the stream read; 0 for the page's own content and
  // for a font.
  int object = 0;
  // Null for a Type 3 font: it reads no content of its own; its edges are
  // its glyphs, one of which it draws for each byte shown.
  std::shared_ptr<const ContentDraws> draws;
  std::vector<Edge> edges;
};

}  // namespace kavro::pdf
