// The process-wide font registry: the provided faces, the fallback files and
// system fonts added on demand, named by registry index, with the caches of
// glyph coverage, fallback choices, parsed faces and shaping results.
// Nothing here reports errors: an unusable font answers none or false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/limits.h"
#include "fonts/system_fonts.h"

namespace kavro::fonts {

class Face;
using SharedFace = std::shared_ptr<const Face>;

struct FontStyle {
  bool bold = false;
  bool italic = false;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

// One output glyph of the shaper; lengths in thousandths of an em.
struct ShapedGlyph {
  std::string text;  // the cluster's characters on its first glyph, else empty
  float x_advance = 0;
  float x_offset = 0;
  float y_offset = 0;  // upward positive
  float width = 0;     // unshaped advance from the horizontal metrics
  std::uint16_t glyph_id = 0;
  friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

// Consecutive characters set in one registry font (none: no font covers them).
struct FontRun {
  std::optional<std::size_t> font;
  std::string text;
  friend bool operator==(const FontRun&, const FontRun&) = default;
};

struct ProvidedFace {
  const char* family_key;
  const char* file_name;
  bool bold;
  bool italic;
};
extern const ProvidedFace kProvidedFaces[24];
extern const char* const kFallbackFontPaths[24];

class FontRegistry {
 public:
  // Looks for the provided faces in each directory, then for each fallback
  // path (a relative one in each directory); only tests which regular files
  // exist.
  FontRegistry(const std::vector<std::string>& font_dirs, const std::vector<std::string>& fallback_paths);
  ~FontRegistry();
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // n: the provided faces and fallback files found; dynamic fonts follow.
  std::size_t entry_count() const { return entries_.size(); }
  const std::string& family_key(std::size_t index) const;  // index < n

  // Views stay valid for the life of the registry.
  std::optional<std::string_view> font_data(std::size_t index);
  std::optional<std::uint32_t> face_index(std::size_t index);
  std::optional<std::string> font_path(std::size_t index);
  SharedFace cached_face(std::size_t index);
  std::optional<FontStyle> font_style(std::size_t index);
  std::optional<float> line_height_factor(std::size_t index);

  bool has_glyph(std::size_t index, char32_t c);
  std::vector<FontRun> split_font_runs(std::string_view text, std::optional<std::size_t> requested, bool bold,
                                       bool italic);
  // Shaped in the direction of the text's first letter, unless
  // `right_to_left` sets it: a run cut from a longer text takes that text's
  // (a bracket drawn from another font than the letters beside it).
  std::vector<ShapedGlyph> shape_run(std::size_t index, std::string_view text,
                                     std::optional<bool> right_to_left = std::nullopt);

  // A family key, or "sys:" and a family of `system`.
  std::optional<std::size_t> resolve_font(std::string_view reference, bool bold, bool italic,
                                          const std::vector<SystemFontFace>& system);
  // The same against the process-wide system-font list.
  std::optional<std::size_t> resolve_font(std::string_view reference, bool bold, bool italic);

  // Where split_font_runs looks, once no entry covers a character, for an
  // installed face that does (added as a system font). Called only then, so
  // a scan behind it runs only for such text. Set before the registry is
  // shared.
  void use_system_fallback(std::function<const std::vector<SystemFontFace>&()> faces);

 private:
  struct Entry;
  struct DynamicFont;
  struct Caches;

  std::optional<std::size_t> add_system_face(const SystemFontFace& face);
  std::optional<std::size_t> system_fallback(char32_t c, bool bold, bool italic);

  std::vector<std::unique_ptr<Entry>> entries_;
  std::mutex dynamic_lock_;
  bool dynamic_broken_ = false;
  std::vector<std::unique_ptr<DynamicFont>> dynamic_;
  std::unique_ptr<Caches> caches_;
  std::function<const std::vector<SystemFontFace>&()> system_faces_;
};

// The process-wide registry over font_dirs() and the fallback list, built on
// the first call.
FontRegistry& font_registry();

// The same operations on the process-wide registry.
std::optional<std::size_t> resolve_font(std::string_view reference, bool bold, bool italic);
bool has_glyph(std::size_t index, char32_t c);
std::vector<FontRun> split_font_runs(std::string_view text, std::optional<std::size_t> requested, bool bold,
                                     bool italic);
std::vector<ShapedGlyph> shape_run(std::size_t index, std::string_view text,
                                   std::optional<bool> right_to_left = std::nullopt);
// Whether a text is shaped from right to left: its first letter is of a
// right-to-left script.
bool shapes_right_to_left(std::string_view text);

}  // namespace kavro::fonts
