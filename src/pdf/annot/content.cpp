#include "pdf/annot/content.h"

#include <charconv>

namespace kavro::pdf {

std::string format_number(float value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

Content& Content::num(float value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  text_.append(buffer, written.ptr);
  text_ += ' ';
  return *this;
}

Content& Content::nums(std::initializer_list<float> values) {
  for (const float value : values) num(value);
  return *this;
}

Content& Content::fixed2(float value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  text_.append(buffer, written.ptr);
  text_ += ' ';
  return *this;
}

Content& Content::raw(std::string_view text) {
  text_ += text;
  return *this;
}

}  // namespace kavro::pdf
