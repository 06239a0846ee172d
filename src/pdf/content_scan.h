// A content stream read object by object as qpdf's content parser reads it
// (the same tokens, the same recovery from damage, the same end of an inline
// image's data), without building an object for every token: what the
// resources a content uses need of its operands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::pdf {

// One object at the top level of a content stream.
struct ContentObject {
  enum class Kind { op, name, string, array, number, other };
  Kind kind = Kind::other;
  // An operator's word; a name with its slash and its escapes decoded; a
  // string's bytes; an array's strings (those directly in it) joined; a
  // number as it stands.
  std::string text;
  // Where it lies in the content: from its first byte to the one after its
  // last.
  std::size_t begin = 0, end = 0;
};

class ContentScanner {
 public:
  explicit ContentScanner(std::string_view content) : text_(content) {}

  // The next object into `object`; false at the end. The data of an inline
  // image is skipped after its ID, which comes as an operator.
  bool next(ContentObject& object);

  // Whether the reading met what no sound content holds: a stray or
  // unterminated token, an object cut short or nested too deep, an inline
  // image without its end.
  bool damaged() const { return damaged_; }

 private:
  enum class Token { end, bad, name, string, word, array_open, array_close, dict_open, dict_close, brace };

  Token token();
  Token name();
  Token literal();
  Token hex();
  bool nested(ContentObject& object, bool array);
  void skip_image();
  bool reads_on(std::size_t from);

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t token_start_ = 0;
  bool damaged_ = false;
  bool image_next_ = false;
  // The last token's value: a name or a string decoded, a word as it stands.
  std::string value_;
  std::string_view word_;
  // The arrays (true) and dictionaries open in the object being read.
  std::vector<bool> open_;
};

}  // namespace kavro::pdf
