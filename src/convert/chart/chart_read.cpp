#include "convert/chart/chart.h"

namespace kavro::convert {

std::optional<ChartSpec> read_chart(std::string_view part_text, const ThemeColors& theme) {
  (void)part_text;
  (void)theme;
  return std::nullopt;
}

}  // namespace kavro::convert
