// Sticky notes (a 20 x 20 speech-bubble icon) and text stamps (upper-cased
// text in Helvetica-Bold inside a frame; text WinAnsi cannot show in bold
// registry faces, embedded with the stamp).
#pragma once

#include <optional>
#include <string>

#include "ipc/ann.h"
#include "pdf/annot/content.h"
#include "pdf/glyph_text.h"

namespace kavro::pdf {

inline constexpr std::size_t kMaxNoteChars = 2000;
inline constexpr std::size_t kMaxStampChars = 24;

struct NoteDrawing {
  std::string content;  // in page space
  BoxF rect{};
  std::string text;  // cleaned
  Rgb color;
};

struct StampDrawing {
  std::string content;  // in the form's own space, origin at the lower-left corner
  float width = 0;
  float height = 0;
  BoxF rect{};
  std::string text;  // cleaned and upper-cased
  // Registry faces to embed (named as embed_text_fonts names them); none:
  // the content draws with Helvetica-Bold as /Hb.
  fonts::PreparedFonts prepared;
  fonts::MissingGlyphs missing;
};

std::optional<NoteDrawing> lay_out_note(const ipc::ann::Nt& note, float ox, float top);
std::optional<StampDrawing> lay_out_stamp(const ipc::ann::St& stamp, float ox, float top);

}  // namespace kavro::pdf
