// The payment part and receipt of a Swiss QR bill as PDF content, 210 x 105 mm
// with its origin at the lower-left corner, in points. The content names the
// fonts QH (Helvetica), QB (Helvetica-Bold) and QZ (ZapfDingbats), which the
// page that receives it must provide. A bill with a text WinAnsi cannot show
// (the bill's character set holds Latin Extended-A) has all its texts set in
// registry faces instead, which it embeds itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.h"
#include "pdf/glyph_text.h"
#include "pdf/result.h"

namespace kavro::qrbill {

// The dark modules of a QR code, row by row from the top.
struct QrMatrix {
  int size = 0;
  std::vector<std::uint8_t> dark;  // size * size, 1 for a dark module
  int version = 0;
};

// One byte-mode segment at level M, the smallest version that holds it and
// whose alignment patterns the Swiss cross cannot be mistaken for;
// too_large "QR-facture" beyond version 25.
pdf::Result<QrMatrix> encode_qr(std::string_view bytes);

// The receipt and payment part in "de", "it" or "fr" (anything else: English).
// The bill is drawn as it stands: validate it first. Fails only like encode_qr.
pdf::Result<pdf::GlyphDrawing> draw_qr_bill(const ipc::Bill& bill, std::string_view lang);

// Groups of 4, or for a QR reference 2 then groups of 5, of the compact value.
std::string format_grouped(std::string_view ref_type, std::string_view value);

// Two decimals and thousands grouped by spaces; an amount out of form as typed.
std::string format_amount(std::string_view amount);

}  // namespace kavro::qrbill
