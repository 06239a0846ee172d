// The charset of a CFF program. A reader may select a glyph of a CID-keyed
// program by its CID, through the charset, or by its glyph number: only a
// program whose charset gives every glyph its own number as CID reads the
// same either way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::fonts {

enum class CffKind { name_keyed, cid_keyed, unreadable };

struct CffCharset {
  CffKind kind = CffKind::unreadable;
  std::vector<std::uint16_t> cids;  // glyph number -> CID; only for a CID-keyed program
};

// Reads the header, the first Top DICT and the charset of a bare CFF table.
CffCharset read_cff_charset(std::string_view cff);

// Rewrites, in place and in its own format, the charset of a CID-keyed
// program so that each glyph's CID is its glyph number; a name-keyed program
// is left as it is. The kind read; unreadable leaves the bytes unchanged.
CffKind number_cids_by_glyph(std::string& cff);

}  // namespace kavro::fonts
