// Where a Type 3 glyph's procedure paints: the box of its ink in the glyph's
// own space. The box a procedure declares (d1) says little of it: some fonts
// give every glyph the font's whole box, and a zone beside a glyph meets
// that box where the glyph draws nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pdf {

struct InkBox {
  double left = 0, bottom = 0, right = 0, top = 0;
  bool empty = true;  // the procedure paints nothing
};

// The box of what `procedure` (a glyph's content, decoded) paints: the
// points of its filled and stroked paths (a stroke's half width around
// them) and the places of its images, through the transformations it sets.
// `is_image` tells whether an XObject it draws by name is an image. Nothing
// where that cannot be told: it shows text, paints a shading, draws a form
// or an unknown XObject, or is damaged.
std::optional<InkBox> glyph_ink(std::string_view procedure, const std::function<bool(const std::string&)>& is_image);

}  // namespace kavro::pdf
