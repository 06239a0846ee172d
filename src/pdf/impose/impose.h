// Imposition: the pages of a document laid out two or four to a sheet, or as
// the sides of a folded booklet, on A4 or A3 sheets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/result.h"

namespace kavro::pdf {

// One place on a sheet: the page it shows, if any.
struct Slot {
  bool present = false;
  std::uint32_t page = 0;
};
using Sheet = std::vector<Slot>;

// The sheets of n pages in each layout, slots left to right, top to bottom.
std::vector<Sheet> pairs_per_sheet(std::uint32_t n);
std::vector<Sheet> quads_per_sheet(std::uint32_t n);
// Each sheet is one side of a folded sheet; pages past n leave empty slots.
std::vector<Sheet> booklet_order(std::uint32_t n);

// Reads `source`, writes the imposed document to `output`. `mode` is "2up",
// "4up" or "booklet"; `big` chooses A3 sheets over A4.
Status impose_pages(const std::string& source, const std::string& output, const std::string& mode, bool big);

// impose_pages through a verified temporary beside `dest`.
Status run_impose(const std::string& dest, const std::string& source, const std::string& mode, bool big);

}  // namespace kavro::pdf
