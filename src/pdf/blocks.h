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

Result<std::vector<ipc::Block>> read_text_blocks(const PdfiumDocument& doc, std::uint16_t page,
                                                 TextLayer layer = TextLayer::drawn);

// A font's base name ("ABCDEF+Arial-BoldMT") as valid UTF-8; empty when it
// has none or it is not.
std::string font_base_name(const PdfiumCall& api, fpdf_font_t__* font);

}  // namespace kavro::pdf
