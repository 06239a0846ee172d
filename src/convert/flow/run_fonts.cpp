/*
 * Picks the font a run is set in and derives text widths and line heights from that choice.
 * Measuring first asks for the run's font: a registered font measures the text itself, while a
 * standard one does so only if WinAnsi can encode the text, and otherwise the fallback lookup
 * supplies a font. Both lookups keep their answers in per-thread maps, so an answer, once given,
 * holds for the rest of that thread.
 */
#include "convert/flow/run_fonts.h"

#include <array>
#include <unordered_map>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/common/ascii.h"
#include "fonts/registry.h"
#include "fonts/system_fonts.h"
#include "fonts/winansi.h"

namespace kavro::convert {
namespace {

// Names whose metrics the standard fonts share: set in those, never embedded.
constexpr std::array<std::string_view, 13> kMetricCompatible = {
    "arial",           "times",           "arimo",           "tinos",       "courier",
    "cousine",         "helvetica",       "courier new",     "nimbus sans", "times new roman",
    "liberation sans", "liberation mono", "liberation serif"};

// The index may be none, so a lookup that found nothing is remembered too and the installed
// families are not searched again.
struct FallbackAnswer {
  std::optional<std::size_t> index;
};

struct Caches {
  std::unordered_map<std::uint32_t, ResolvedFont> run_fonts;
  std::unordered_map<std::uint64_t, FallbackAnswer> fallbacks;
};

Caches& caches() {
  thread_local Caches cache;
  return cache;
}

// The installed family of that name (ASCII case ignored), as scanned.
std::optional<std::string> installed_family(std::string_view name) {
  for (const std::string& family : fonts::system_font_families()) {
    if (equal_ignoring_ascii_case(family, name)) return family;
  }
  return std::nullopt;
}

// The key is built from the scanned spelling, not the caller's, so "VERDANA" still finds a family
// listed as "Verdana". None means no name, no such family or no face the registry could resolve,
// and callers then try something else.
std::optional<std::size_t> resolve_installed(std::string_view name, bool bold, bool italic) {
  if (name.empty()) return std::nullopt;
  const std::optional<std::string> family = installed_family(name);
  if (!family) return std::nullopt;
  return fonts::resolve_font("sys:" + *family, bold, italic);
}

std::uint8_t standard_family(const TextRun& run) { return static_cast<std::uint8_t>(run.font_class); }

float standard_width(std::string_view text, const TextRun& run) {
  return fonts::text_width(text, standard_family(run), run.bold, run.italic, run.size);
}

}  // namespace

ResolvedFont resolve_run_font(FontFamilyId family, bool bold, bool italic) {
  if (family == 0) return {};
  // The flags sit above the low 16 bits, so keys stay distinct as long as family ids fit in those:
  // family 5 in bold gives 5 + 65536 = 65541.
  const std::uint32_t key = static_cast<std::uint32_t>(family) | (static_cast<std::uint32_t>(bold) << 16) |
                            (static_cast<std::uint32_t>(italic) << 24);
  auto& cache = caches().run_fonts;
  if (const auto hit = cache.find(key); hit != cache.end()) return hit->second;

  const std::string name = font_family_name(family);
  const std::string lower = base::lower_case(name);
  ResolvedFont result;
  bool decided = false;
  for (const std::string_view compatible : kMetricCompatible) {
    // Being decided here leaves the result at its default, the standard font, even when the family
    // itself is installed.
    if (lower == compatible) decided = true;
  }
  if (!decided) {
    // An installed family goes before the substitutes below, so a real Calibri wins over Carlito.
    if (const auto installed = resolve_installed(name, bold, italic)) {
      result = {false, *installed};
      decided = true;
    }
  }
  if (!decided) {
    std::string key_name;
    // A prefix match takes in variants of the name, so "calibri light" also becomes "carlito". If
    // the registry lacks the substitute, the result stays standard.
    if (lower.size() > 6 && lower.starts_with("calibri")) key_name = "carlito";
    if (lower.size() > 6 && lower.starts_with("cambria")) key_name = "caladea";
    if (lower.size() > 6 && lower.starts_with("poppins")) key_name = "poppins";
    if (lower == "carlito" || lower == "caladea") key_name = lower;
    if (!key_name.empty()) {
      if (const auto index = fonts::resolve_font(key_name, bold, italic)) result = {false, *index};
    }
  }
  cache.emplace(key, result);
  return result;
}

std::optional<std::size_t> resolve_font_with_fallback(const TextRun& run) {
  // The class joins the key above bit 32 because it decides the answer when the family is not
  // installed.
  const std::uint64_t key =
      std::uint64_t{run.font_key()} | (std::uint64_t{static_cast<std::uint8_t>(run.font_class)} << 32);
  auto& cache = caches().fallbacks;
  if (const auto hit = cache.find(key); hit != cache.end()) return hit->second.index;
  std::optional<std::size_t> index;
  // Unlike resolve_run_font, this does not skip the metric-compatible names: an installed Arial
  // can serve Arial text that WinAnsi cannot encode.
  if (run.family != 0) index = resolve_installed(font_family_name(run.family), run.bold, run.italic);
  if (!index) {
    if (run.font_class == FontClass::serif) index = fonts::resolve_font("dejavuserif", run.bold, run.italic);
    if (run.font_class == FontClass::monospace) index = fonts::resolve_font("dejavumono", run.bold, run.italic);
  }
  cache.emplace(key, FallbackAnswer{index});
  return index;
}

float measure_text(std::string_view text, const TextRun& run) {
  if (text.empty()) return 0;
  const ResolvedFont font = resolve_run_font(run.family, run.bold, run.italic);
  if (font.standard) {
    // The test covers the whole text, so a single character outside WinAnsi moves all of it to
    // glyph measuring.
    if (fonts::winansi_encodable(text)) return standard_width(text, run);
    return pdf::glyph_text_width(text, resolve_font_with_fallback(run), glyph_style(run));
  }
  return pdf::glyph_text_width(text, font.index, glyph_style(run));
}

pdf::GlyphStyle glyph_style(const TextRun& run) { return {run.size, run.bold, run.italic, standard_family(run), true}; }

int standard_font_number(const TextRun& run) {
  // Bold italic in class 1 gives 1 + 1 + 2 + 4 = 8.
  return 1 + (run.bold ? 1 : 0) + 2 * (run.italic ? 1 : 0) + 4 * static_cast<int>(run.font_class);
}

float line_factor(const TextRun& run) {
  const ResolvedFont font = resolve_run_font(run.family, run.bold, run.italic);
  if (!font.standard) {
    // A registered font without a factor of its own falls through to the class default.
    if (const auto factor = fonts::font_registry().line_height_factor(font.index)) return *factor;
  }
  return run.font_class == FontClass::monospace ? 1.133f : 1.15f;
}

}  // namespace kavro::convert
