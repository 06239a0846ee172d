#include "traced_paths.h"

#include <array>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "engine_harness.h"

namespace kavro::test {

namespace {

// The value of each attribute `name`="..." of a line, in order; with
// `digits_after`, x1, x2 and x3 count as x too.
std::vector<double> values(std::string_view line, std::string_view name, bool digits_after) {
  std::vector<double> out;
  for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    std::size_t value = at + name.size();
    if (digits_after && value < line.size() && line[value] >= '1' && line[value] <= '3') ++value;
    if (at > 0 && line[at - 1] != ' ') continue;
    if (line.substr(value, 2) != "=\"") continue;
    out.push_back(std::strtod(std::string(line.substr(value + 2, 32)).c_str(), nullptr));
  }
  return out;
}

// The numbers of attribute `name`="a b c ..." of a line into `m`; false
// where the line has none.
template <std::size_t N>
bool matrix(std::string_view line, std::string_view name, std::array<double, N>& m) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  const std::size_t from = at + key.size();
  std::istringstream numbers(std::string(line.substr(from, line.find('"', from) - from)));
  for (double& value : m) numbers >> value;
  return true;
}

// Calls `each` with every line of the trace of page `page` of `pdf`.
template <class Each>
void trace_lines(const std::string& pdf, int page, Each each) {
  const std::string trace = command_output("mutool trace '" + pdf + "' " + std::to_string(page) + " 2>/dev/null");
  std::string_view rest = trace;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    each(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

}  // namespace

std::vector<TracedPoint> traced_glyph_middles(const std::string& pdf, int page) {
  std::vector<TracedPoint> middles;
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  std::array<double, 4> trm{1, 0, 0, 1};
  trace_lines(pdf, page, [&](std::string_view line) {
    if (line.find("_text") != std::string_view::npos) matrix(line, "transform", m);
    if (line.find("<span") != std::string_view::npos) matrix(line, "trm", trm);
    if (line.find("<g ") == std::string_view::npos) return;
    const std::vector<double> xs = values(line, "x", false), ys = values(line, "y", false);
    const std::vector<double> advance = values(line, "adv", false);
    if (xs.empty() || ys.empty()) return;
    const double along = advance.empty() ? 0 : advance[0] / 2, up = 1.0 / 3;
    const double x = xs[0] + trm[0] * along + trm[2] * up, y = ys[0] + trm[1] * along + trm[3] * up;
    middles.push_back({m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]});
  });
  return middles;
}

std::vector<TracedPoint> traced_path_points(const std::string& pdf, int page) {
  std::vector<TracedPoint> points;
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  trace_lines(pdf, page, [&](std::string_view line) {
    if (line.find("_path") != std::string_view::npos) {
      matrix(line, "transform", m);
      return;
    }
    if (line.find("<moveto") == std::string_view::npos && line.find("<lineto") == std::string_view::npos &&
        line.find("<curveto") == std::string_view::npos) {
      return;
    }
    const std::vector<double> xs = values(line, "x", true), ys = values(line, "y", true);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
      points.push_back({m[0] * xs[i] + m[2] * ys[i] + m[4], m[1] * xs[i] + m[3] * ys[i] + m[5]});
    }
  });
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
