// Pictures of one bit a sample written as fax data (CCITT Group 4): a
// scanned page painted over keeps the size it had, where zlib would make it
// a third larger.
#pragma once

#include <string>
#include <string_view>

namespace kavro::pdf {

// `height` rows of `width` samples, one bit each (`(width + 7) / 8` bytes a
// row, the first sample in the top bit, 1 for white), coded in two
// dimensions, each row against the one above, and closed with the
// end-of-block code: what a PDF reads through CCITTFaxDecode with K -1 and
// its Columns and Rows, white being 1. Nothing is checked: `rows` must
// hold them all.
std::string encode_group4(std::string_view rows, int width, int height);

}  // namespace kavro::pdf
