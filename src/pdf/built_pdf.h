// Converted documents written out: pages whose content streams are already
// made, image XObjects, the shared dictionary of the twelve standard fonts
// (F1..F12), the embedded subsets of the registered fonts the pages use and
// the boxes of characters no font has.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fonts/subset.h"
#include "pdf/result.h"

namespace kavro::pdf {

// Ids are the builder's own numbers; a soft mask is named by its id.
struct BuiltImage {
  std::uint32_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 3;  // 1 gray, 3 RGB, 4 CMYK (JPEG data only)
  bool inverted_cmyk = false;   // CMYK JPEG data written with 0 for full ink
  bool dct = false;             // JPEG data stored as it is; else raw 8-bit samples, Flate-compressed when smaller
  std::string data;
  std::uint32_t smask = 0;  // 0: none
};

struct BuiltPage {
  std::string content;
  std::vector<std::pair<std::string, std::uint32_t>> xobjects;  // resource name, image id
  float width = 0;
  float height = 0;
};

// Version 1.7, no information dictionary; io when the file cannot be written.
// `missing`: the characters no font has, drawn from the "M<n>" fonts.
Status write_built_pdf(const std::vector<BuiltImage>& images, const std::vector<BuiltPage>& pages,
                       const fonts::PreparedFonts& fonts, const fonts::MissingGlyphs& missing, const std::string& path);

}  // namespace kavro::pdf
