#include "pdf/annot/content.h"

namespace kavro::pdf {

Content& Content::num(float value) {
  append_number(text_, value);
  text_ += ' ';
  return *this;
}

Content& Content::nums(std::initializer_list<float> values) {
  for (const float value : values) num(value);
  return *this;
}

Content& Content::fixed2(float value) {
  append_fixed(text_, value, 2);
  text_ += ' ';
  return *this;
}

Content& Content::raw(std::string_view text) {
  text_ += text;
  return *this;
}

}  // namespace kavro::pdf
