// Content-stream text of annotation appearances, built left to right: each
// number in the shared writers' form followed by one space, operators copied
// as they stand.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pdf/annot/helpers.h"

namespace kavro::pdf {

class Content {
 public:
  // Each number, then a space.
  Content& num(float value);
  Content& nums(std::initializer_list<float> values);
  // Red, green and blue as three numbers.
  Content& color(const Rgb& rgb) { return nums({rgb[0], rgb[1], rgb[2]}); }
  // Exactly two decimals, then a space.
  Content& fixed2(float value);
  Content& raw(std::string_view text);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }
  void reserve(std::size_t bytes) { text_.reserve(bytes); }

 private:
  std::string text_;
};

}  // namespace kavro::pdf
