// Content-stream text of annotation appearances: numbers as 32-bit floats in
// their shortest fixed form (never an exponent, no trailing ".0"), each
// followed by one space, and operators copied as they stand.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pdf/annot/writer_rules.h"
#include "pdf/page_attrs.h"

namespace kavro::pdf {

// The shortest decimal that reads back to `value`; -0 stays "-0".
std::string format_number(float value);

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
