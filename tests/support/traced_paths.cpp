#include "traced_paths.h"

#include <array>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "engine_harness.h"

namespace kavro::test {

std::vector<TracedPoint> traced_path_points(const std::string& pdf, int page) {
  const std::string trace = command_output("mutool trace '" + pdf + "' " + std::to_string(page) + " 2>/dev/null");
  // The value of each attribute `name`="..." of a line, in order.
  const auto values = [](std::string_view line, std::string_view name, bool digits_after) {
    std::vector<double> out;
    for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
      std::size_t value = at + name.size();
      if (digits_after && value < line.size() && line[value] >= '1' && line[value] <= '3') ++value;
      if (at > 0 && line[at - 1] != ' ') continue;
      if (line.substr(value, 2) != "=\"") continue;
      out.push_back(std::strtod(std::string(line.substr(value + 2, 32)).c_str(), nullptr));
    }
    return out;
  };
  std::vector<TracedPoint> points;
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  std::string_view rest = trace;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find("_path") != std::string_view::npos) {
      const std::size_t at = line.find("transform=\"");
      if (at == std::string_view::npos) continue;
      std::istringstream numbers(std::string(line.substr(at + 11, line.find('"', at + 11) - at - 11)));
      for (double& value : m) numbers >> value;
      continue;
    }
    if (line.find("<moveto") == std::string_view::npos && line.find("<lineto") == std::string_view::npos &&
        line.find("<curveto") == std::string_view::npos) {
      continue;
    }
    const std::vector<double> xs = values(line, "x", true), ys = values(line, "y", true);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
      points.push_back({m[0] * xs[i] + m[2] * ys[i] + m[4], m[1] * xs[i] + m[3] * ys[i] + m[5]});
    }
  }
  return points;
}

int points_inside(const std::vector<TracedPoint>& points, double x, double y, double w, double h, double margin) {
  int n = 0;
  for (const TracedPoint& p : points) {
    if (p.x > x + margin && p.x < x + w - margin && p.y > y + margin && p.y < y + h - margin) ++n;
  }
  return n;
}

void without_clips_and_boxes(const std::string& pdf, const std::string& out) {
  const std::string qdf = out + ".qdf";
  command_output("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'");
  // Clips go, painting what they painted; a redaction's boxes go whole.
  command_output("sed -i -E 's/(^| )W\\*? n/\\1n/g; s/^q [01] g [-0-9. ]+ re f Q$//' '" + qdf + "'");
  command_output("fix-qdf '" + qdf + "' > '" + out + "'");
}

}  // namespace kavro::test
