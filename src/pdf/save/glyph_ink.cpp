#include "pdf/save/glyph_ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pdf/affine.h"
#include "pdf/content_scan.h"

namespace kavro::pdf {
namespace {

// Objects of one procedure read at most: a glyph drawn with more is told
// by its declared box.
constexpr std::size_t kMaxGlyphObjects = 100'000;

void add(InkBox& box, const std::array<double, 2>& point, double margin) {
  const auto [x, y] = point;
  if (box.empty) {
    box = {x - margin, y - margin, x + margin, y + margin, false};
    return;
  }
  box.left = std::min(box.left, x - margin);
  box.bottom = std::min(box.bottom, y - margin);
  box.right = std::max(box.right, x + margin);
  box.top = std::max(box.top, y + margin);
}

}  // namespace

std::optional<InkBox> glyph_ink(std::string_view procedure, const std::function<bool(const std::string&)>& is_image) {
  struct State {
    Affine ctm;
    double width = 1;  // of a stroke
  };
  State state;
  std::vector<State> saved;
  std::vector<std::array<double, 2>> path;  // its points where they are drawn
  InkBox ink;
  const auto paint = [&](double margin) {
    for (const auto& point : path) add(ink, point, margin);
    path.clear();
  };
  const auto picture = [&] {
    for (const auto& [x, y] : {std::array{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
      add(ink, state.ctm.apply(x, y), 0);
    }
  };

  ContentScanner scanner(procedure);
  std::vector<double> numbers;
  std::string name;
  std::size_t read = 0;
  for (ContentObject object; scanner.next(object);) {
    if (++read > kMaxGlyphObjects) return std::nullopt;
    if (object.kind != ContentObject::Kind::op) {
      if (object.kind == ContentObject::Kind::name) name = object.text;
      if (const auto value = content_number(object)) numbers.push_back(*value);
      continue;
    }
    const std::string& op = object.text;
    const auto points = [&](std::size_t count) {
      if (numbers.size() < count * 2) return;
      for (std::size_t i = numbers.size() - count * 2; i < numbers.size(); i += 2) {
        path.push_back(state.ctm.apply(numbers[i], numbers[i + 1]));
      }
    };
    const double half_stroke = std::fabs(state.width) / 2 * state.ctm.reach();
    if (op == "q") {
      saved.push_back(state);
    } else if (op == "Q") {
      if (!saved.empty()) {
        state = saved.back();
        saved.pop_back();
      }
    } else if (op == "cm" && numbers.size() >= 6) {
      const auto* n = &numbers[numbers.size() - 6];
      state.ctm = then(Affine{n[0], n[1], n[2], n[3], n[4], n[5]}, state.ctm);
    } else if (op == "w" && !numbers.empty()) {
      state.width = numbers.back();
    } else if (op == "m" || op == "l") {
      points(1);
    } else if (op == "c") {
      points(3);
    } else if (op == "v" || op == "y") {
      points(2);
    } else if (op == "re" && numbers.size() >= 4) {
      const auto* n = &numbers[numbers.size() - 4];
      for (const auto& [x, y] :
           {std::array{n[0], n[1]}, {n[0] + n[2], n[1]}, {n[0], n[1] + n[3]}, {n[0] + n[2], n[1] + n[3]}}) {
        path.push_back(state.ctm.apply(x, y));
      }
    } else if (op == "f" || op == "F" || op == "f*") {
      paint(0);
    } else if (op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*") {
      paint(half_stroke);
    } else if (op == "n") {
      path.clear();
    } else if (op == "EI") {
      picture();
    } else if (op == "Do") {
      if (!is_image(name)) return std::nullopt;
      picture();
    } else if (op == "BT" || op == "sh") {
      return std::nullopt;
    }
    numbers.clear();
    name.clear();
  }
  if (scanner.damaged() || !std::isfinite(ink.left + ink.bottom + ink.right + ink.top)) return std::nullopt;
  return ink;
}

}  // namespace kavro::pdf
