/*
 * Picks fonts for text and turns the text into positioned glyphs. Files found at construction get
 * the first indices, and system fonts loaded on demand are numbered after them. Text is split into
 * runs by which font has each character, and a run is then shaped by HarfBuzz through a parsed
 * face. Character answers, fallback choices, faces and shaped runs each have a cache with its own
 * lock, while the loaded system fonts share dynamic_lock_. Font bytes stay in place once stored,
 * because faces and returned views point into them.
 */
#include "fonts/registry.h"

#include <hb.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/io.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/face.h"
#include "fonts/font_dirs.h"
#include "fonts/handles.h"

namespace kavro::fonts {

// Row order matters: it sets the entry indices, and a fallback pass takes the first entry that
// fits, so DejaVu Sans is tried before the families below it.
const ProvidedFace kProvidedFaces[24] = {
    {"dejavusans", "DejaVuSans.ttf", false, false},
    {"dejavusans", "DejaVuSans-Bold.ttf", true, false},
    {"dejavusans", "DejaVuSans-Oblique.ttf", false, true},
    {"dejavusans", "DejaVuSans-BoldOblique.ttf", true, true},
    {"dejavuserif", "DejaVuSerif.ttf", false, false},
    {"dejavuserif", "DejaVuSerif-Bold.ttf", true, false},
    {"dejavuserif", "DejaVuSerif-Italic.ttf", false, true},
    {"dejavuserif", "DejaVuSerif-BoldItalic.ttf", true, true},
    {"dejavumono", "DejaVuSansMono.ttf", false, false},
    {"dejavumono", "DejaVuSansMono-Bold.ttf", true, false},
    {"dejavumono", "DejaVuSansMono-Oblique.ttf", false, true},
    {"dejavumono", "DejaVuSansMono-BoldOblique.ttf", true, true},
    {"carlito", "Carlito-Regular.ttf", false, false},
    {"carlito", "Carlito-Bold.ttf", true, false},
    {"carlito", "Carlito-Italic.ttf", false, true},
    {"carlito", "Carlito-BoldItalic.ttf", true, true},
    {"caladea", "Caladea-Regular.ttf", false, false},
    {"caladea", "Caladea-Bold.ttf", true, false},
    {"caladea", "Caladea-Italic.ttf", false, true},
    {"caladea", "Caladea-BoldItalic.ttf", true, true},
    {"poppins", "Poppins-Regular.ttf", false, false},
    {"poppins", "Poppins-Bold.ttf", true, false},
    {"poppins", "Poppins-Italic.ttf", false, true},
    {"poppins", "Poppins-BoldItalic.ttf", true, true},
};

// Fonts of wide coverage (CJK, Thai, Devanagari, symbols, emoji) on the usual
// systems; on Linux the first sixteen are simply never found.
const char* const kFallbackFontPaths[24] = {
    "C:\\Windows\\Fonts\\msyh.ttc",
    "C:\\Windows\\Fonts\\YuGothR.ttc",
    "C:\\Windows\\Fonts\\meiryo.ttc",
    "C:\\Windows\\Fonts\\malgun.ttf",
    "C:\\Windows\\Fonts\\simsun.ttc",
    "C:\\Windows\\Fonts\\Nirmala.ttf",
    "C:\\Windows\\Fonts\\tahoma.ttf",
    "C:\\Windows\\Fonts\\seguisym.ttf",
    "C:\\Windows\\Fonts\\seguiemj.ttf",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/System/Library/Fonts/STHeiti Light.ttc",
    "/System/Library/Fonts/AppleSDGothicNeo.ttc",
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/System/Library/Fonts/Thonburi.ttc",
    "/System/Library/Fonts/Kohinoor.ttc",
    "/System/Library/Fonts/Apple Symbols.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoEmoji-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// Held by pointer because a once_flag can be neither moved nor copied, so a vector could not hold
// entries directly.
struct FontRegistry::Entry {
  std::string path;
  std::string family_key;
  bool bold = false;
  bool italic = false;
  std::once_flag load_once;
  std::optional<std::string> data;  // set once by the loader, never changed after
};

// Held by pointer so that the bytes keep their address when the vector of fonts grows; views and
// faces refer to them.
struct FontRegistry::DynamicFont {
  std::string path;
  std::string bytes;
  std::uint32_t face_index = 0;
  bool bold = false;
  bool italic = false;
};

namespace {

// A map under its own lock; a lock whose holder failed marks it broken, and a
// broken cache is neither read nor filled again.
template <class Map>
struct Guarded {
  std::mutex lock;
  bool broken = false;
  Map map;

  std::optional<typename Map::mapped_type> find(const typename Map::key_type& key) {
    const std::lock_guard<std::mutex> hold(lock);
    if (broken) return std::nullopt;
    try {
      const auto found = map.find(key);
      if (found == map.end()) return std::nullopt;
      // Returns a copy, so the caller can use the value after the lock is released.
      return found->second;
    } catch (...) {
      broken = true;
      throw;
    }
  }

  void store(const typename Map::key_type& key, typename Map::mapped_type value, std::size_t bound) {
    const std::lock_guard<std::mutex> hold(lock);
    if (broken) return;
    try {
      // The size is tested before the insert, so a map may hold one more than its bound: with
      // 50000 it reaches 50001, and the next store empties it first. A bound of 0 means no limit.
      if (bound != 0 && map.size() > bound) map.clear();
      // Two threads that miss on the same key may both compute the value; the later store replaces
      // the earlier one.
      map.insert_or_assign(key, std::move(value));
    } catch (...) {
      broken = true;
      throw;
    }
  }
};

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  // 64-bit finaliser of a common integer hash; plenty for cache keys.
  std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
  // The shifts and the multiplication spread high bits into the low ones, which matter most when a
  // hash table picks a bucket.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

struct GlyphKey {
  std::size_t index;
  char32_t c;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const { return static_cast<std::size_t>(mix(k.index, k.c)); }
};

// The requested direction is part of the key, because the same text in the same font gives other
// glyphs, or another order, when the direction changes.
struct ShapingKey {
  std::size_t index;
  std::string text;
  std::optional<bool> right_to_left;
  friend bool operator==(const ShapingKey&, const ShapingKey&) = default;
};
struct ShapingKeyHash {
  std::size_t operator()(const ShapingKey& k) const {
    // No direction, left to right and right to left become 0, 1 and 2, so tripling the index keeps
    // every pair apart: index 4 gives 12, 13 and 14.
    const std::size_t direction = k.right_to_left ? (*k.right_to_left ? 2 : 1) : 0;
    return static_cast<std::size_t>(mix(k.index * 3 + direction, std::hash<std::string>{}(k.text)));
  }
};

std::uint64_t fallback_key(char32_t c, bool bold, bool italic) {
  // The shift frees the two low bits for the style, so keys cannot collide: U+0041 bold upright is
  // 0x104 | 2 = 0x106.
  return (std::uint64_t{c} << 2) | (bold ? 2u : 0u) | (italic ? 1u : 0u);
}

bool is_regular_file(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts as one.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Characters that belong with the character before them (marks, joiners,
// variation selectors, skin tones) when that run's font can show them.
bool is_sticky(char32_t c) {
  // White space is included, so a space stays in the run before it and does not start one in
  // another font.
  return base::is_white_space(c) || (c >= 0x300 && c <= 0x36F) || (c >= 0x591 && c <= 0x5C7) ||
         (c >= 0x610 && c <= 0x61A) || (c >= 0x64B && c <= 0x65F) || c == 0x670 || (c >= 0x6D6 && c <= 0x6ED) ||
         (c >= 0x900 && c <= 0x903) || (c >= 0x93A && c <= 0x94F) || c == 0xE31 || (c >= 0xE34 && c <= 0xE3A) ||
         (c >= 0xE47 && c <= 0xE4E) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
}

bool is_right_to_left(char32_t c) {
  return (c >= 0x590 && c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character. The end
  // of the text counts as a boundary too.
  return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace

// The optional in fallback and the null pointer in face let a failed search or parse be remembered
// as an answer, distinct from a key not yet stored.
struct FontRegistry::Caches {
  Guarded<std::unordered_map<GlyphKey, bool, GlyphKeyHash>> glyph;
  Guarded<std::unordered_map<std::uint64_t, std::optional<std::size_t>>> fallback;
  Guarded<std::unordered_map<std::size_t, SharedFace>> face;  // nullptr: parsing failed
  Guarded<std::unordered_map<ShapingKey, std::shared_ptr<const std::vector<ShapedGlyph>>, ShapingKeyHash>> shaping;
};

FontRegistry::FontRegistry(const std::vector<std::string>& font_dirs, const std::vector<std::string>& fallback_paths)
    : caches_(std::make_unique<Caches>()) {
  auto add = [&](std::string path, std::string key, bool bold, bool italic) {
    // A file that is missing takes no index, so the same font can have different indices under
    // different directory lists. The contents are not read until font_data asks for them.
    if (!is_regular_file(path)) return;
    auto entry = std::make_unique<Entry>();
    entry->path = std::move(path);
    entry->family_key = std::move(key);
    entry->bold = bold;
    entry->italic = italic;
    entries_.push_back(std::move(entry));
  };
  for (const auto& dir : font_dirs) {
    // All faces of one directory come before those of the next, so for a file present in both, the
    // earlier directory wins.
    for (const auto& row : kProvidedFaces) add(join(dir, row.file_name), row.family_key, row.bold, row.italic);
  }
  // A relative fallback path (the other systems' names are such here) is
  // looked for in the font folders, never in whatever directory the engine
  // happens to run in.
  for (const auto& path : fallback_paths) {
    if (path.starts_with('/')) {
      // The empty family key keeps these files out of lookups by name. Being marked neither bold
      // nor italic, they can match the first fallback pass for regular text.
      add(path, "", false, false);
    } else {
      for (const auto& dir : font_dirs) add(join(dir, path), "", false, false);
    }
  }
  // From here on entries_ no longer changes. That is why it is read without a lock, and why its
  // size can serve as the first index of the dynamic fonts.
  dynamic_.reserve(kMaxDynamicFonts);
}

FontRegistry::~FontRegistry() = default;

// Works for the entries only; at() throws std::out_of_range for the index of a dynamic font.
const std::string& FontRegistry::family_key(std::size_t index) const { return entries_.at(index)->family_key; }

std::optional<std::string_view> FontRegistry::font_data(std::size_t index) {
  if (index < entries_.size()) {
    Entry& entry = *entries_[index];
    // Concurrent callers wait for one load. A load that returns without data still counts as done,
    // so a failing file is not read again; an exception leaves the flag unset and the next call
    // retries.
    std::call_once(entry.load_once, [&entry] {
      auto bytes = base::read_regular_file(entry.path, {.follow_links = true, .max_bytes = kMaxFontFileBytes});
      if (!bytes) return;
      // This face only checks the file and is dropped when the lambda ends; cached_face parses
      // again from the stored bytes.
      const auto face = Face::parse(*bytes, 0);
      if (!face || !is_embeddable(*face)) return;
      entry.data = std::move(*bytes);
    });
    if (!entry.data) return std::nullopt;
    return std::string_view(*entry.data);
  }
  const std::lock_guard<std::mutex> hold(dynamic_lock_);
  // Dynamic indices continue after the entries: with 30 entries, index 32 is position 2.
  const std::size_t position = index - entries_.size();
  if (dynamic_broken_ || position >= dynamic_.size()) return std::nullopt;
  return std::string_view(dynamic_[position]->bytes);
}

std::optional<std::uint32_t> FontRegistry::face_index(std::size_t index) {
  // Entries have no stored face number; cached_face uses face 0 for them, the same face the loader
  // checks.
  if (index < entries_.size()) return std::nullopt;
  const std::lock_guard<std::mutex> hold(dynamic_lock_);
  const std::size_t position = index - entries_.size();
  if (dynamic_broken_ || position >= dynamic_.size()) return std::nullopt;
  return dynamic_[position]->face_index;
}

std::optional<std::string> FontRegistry::font_path(std::size_t index) {
  if (index < entries_.size()) return entries_[index]->path;
  const std::lock_guard<std::mutex> hold(dynamic_lock_);
  const std::size_t position = index - entries_.size();
  if (dynamic_broken_ || position >= dynamic_.size()) return std::nullopt;
  return dynamic_[position]->path;
}

std::optional<FontStyle> FontRegistry::font_style(std::size_t index) {
  if (index < entries_.size()) return FontStyle{entries_[index]->bold, entries_[index]->italic};
  const std::lock_guard<std::mutex> hold(dynamic_lock_);
  const std::size_t position = index - entries_.size();
  if (dynamic_broken_ || position >= dynamic_.size()) return std::nullopt;
  return FontStyle{dynamic_[position]->bold, dynamic_[position]->italic};
}

SharedFace FontRegistry::cached_face(std::size_t index) {
  // A stored null face is a hit as well, so a font that failed to load or parse is not tried
  // again.
  if (auto cached = caches_->face.find(index)) return *cached;
  SharedFace face;
  if (const auto bytes = font_data(index)) {
    const std::uint32_t number = index < entries_.size() ? 0 : face_index(index).value_or(0);
    face = Face::parse(*bytes, number);
  }
  // Bound 0 keeps every face: the keys are font indices, so their number is limited by the fonts,
  // not by the text.
  caches_->face.store(index, face, 0);
  return face;
}

std::optional<float> FontRegistry::line_height_factor(std::size_t index) {
  const SharedFace face = cached_face(index);
  if (!face) return std::nullopt;
  // The minimum of 1 avoids a division by zero, since the head table's value may be 0.
  const std::uint16_t upem = std::max<std::uint16_t>(face->units_per_em(), 1);
  const VerticalMetrics m = face->vertical_metrics();
  // The descender is normally negative, so subtracting it adds the depth below the baseline:
  // ascender 1900, descender -500, gap 0 and 2048 units give 2400 / 2048, about 1.17.
  const float factor =
      (static_cast<float>(m.line_gap) + (static_cast<float>(m.ascender) - static_cast<float>(m.descender))) /
      static_cast<float>(upem);
  // A factor outside 0.8 to 2.5 is treated as unusable metrics, and the caller gets nullopt.
  if (factor >= 0.8f && factor <= 2.5f) return factor;
  return std::nullopt;
}

bool FontRegistry::has_glyph(std::size_t index, char32_t c) {
  const GlyphKey key{index, c};
  if (auto cached = caches_->glyph.find(key)) return *cached;
  const SharedFace face = cached_face(index);
  // A font without a usable face answers false for every character, and that answer is cached like
  // any other.
  const bool answer = face && face->maps_char(c);
  caches_->glyph.store(key, answer, kGlyphCacheBound);
  return answer;
}

std::vector<FontRun> FontRegistry::split_font_runs(std::string_view text, std::optional<std::size_t> requested,
                                                   bool bold, bool italic) {
  std::vector<FontRun> runs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // next_utf8 moves pos past the character; the bytes between start and pos are copied unchanged
    // into a run.
    const char32_t c = base::next_utf8(text, pos);
    const std::string_view piece = text.substr(start, pos - start);
    if (!runs.empty() && is_sticky(c)) {
      FontRun& current = runs.back();
      // A run without a font takes in any sticky character, and white space needs no glyph.
      // Another mark joins only if the run's font has it; otherwise it goes through the choice
      // below like a letter.
      if (!current.font || has_glyph(*current.font, c) || base::is_white_space(c)) {
        current.text += piece;
        continue;
      }
    }
    std::optional<std::size_t> choice;
    // The requested font is tested before the cache, so the cached choice does not depend on it
    // and the key needs only character and style.
    if (requested && (has_glyph(*requested, c) || base::is_white_space(c))) {
      choice = requested;
    } else if (auto cached = caches_->fallback.find(fallback_key(c, bold, italic))) {
      // The cached value may itself be nullopt, meaning no font has the character; the search is
      // then skipped too.
      choice = *cached;
    } else {
      // Each pass loosens the style: exact match, then upright of the asked weight, then anything.
      // For bold italic, a bold upright face that has the character beats a regular one with a
      // lower index.
      const std::size_t n = entries_.size();
      for (std::size_t i = 0; i < n && !choice; ++i) {
        if (entries_[i]->bold == bold && entries_[i]->italic == italic && has_glyph(i, c)) choice = i;
      }
      for (std::size_t i = 0; i < n && !choice; ++i) {
        if (entries_[i]->bold == bold && !entries_[i]->italic && has_glyph(i, c)) choice = i;
      }
      for (std::size_t i = 0; i < n && !choice; ++i) {
        if (has_glyph(i, c)) choice = i;
      }
      // System fonts come last because trying one may read a whole file into memory.
      if (!choice) choice = system_fallback(c, bold, italic);
      caches_->fallback.store(fallback_key(c, bold, italic), choice, kFallbackCacheBound);
    }
    // Two missing fonts compare equal, so neighbouring characters that no font has share one run.
    if (!runs.empty() && runs.back().font == choice) {
      runs.back().text += piece;
    } else {
      runs.push_back(FontRun{choice, std::string(piece)});
    }
  }
  return runs;
}

namespace {

// The shaper looks back over every mark before a mark for the glyph it sits
// on, so one letter carrying a million marks would cost a million squared:
// text is shaped in pieces that carry at most this many marks in a row, the
// bound of Unicode's stream-safe text.
constexpr std::size_t kMaxMarksInARow = 30;

// Where the text is cut for shaping: after every run of that many marks
// that more marks follow.
bool is_mark(hb_unicode_funcs_t* unicode, char32_t c) {
  // There are no combining marks below U+0300, so Latin text skips the category lookup.
  if (c < 0x300) return false;
  const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

std::vector<std::size_t> shaping_cuts(std::string_view text) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<std::size_t> cuts;
  std::size_t marks = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const bool mark = is_mark(unicode, base::next_utf8(text, pos));
    if (!mark) {
      marks = 0;
      continue;
    }
    // The cut falls before the mark that exceeds the limit. A one-byte letter with 70 two-byte
    // marks is cut at bytes 61 and 121, before the 31st and 61st mark; exactly 30 marks give no
    // cut.
    if (marks == kMaxMarksInARow) {
      cuts.push_back(at);
      marks = 0;
    }
    ++marks;
  }
  return cuts;
}

// Worked out once for the whole text and passed to every piece, because a piece that starts with
// marks may hold no letter or script of its own.
struct Segment {
  hb_script_t script = HB_SCRIPT_INVALID;
  bool right_to_left = false;
};

// The direction of the first letter and the first script that is not common.
Segment text_direction(std::string_view text) {
  Segment found;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  bool direction_found = false;
  // The scan ends as soon as both answers are known. Text with no letters, such as digits alone,
  // stays left to right with an invalid script.
  for (std::size_t pos = 0; pos < text.size() && (!direction_found || found.script == HB_SCRIPT_INVALID);) {
    const char32_t c = base::next_utf8(text, pos);
    if (!direction_found && base::is_alphabetic(c)) {
      direction_found = true;
      found.right_to_left = is_right_to_left(c);
    }
    if (found.script == HB_SCRIPT_INVALID) {
      const hb_script_t s = hb_unicode_script(unicode, c);
      if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) found.script = s;
    }
  }
  return found;
}

// Appends the glyphs of one piece of text, shaped alone; each cluster's
// characters go on its first glyph.
void shape_piece(const Face& face, std::string_view text, const Segment& segment, std::vector<ShapedGlyph>& glyphs) {
  const HbBuffer holder{hb_buffer_create()};
  hb_buffer_t* buffer = holder.get();
  // Adding the piece from offset 0 makes the cluster values byte offsets into this piece, which
  // the slicing below relies on.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_set_direction(buffer, segment.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, segment.script);  // no language on purpose
  hb_shape(face.hb_font(), buffer, nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  // Converts font units to thousandths of an em: with 2048 units per em, a width of 1024 becomes
  // 500.
  const float scale = 1000.0f / static_cast<float>(std::max<std::uint16_t>(face.units_per_em(), 1));

  std::vector<std::size_t> starts;
  starts.reserve(count + 1);
  for (unsigned i = 0; i < count; ++i) starts.push_back(infos[i].cluster);
  starts.push_back(text.size());
  // Right-to-left glyphs come with falling cluster values, so the starts are sorted before looking
  // up where a cluster ends.
  std::sort(starts.begin(), starts.end());
  std::vector<bool> seen(text.size() + 1, false);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph glyph;
    const std::size_t cluster = infos[i].cluster;
    // Later glyphs of a cluster keep empty text, so joining the glyphs' texts does not repeat
    // characters.
    if (cluster <= text.size() && !seen[cluster]) {
      seen[cluster] = true;
      // upper_bound skips equal starts and finds the next cluster. If "office" is shaped with an
      // ffi ligature, the starts are 0, 1, 4, 5 and 6, and the ligature takes bytes 1 to 4, "ffi".
      const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
      const std::size_t end = next == starts.end() ? text.size() : *next;
      if (end <= text.size() && is_char_boundary(text, cluster) && is_char_boundary(text, end)) {
        glyph.text = std::string(text.substr(cluster, end - cluster));
      }
    }
    glyph.x_advance = static_cast<float>(positions[i].x_advance) * scale;
    glyph.x_offset = static_cast<float>(positions[i].x_offset) * scale;
    glyph.y_offset = static_cast<float>(positions[i].y_offset) * scale;
    // This is the font's own advance, while x_advance is the shaped one and may include kerning. A
    // missing or out-of-range value leaves width at its default.
    const auto advance = face.advance(infos[i].codepoint);
    if (advance && *advance >= 0 && *advance < 65536) glyph.width = static_cast<float>(*advance) * scale;
    // After shaping, codepoint holds a glyph id. One that does not fit 16 bits becomes 0, the
    // missing-glyph id.
    glyph.glyph_id = infos[i].codepoint < 65536 ? static_cast<std::uint16_t>(infos[i].codepoint) : std::uint16_t{0};
    glyphs.push_back(std::move(glyph));
  }
}

}  // namespace

std::vector<ShapedGlyph> FontRegistry::shape_run(std::size_t index, std::string_view text,
                                                 std::optional<bool> right_to_left) {
  ShapingKey key{index, std::string(text), right_to_left};
  // The vector is copied out, so callers may change their result without touching the cached one.
  if (auto cached = caches_->shaping.find(key)) return **cached;
  auto glyphs = std::make_shared<std::vector<ShapedGlyph>>();
  const SharedFace face = cached_face(index);
  if (face && !text.empty()) {
    Segment segment = text_direction(text);
    // The caller's choice overrides only the direction; the script still comes from the text.
    if (right_to_left) segment.right_to_left = *right_to_left;
    std::vector<std::size_t> bounds = shaping_cuts(text);
    // With cuts at 61 and 121 in 141 bytes, the bounds are 0, 61, 121 and 141, three pieces; right
    // to left they are shaped in the order 2, 1, 0.
    bounds.insert(bounds.begin(), 0);
    bounds.push_back(text.size());
    // Right to left, the glyphs run from the text's end.
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
      const std::size_t piece = segment.right_to_left ? bounds.size() - 2 - k : k;
      shape_piece(*face, text.substr(bounds[piece], bounds[piece + 1] - bounds[piece]), segment, *glyphs);
    }
  }
  // The copy is made first, because the next line hands the vector to the cache. A font without a
  // face stores an empty result here as well.
  std::vector<ShapedGlyph> copy = *glyphs;
  caches_->shaping.store(key, std::move(glyphs), kShapingCacheBound);
  return copy;
}

void FontRegistry::use_system_fallback(std::function<const std::vector<SystemFontFace>&()> faces) {
  // Set without a lock, so call this before other threads use the registry, as font_registry()
  // does while building it.
  system_faces_ = std::move(faces);
}

// The same three passes as over the entries: the asked style, then upright
// of the asked weight, then any face. A face is added only when its coverage
// has the character, and kept as the choice only when its glyph is there.
std::optional<std::size_t> FontRegistry::system_fallback(char32_t c, bool bold, bool italic) {
  if (!system_faces_) return std::nullopt;
  const std::vector<SystemFontFace>& faces = system_faces_();
  const auto first_of = [&](auto wanted) -> std::optional<std::size_t> {
    for (const SystemFontFace& face : faces) {
      if (!wanted(face) || !covers(face, c)) continue;
      // has_glyph may take dynamic_lock_ through font_data, so add_system_face must have released
      // it by now; the mutex is not recursive. A face rejected here stays loaded and keeps its
      // index.
      if (const auto index = add_system_face(face); index && has_glyph(*index, c)) return index;
    }
    return std::nullopt;
  };
  if (auto found = first_of([&](const SystemFontFace& f) { return f.bold == bold && f.italic == italic; })) {
    return found;
  }
  if (auto found = first_of([&](const SystemFontFace& f) { return f.bold == bold && !f.italic; })) return found;
  return first_of([](const SystemFontFace&) { return true; });
}

std::optional<std::size_t> FontRegistry::add_system_face(const SystemFontFace& chosen) {
  // Held across the file read, so two threads cannot load the same face twice; other lookups of
  // dynamic fonts wait meanwhile.
  const std::lock_guard<std::mutex> hold(dynamic_lock_);
  if (dynamic_broken_) return std::nullopt;
  try {
    for (std::size_t i = 0; i < dynamic_.size(); ++i) {
      // The face number counts too: two faces of one collection are separate fonts, each with its
      // own copy of the file in the total.
      if (dynamic_[i]->path == chosen.path && dynamic_[i]->face_index == chosen.face_index) {
        return entries_.size() + i;
      }
    }
    std::uint64_t total = 0;
    for (const auto& font : dynamic_) total += font->bytes.size();
    struct stat info {};
    if (::stat(chosen.path.c_str(), &info) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Loaded fonts are not evicted, since views and faces point into them. Once a limit is
    // reached, new fonts are refused while those already loaded are still found above.
    if (size > kMaxFontFileBytes || dynamic_.size() >= kMaxDynamicFonts || total + size > kMaxDynamicFontBytes) {
      return std::nullopt;
    }
    auto bytes = base::read_regular_file(chosen.path, {.follow_links = true, .max_bytes = kMaxFontFileBytes});
    // The file may have grown since the size check.
    if (!bytes || total + bytes->size() > kMaxDynamicFontBytes) return std::nullopt;
    // Shrinking may move the bytes, so it has to come before the parse, whose face refers to them.
    bytes->shrink_to_fit();
    const auto face = Face::parse(*bytes, chosen.face_index);
    if (!face || !is_embeddable(*face)) return std::nullopt;
    auto font = std::make_unique<DynamicFont>();
    font->path = chosen.path;
    font->bytes = std::move(*bytes);
    font->face_index = chosen.face_index;
    font->bold = chosen.bold;
    font->italic = chosen.italic;
    dynamic_.push_back(std::move(font));
    return entries_.size() + dynamic_.size() - 1;
  } catch (...) {
    // From then on dynamic lookups return nullopt and no font is added; the entries keep working.
    dynamic_broken_ = true;
    throw;
  }
}

std::optional<std::size_t> FontRegistry::resolve_font(std::string_view reference, bool bold, bool italic,
                                                      const std::vector<SystemFontFace>& system) {
  if (reference.starts_with("sys:")) {
    const std::string_view family = reference.substr(4);
    const SystemFontFace* exact = nullptr;
    const SystemFontFace* regular = nullptr;
    const SystemFontFace* first = nullptr;
    for (const auto& face : system) {
      if (face.family != family) continue;
      if (first == nullptr) first = &face;
      if (exact == nullptr && face.bold == bold && face.italic == italic) exact = &face;
      if (regular == nullptr && !face.bold && !face.italic) regular = &face;
    }
    // Asking for bold italic in a family with only regular and bold gives the regular face, not
    // the bold one.
    const SystemFontFace* chosen = exact != nullptr ? exact : regular != nullptr ? regular : first;
    if (chosen == nullptr) return std::nullopt;
    return add_system_face(*chosen);
  }
  // The fallback files have no family key: an empty reference (a free
  // text's default) would otherwise name the first of them, a CJK face, and
  // set Latin, Greek or Cyrillic text in it.
  if (reference.empty()) return std::nullopt;
  auto usable = [&](std::size_t i) -> std::optional<std::size_t> {
    // font_data loads the file on first use, so an index is returned only for a font that can be
    // read, parsed and embedded.
    if (font_data(i)) return i;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = *entries_[i];
    // An entry of the exact style decides the answer, even when its file proves unusable; the next
    // loop runs only if there is no such entry.
    if (entry.family_key == reference && entry.bold == bold && entry.italic == italic) return usable(i);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = *entries_[i];
    if (entry.family_key == reference && !entry.bold && !entry.italic) return usable(i);
  }
  return std::nullopt;
}

std::optional<std::size_t> FontRegistry::resolve_font(std::string_view reference, bool bold, bool italic) {
  // Only a "sys:" reference needs the system font list, so other references do not ask for it.
  if (!reference.starts_with("sys:")) return resolve_font(reference, bold, italic, {});
  return resolve_font(reference, bold, italic, ensure_system_fonts());
}

FontRegistry& font_registry() {
  // Never destroyed: other threads may still use it while the process ends.
  static FontRegistry* const registry = [] {
    const std::vector<std::string> fallback(std::begin(kFallbackFontPaths), std::end(kFallbackFontPaths));
    // The directory list is read once, on the first call, so set_font_dirs must come earlier; a
    // later change does not reach this registry.
    auto* built = new FontRegistry(font_dirs(), fallback);
    built->use_system_fallback([]() -> const std::vector<SystemFontFace>& { return ensure_system_fonts(); });
    return built;
  }();
  return *registry;
}

std::optional<std::size_t> resolve_font(std::string_view reference, bool bold, bool italic) {
  return font_registry().resolve_font(reference, bold, italic);
}

bool has_glyph(std::size_t index, char32_t c) { return font_registry().has_glyph(index, c); }

std::vector<FontRun> split_font_runs(std::string_view text, std::optional<std::size_t> requested, bool bold,
                                     bool italic) {
  return font_registry().split_font_runs(text, requested, bold, italic);
}

std::vector<ShapedGlyph> shape_run(std::size_t index, std::string_view text, std::optional<bool> right_to_left) {
  return font_registry().shape_run(index, text, right_to_left);
}

// Applies the rule shape_run follows when no direction is given, so both agree on the same text.
bool shapes_right_to_left(std::string_view text) { return text_direction(text).right_to_left; }

}  // namespace kavro::fonts
