// WordprocessingML for one paragraph and for the runs of one styled span.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/resp.h"

namespace kavro::convert::frompdf {

struct ParagraphMarkup {
  const std::vector<ipc::Span>* runs = nullptr;
  int align = 0;  // 0 left, 1 centred, 2 right, 3 justified
  const std::optional<ipc::Span>* label = nullptr;
  bool exact = false;
  float indent = 0, hanging = 0;
  float first_line = 0;
  float space_before = 0;
  float line_factor = 1;
  float pitch = 0;
  bool page_break = false;
  // Reads from right to left: Word counts its indents and alignment from
  // the right.
  bool rtl = false;
};

std::string docx_paragraph(const ParagraphMarkup& p);
// `rtl`: the run is set from right to left (with its complex-script size,
// weight and slant, which Word uses for such text).
std::string docx_run(const ipc::Span& run, bool rtl = false);

// Six upper-case hexadecimal digits of the low 24 bits.
std::string hex_colour(std::uint32_t colour);

}  // namespace kavro::convert::frompdf
