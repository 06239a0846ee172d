// Text blocks of a page: text objects side by side on one line, with spans,
// fonts and boxes on the displayed page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/resp.h"
#include "pdf/handles.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;
class PdfiumCall;

// The text drawn on the page, or the invisible layer that text recognition
// lays over a scan (its font and colour say nothing of the scanned look, so
// its blocks carry neither).
enum class TextLayer : std::uint8_t { drawn, recognised };

// `order`: see TextOrder (object_texts.h).
// PDFium puts a right-to-left line's characters into reading order itself,
// but turns the Latin words and numbers inside such a line around and leaves
// its brackets facing the way they were drawn. `drawn` keeps every line that
// holds right-to-left text in the order it was drawn, left to right, for a
// reader that puts it in order on its own.
enum class TextOrder : std::uint8_t { pdfium, drawn };

// Where a line's text objects part into blocks: at gaps of more than one and
// a half of their size only, or also where a table's cells part, as a
// conversion reads tables and columns: at a vertical rule drawn between two
// objects, beside a number after a gap wider than a space, and at any gap of
// most of their size (a column's gutter, a table without rules).
enum class BlockCuts : std::uint8_t { words, cells };

Result<std::vector<ipc::Block>> read_text_blocks(const PdfiumDocument& doc, std::uint16_t page,
                                                 TextLayer layer = TextLayer::drawn,
                                                 TextOrder order = TextOrder::pdfium,
                                                 BlockCuts cuts = BlockCuts::words);

// A font's base name ("ABCDEF+Arial-BoldMT") as valid UTF-8; empty when it
// has none or it is not.
std::string font_base_name(const PdfiumCall& api, fpdf_font_t__* font);

}  // namespace kavro::pdf
