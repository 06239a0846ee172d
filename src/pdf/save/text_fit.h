// How a retyped line finds a font and its room: the provided substitute for
// a font that cannot show the new text, and the squeeze of a line that no
// longer fits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pdf/handles.h"

namespace kavro::pdf {

// The provided font file ("Carlito-Bold.ttf") that stands in for the font
// `base_font_name` when it must show `text`.
std::string substitute_font_file(std::string_view base_font_name, std::string_view text);

// The bytes of a provided font file, from the first font directory that
// holds it; nothing for a name that could leave the directory, or a file of
// 40 MiB or more.
std::optional<std::string> load_font_by_name(std::string_view file_name);

// Squeezes the text object along its own direction (down to 0.85), then
// shrinks it, both about its origin, so that it reaches no further along
// that direction than the larger of `available` and `limit`. Never fails.
void fit_text_scale(float available, float limit, fpdf_pageobject_t__* object);

}  // namespace kavro::pdf
