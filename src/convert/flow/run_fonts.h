// The font each run of converted text is set in: one of the twelve standard
// PDF fonts (AFM widths, WinAnsi) or a registered font of the font registry
// (shaped and embedded), with per-character fallback for what the chosen
// font cannot show; and the width of a text in a run's font, so measuring
// and drawing agree. Caches are per thread and never shrink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/flow/text_run.h"
#include "pdf/glyph_text.h"

namespace kavro::convert {

struct ResolvedFont {
  bool standard = true;
  std::size_t index = 0;  // the registry index of a registered font
  friend bool operator==(const ResolvedFont&, const ResolvedFont&) = default;
};

ResolvedFont resolve_run_font(FontFamilyId family, bool bold, bool italic);
// For text a standard font cannot encode; none leaves the choice to coverage.
std::optional<std::size_t> resolve_font_with_fallback(const TextRun& run);
// Points.
float measure_text(std::string_view text, const TextRun& run);
// How the run's text is set in registry fonts.
pdf::GlyphStyle glyph_style(const TextRun& run);
// 1 + bold + 2 × italic + 4 × class: the n of /F1 to /F12.
int standard_font_number(const TextRun& run);
// Line height over size: the registered font's own factor, else 1.15 (1.133
// for monospace).
float line_factor(const TextRun& run);

}  // namespace kavro::convert
