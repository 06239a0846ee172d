// The fonts installed on the system: one scan per process of the usual Linux
// font directories, listing every embeddable face with its family and style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/limits.h"

namespace kavro::fonts {

struct SystemFontFace {
  std::string family;  // cleaned: at most 80 characters, never empty, never starting with "."
  std::string path;    // scan root joined with the entry names, not canonicalised
  std::uint32_t face_index = 0;
  bool bold = false;
  bool italic = false;
  // The characters the face has, as sorted inclusive ranges: text no
  // provided face covers looks here for an installed face that does.
  std::vector<std::pair<char32_t, char32_t>> coverage;
  friend bool operator==(const SystemFontFace&, const SystemFontFace&) = default;
};

bool covers(const SystemFontFace& face, char32_t c);

// The roots in scan order, from HOME and XDG_DATA_HOME of this process.
std::vector<std::string> system_font_roots();
// Scans the given roots (as the process-wide scan does) and sorts the faces;
// reads only regular files, never follows a symbolic link.
std::vector<SystemFontFace> scan_system_fonts(const std::vector<std::string>& roots);
// Stable sort by the full lower-case mapping of the family, bytewise.
void sort_system_fonts(std::vector<SystemFontFace>& faces);
// The cleaned family name, or empty when the face is to be skipped.
std::string clean_family_name(std::string_view name);

// The process-wide list, scanned on the first call (later callers wait).
const std::vector<SystemFontFace>& ensure_system_fonts();
// Family names in list order, runs of equal neighbours reduced to one.
std::vector<std::string> system_font_families(const std::vector<SystemFontFace>& faces);
std::vector<std::string> system_font_families();

}  // namespace kavro::fonts
