// Slides into PDF pages: the background, then every shape in reading order
// (preset shapes with their text, pictures, charts, tables), and the slide
// paragraph layout that both draws text and measures it.
#pragma once

#include <string>
#include <vector>

#include "convert/pdfout/page_builder.h"
#include "convert/pptx/slide_model.h"
#include "fonts/subset.h"

namespace kavro::convert {

// Page sizes are clamped to this range of points.
inline constexpr float kMinSlidePageSide = 100;
inline constexpr float kMaxSlidePageSide = 14400;

struct TextBlockExtent {
  float height = 0;
  float bottom = 0;  // top − height
};

// x is the left edge and top the top edge, y upward; text is never clipped.
TextBlockExtent draw_text_paragraphs(std::string& content, fonts::FontSubsets& subsets,
                                     const std::vector<SlideParagraph>& paragraphs, float x, float top, float width);
// The height draw_text_paragraphs would use; touches no output.
float draw_text_body(const std::vector<SlideParagraph>& paragraphs, float width);

// too_large "pages" from the page builder ends the drawing.
Status draw_slides(PdfOutput& output, const Presentation& presentation);

}  // namespace kavro::convert
