/*
 * Finds the fonts installed on the system and describes each usable face by family, file, number,
 * style and character coverage. scan_system_fonts walks the root directories with an explicit
 * stack and passes files with a font extension to list_faces, which parses them and appends their
 * faces. The result is sorted by family without regard to case. ensure_system_fonts keeps one such
 * list for the whole process, and covers answers from the stored ranges without opening a file
 * again.
 */
#include "fonts/system_fonts.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <utility>

#include "base/io.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/face.h"
#include "fonts/registry.h"

namespace kavro::fonts {
namespace {

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

// Case is ignored, so "A.TTF" passes, while ".ttf" is a hidden file without an extension and does
// not.
bool has_font_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (!base::is_valid_utf8(extension) || extension.size() != 3) return false;
  std::string lower(extension);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower == "ttf" || lower == "otf" || lower == "ttc" || lower == "otc";
}

// The count at offset 8 of a collection comes from the file itself, so it is capped to bound the
// parsing loop. Other files count as one face, and Face::parse decides whether they are fonts at
// all.
std::uint32_t collection_faces(std::string_view bytes) {
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "ttcf") {
    return std::min(read_u32(bytes, 8).value_or(0), kMaxCollectionFaces);
  }
  return 1;
}

// fsSelection bits: ITALIC 0, BOLD 5, OBLIQUE 9 (from OS/2 version 4).
FontStyle style_of(const Face& face) {
  FontStyle style;
  const std::string_view os2 = face.table(table_tag('O', 'S', '/', '2'));
  // 64 bytes reach just past fsSelection at offset 62, which makes both unchecked reads below
  // valid.
  if (os2.size() >= 64) {
    const std::uint16_t selection = *read_u16(os2, 62);
    style.bold = (selection & 0x20) != 0;
    style.italic = (selection & 0x01) != 0 || (*read_u16(os2, 0) >= 4 && (selection & 0x200) != 0);
  }
  const std::string_view post = face.table(table_tag('p', 'o', 's', 't'));
  // The italic angle is a signed 16.16 number, but only zero or not matters, so reading it
  // unsigned is enough: -12 degrees reads as 0xFFF40000.
  if (const auto angle = read_u32(post, 4); angle && *angle != 0) style.italic = true;
  return style;
}

// Reads the file once for all its faces. A face that cannot be parsed, embedded or named is passed
// over without ending the loop, so the others of a collection are still listed under their own
// numbers.
void list_faces(const std::string& path, std::vector<SystemFontFace>& out) {
  const auto bytes = base::read_regular_file(path, {.follow_links = false, .max_bytes = kMaxFontFileBytes});
  if (!bytes) return;
  const std::uint32_t faces = collection_faces(*bytes);
  for (std::uint32_t number = 0; number < faces; ++number) {
    const auto face = Face::parse(*bytes, number);
    if (!face || !is_embeddable(*face)) continue;
    const auto name = face->family_name();
    if (!name) continue;
    std::string family = clean_family_name(*name);
    if (family.empty()) continue;
    const FontStyle style = style_of(*face);
    out.push_back(SystemFontFace{std::move(family), path, number, style.bold, style.italic, face->character_ranges()});
  }
}

}  // namespace

// Needs inclusive ranges in ascending order without overlap; then only the last range starting at
// or before `c` can hold it. With 20-7E and A0-FF, the character 90 finds the first range, which
// ends too early. Below the first range there is no predecessor, so begin is tested before
// std::prev.
bool covers(const SystemFontFace& face, char32_t c) {
  const auto after = std::upper_bound(face.coverage.begin(), face.coverage.end(), c,
                                      [](char32_t value, const auto& range) { return value < range.first; });
  return after != face.coverage.begin() && std::prev(after)->second >= c;
}

// Control characters are removed, not replaced by spaces, so a tab between two words joins them.
// The length limit counts kept characters before the white space at both ends is trimmed.
std::string clean_family_name(std::string_view name) {
  std::vector<char32_t> kept;
  std::size_t pos = 0;
  while (pos < name.size() && kept.size() < kMaxFamilyChars) {
    const char32_t c = base::next_utf8(name, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    if (c == '"' || c == '\'' || c == ';' || c == '<' || c == '>' || c == '\\' || c == '{' || c == '}') continue;
    kept.push_back(c);
  }
  std::size_t first = 0;
  std::size_t last = kept.size();
  while (first < last && base::is_white_space(kept[first])) ++first;
  while (last > first && base::is_white_space(kept[last - 1])) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) base::append_utf8(out, kept[i]);
  // Tested after trimming, so spaces before the dot make no difference. The empty result makes
  // list_faces skip the face.
  if (!out.empty() && out.front() == '.') return {};
  return out;
}

// The order matters to the scan, which takes the last root first: directories named by the
// environment come before those under /usr.
std::vector<std::string> system_font_roots() {
  std::vector<std::string> roots{"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME")) {
    roots.push_back(join(home, ".local/share/fonts"));
    roots.push_back(join(home, ".fonts"));
  }
  if (const char* data = std::getenv("XDG_DATA_HOME")) roots.push_back(join(data, "fonts"));
  return roots;
}

std::vector<SystemFontFace> scan_system_fonts(const std::vector<std::string>& roots) {
  std::vector<SystemFontFace> faces;
  std::vector<std::pair<std::string, std::size_t>> stack;
  stack.reserve(roots.size());
  for (const auto& root : roots) stack.emplace_back(root, 0);
  std::size_t candidates = 0;
  bool stop = false;
  while (!stack.empty() && !stop) {
    // Taken out by value, because pushing subdirectories below can reallocate the stack.
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) continue;
    while (!stop) {
      errno = 0;
      const dirent* item = ::readdir(handle);
      if (item == nullptr) break;  // the end, or an error that ends this directory
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      const std::string path = join(dir, name);
      unsigned char kind = item->d_type;
      // Some file systems do not report a type. lstat is used so that a link shows up as a link
      // and is skipped like the others, which also keeps the walk out of link cycles.
      if (kind == DT_UNKNOWN) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        kind = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
      }
      if (kind == DT_DIR) {
        // Roots have depth 0, so directories down to kMaxScanDepth are read and deeper ones are
        // not entered.
        if (depth < kMaxScanDepth) stack.emplace_back(path, depth + 1);
        continue;
      }
      if (kind == DT_LNK || !has_font_extension(name)) continue;
      // Files count whether or not they turn out to be fonts. Exactly kMaxScannedFiles are handed
      // on; the next one ends the whole scan, and the faces found so far are still sorted and
      // returned.
      if (++candidates > kMaxScannedFiles) {
        stop = true;
        break;
      }
      // Pipes, sockets and devices are refused before any read.
      list_faces(path, faces);
    }
    ::closedir(handle);
  }
  sort_system_fonts(faces);
  return faces;
}

// Faces of one family keep the order in which they were found, as the sort is stable. Each key is
// computed once, not in every comparison.
void sort_system_fonts(std::vector<SystemFontFace>& faces) {
  std::vector<std::pair<std::string, SystemFontFace>> keyed;
  keyed.reserve(faces.size());
  // std::move is only a cast here: the face is moved when the pair is built, after lower_case has
  // read the name.
  for (auto& face : faces) keyed.emplace_back(base::lower_case(face.family), std::move(face));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  faces.clear();
  for (auto& [key, face] : keyed) faces.push_back(std::move(face));
}

// The first call pays for the scan and concurrent first calls wait for it. Fonts installed
// afterwards are not seen by this process.
const std::vector<SystemFontFace>& ensure_system_fonts() {
  // Never destroyed, like the registry that refers to it.
  static const std::vector<SystemFontFace>* const list =
      new std::vector<SystemFontFace>(scan_system_fonts(system_font_roots()));
  return *list;
}

std::vector<std::string> system_font_families(const std::vector<SystemFontFace>& faces) {
  std::vector<std::string> names;
  for (const auto& face : faces) {
    // Only neighbouring repeats are dropped, so the input should be in the order sort_system_fonts
    // gives. Names are compared exactly, so spellings that differ in case stay separate.
    if (names.empty() || names.back() != face.family) names.push_back(face.family);
  }
  return names;
}

std::vector<std::string> system_font_families() { return system_font_families(ensure_system_fonts()); }

}  // namespace kavro::fonts
