// Lines repeated at the same height near the top or bottom of most pages,
// taken out of the body and written once as the running header or footer,
// with the page number and page count as fields. A repeated line whose
// numbers change in any other way (an amount carried forward) stays in the
// body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/frompdf/conv_pages.h"
#include "ipc/resp.h"

namespace kavro::convert::frompdf {

struct LineField {
  std::size_t run_index = 0;  // which run of ASCII digits in the line
  bool page = false;          // true: the page number; false: the page count
};

struct RepeatedLine {
  float y = 0;
  std::vector<ipc::Span> runs;
  std::vector<LineField> fields;
  float x = 0, w = 0;
};

struct RepeatedBand {
  std::vector<std::vector<RepeatedLine>> rows;  // each row by x
  float distance = 0;                           // from the page edge, 10 to 120 points
};

struct RepeatedBands {
  std::optional<RepeatedBand> header, footer;
  std::vector<std::vector<bool>> removed;  // per page, per block
  // The number printed on the first page (an extract printed from page 40
  // starts at 40); 1 unless a page field says otherwise.
  std::int64_t first_page_number = 1;
};

RepeatedBands find_repeated_bands(const std::vector<pdf::ConvPage>& pages);

// White space dropped, each run of digits one "#".
std::string line_key(std::string_view text);

// The header ("hdr") or footer ("ftr") part; `left` and `width` are the
// text column's in points.
std::string docx_footer(std::string_view root, const std::vector<std::vector<RepeatedLine>>& rows, float left,
                        float width);

}  // namespace kavro::convert::frompdf
