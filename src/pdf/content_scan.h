// A content stream read object by object as qpdf's content parser reads it
// (the same tokens, the same recovery from damage), without building an
// object for every token: what the resources a content uses need of its
// operands. An inline image ends where PDFium ends it, so that every reader
// sees the operators PDFium draws.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  // image is skipped after its ID, which comes as an operator, up to its EI;
  // what PDFium passes over between the two goes with the data.
  bool next(ContentObject& object);

  // Whether the reading met what no sound content holds: a stray or
  // unterminated token, an object cut short or nested too deep, an inline
  // image without its end.
  bool damaged() const { return damaged_; }

 private:
  enum class Token { end, bad, name, string, word, array_open, array_close, dict_open, dict_close, brace };

  bool read(ContentObject& object);
  Token token();
  Token name();
  Token literal();
  Token hex();
  bool nested(ContentObject& object, bool array);
  void note_image_entry(const ContentObject& object);
  std::size_t image_data_end(std::size_t from) const;
  void skip_image();

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t token_start_ = 0;
  bool damaged_ = false;
  bool image_next_ = false;
  // Inside an inline image's dictionary, and its entries so far: each
  // object's kind and its bytes as written.
  bool in_image_ = false;
  std::vector<std::pair<ContentObject::Kind, std::string_view>> image_entries_;
  // The last token's value: a name or a string decoded, a word as it stands.
  std::string value_;
  std::string_view word_;
  // The arrays (true) and dictionaries open in the object being read.
  std::vector<bool> open_;
};

// A number operand as every reader of content takes it: its value (a
// leading '+' allowed); one beyond what a float holds is the largest float,
// its sign kept, and one too small for a float is 0. Nothing for another
// object, or a number that does not read whole.
std::optional<double> content_number(const ContentObject& object);

// The one bound on the work of a walk through a page's content and the
// forms it draws: so many objects read (operators and operands), so many
// bytes of content, a form's counted each time it is drawn. Spent as the
// walk goes; once spent, the walk stops and says its reading is incomplete.
class ContentBudget {
 public:
  static constexpr std::size_t kMaxObjects = 4'000'000;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  // False once the objects are spent.
  bool spend_object() { return ++objects_ <= kMaxObjects; }
  // False once the bytes are spent: `bytes` more would pass the bound.
  bool spend_bytes(std::size_t bytes) {
    if (bytes > kMaxBytes - std::min(bytes_, kMaxBytes)) return false;
    bytes_ += bytes;
    return true;
  }

 private:
  std::size_t objects_ = 0, bytes_ = 0;
};

}  // namespace kavro::pdf
