#include "pdf/content_scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "pdf/syntax_chars.h"

namespace kavro::pdf {
namespace {

using syntax::hex_value;

// qpdf also takes a vertical tab for white space.
bool is_space(char c) { return syntax::is_white(c) || c == '\v'; }
bool ends_word(char c) { return is_space(c) || syntax::is_delimiter(c); }

// Deeper than this, qpdf gives up on the object.
constexpr std::size_t kMaxNesting = 500;
// So many bad tokens in a row inside an object, and qpdf gives up on it.
constexpr int kMaxBadTokens = 5;

// The first name written in `text` (a name, or an array of them), without
// its slash; empty when there is none.
std::string_view first_name(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {};
  std::size_t end = slash + 1;
  while (end < text.size() && !ends_word(text[end])) ++end;
  return text.substr(slash + 1, end - slash - 1);
}

// Colour components of an inline image's colour space as written; 0 when it
// cannot be told without the resources.
int components(ContentObject::Kind kind, std::string_view text) {
  const std::string_view space = first_name(text);
  if (space == "G" || space == "DeviceGray") return 1;
  if (space == "RGB" || space == "DeviceRGB") return 3;
  if (space == "CMYK" || space == "DeviceCMYK") return 4;
  // An indexed space names its base after itself: one sample a pixel.
  if ((space == "I" || space == "Indexed") && kind == ContentObject::Kind::array) return 1;
  return 0;
}

bool is_operand_word(std::string_view word) {
  return word == "true" || word == "false" || word == "null" || syntax::is_number(word);
}

}  // namespace

ContentScanner::Token ContentScanner::token() {
  value_.clear();
  for (;;) {
    at_ = syntax::skip_space(text_, at_);
    if (at_ >= text_.size() || text_[at_] != '\v') break;
    ++at_;
  }
  token_start_ = at_;
  if (at_ >= text_.size()) return Token::end;
  const auto next_is = [&](char c) { return at_ < text_.size() && text_[at_] == c; };
  switch (text_[at_++]) {
    case '(':
      return literal();
    case '<':
      if (!next_is('<')) return hex();
      ++at_;
      return Token::dict_open;
    case '>':
      if (!next_is('>')) return Token::bad;
      ++at_;
      return Token::dict_close;
    case ')':
      return Token::bad;
    case '[':
      return Token::array_open;
    case ']':
      return Token::array_close;
    case '{':
    case '}':
      return Token::brace;
    case '/':
      return name();
    default:
      break;
  }
  const std::size_t start = at_ - 1;
  while (at_ < text_.size() && !ends_word(text_[at_])) ++at_;
  word_ = text_.substr(start, at_ - start);
  return Token::word;
}

// A '#' not followed by two hex digits stays as a NUL (the same name qpdf
// reads in resource dictionaries); an escaped NUL spoils the name.
ContentScanner::Token ContentScanner::name() {
  value_ = "/";
  bool spoilt = false;
  while (at_ < text_.size() && !ends_word(text_[at_])) {
    const char c = text_[at_++];
    if (c != '#') {
      value_ += c;
      continue;
    }
    const int high = at_ < text_.size() ? hex_value(text_[at_]) : -1;
    const int low = at_ + 1 < text_.size() ? hex_value(text_[at_ + 1]) : -1;
    value_ += high < 0 || low < 0 ? '\0' : static_cast<char>(high * 16 + low);
    if (high < 0) continue;
    if (low < 0) {
      value_ += text_[at_++];
      continue;
    }
    at_ += 2;
    if (value_.back() == '\0') spoilt = true;
  }
  return spoilt ? Token::bad : Token::name;
}

ContentScanner::Token ContentScanner::literal() {
  const std::size_t end = syntax::literal_end(text_, at_ - 1);
  if (end == std::string_view::npos) {
    at_ = text_.size();
    return Token::bad;
  }
  // The bytes between the parentheses: a backslash never comes last.
  const std::size_t last = end - 1;
  const auto skip_line_feed = [&](std::size_t& i) {
    if (i + 1 < last && text_[i + 1] == '\n') ++i;
  };
  for (std::size_t i = at_; i < last; ++i) {
    char c = text_[i];
    if (c == '\r') {
      value_ += '\n';
      skip_line_feed(i);
      continue;
    }
    if (c != '\\') {
      value_ += c;
      continue;
    }
    c = text_[++i];
    if (c >= '0' && c <= '7') {
      int code = c - '0';
      for (int digits = 1; digits < 3 && i + 1 < last && text_[i + 1] >= '0' && text_[i + 1] <= '7'; ++digits) {
        code = code * 8 + (text_[++i] - '0');
      }
      value_ += static_cast<char>(code & 0xFF);
      continue;
    }
    switch (c) {
      case 'n':
        value_ += '\n';
        break;
      case 'r':
        value_ += '\r';
        break;
      case 't':
        value_ += '\t';
        break;
      case 'b':
        value_ += '\b';
        break;
      case 'f':
        value_ += '\f';
        break;
      case '\r':
        skip_line_feed(i);
        break;
      case '\n':
        break;
      default:
        value_ += c;
    }
  }
  at_ = end;
  return Token::string;
}

// An odd last digit counts as followed by 0; a character neither hex nor
// white space ends the token, bad, with it.
ContentScanner::Token ContentScanner::hex() {
  int high = -1;
  while (at_ < text_.size()) {
    const char c = text_[at_++];
    const int digit = hex_value(c);
    if (digit >= 0 && high < 0) {
      high = digit;
    } else if (digit >= 0) {
      value_ += static_cast<char>(high * 16 + digit);
      high = -1;
    } else if (c == '>') {
      if (high >= 0) value_ += static_cast<char>(high * 16);
      return Token::string;
    } else if (!is_space(c)) {
      return Token::bad;
    }
  }
  return Token::bad;
}

bool ContentScanner::next(ContentObject& object) {
  if (image_next_) skip_image();
  image_next_ = false;
  const bool more = read(object);
  if (object.kind == ContentObject::Kind::op && object.text != "ID") {
    in_image_ = object.text == "BI";
    image_entries_.clear();
  } else if (in_image_ && object.kind != ContentObject::Kind::op) {
    note_image_entry(object);
  }
  return more;
}

bool ContentScanner::read(ContentObject& object) {
  object.kind = ContentObject::Kind::other;
  object.text.clear();
  const Token token = this->token();
  object.begin = token_start_;
  bool more = true;
  switch (token) {
    case Token::end:
      return false;
    case Token::name:
    case Token::string:
      object.kind = token == Token::name ? ContentObject::Kind::name : ContentObject::Kind::string;
      object.text = std::move(value_);
      break;
    case Token::word:
      if (syntax::is_number(word_)) {
        object.kind = ContentObject::Kind::number;
        object.text = word_;
      } else if (!is_operand_word(word_)) {
        object.kind = ContentObject::Kind::op;
        object.text = word_;
        image_next_ = word_ == "ID";
      }
      break;
    case Token::array_open:
    case Token::dict_open:
      more = nested(object, token == Token::array_open);
      break;
    default:
      // Stray tokens stand as null operands.
      damaged_ = true;
      break;
  }
  object.end = at_;
  return more;
}

// The rest of an array or a dictionary opened at the top level. Operators
// inside are items like any other. False when the content ends inside it.
bool ContentScanner::nested(ContentObject& object, bool array) {
  object.kind = array ? ContentObject::Kind::array : ContentObject::Kind::other;
  open_.assign(1, array);
  const auto give_up = [&] {
    damaged_ = true;
    object.kind = ContentObject::Kind::other;
    object.text.clear();
    return true;
  };
  int bad = 0, good = 0;
  for (;;) {
    const Token token = this->token();
    bool stray = false;
    switch (token) {
      case Token::end:
        damaged_ = true;
        return false;
      case Token::array_open:
      case Token::dict_open:
        if (open_.size() >= kMaxNesting) return give_up();
        open_.push_back(token == Token::array_open);
        break;
      case Token::array_close:
      case Token::dict_close:
        if (open_.back() != (token == Token::array_close)) {
          stray = true;
          break;
        }
        open_.pop_back();
        if (open_.empty()) return true;
        break;
      case Token::string:
        if (open_.size() == 1 && open_.front()) object.text += value_;
        break;
      case Token::bad:
      case Token::brace:
        stray = true;
        break;
      default:
        break;
    }
    if (stray) {
      damaged_ = true;
      ++bad;
      good = 0;
    } else if (++good > 3) {
      bad = 0;
    }
    if (bad > kMaxBadTokens) return give_up();
  }
}

void ContentScanner::note_image_entry(const ContentObject& object) {
  // A dictionary of absurd length is no image's: its sizes are not followed.
  constexpr std::size_t kMaxEntries = 64;
  if (image_entries_.size() < kMaxEntries) {
    image_entries_.emplace_back(object.kind, text_.substr(object.begin, object.end - object.begin));
  }
}

// Where the data of the inline image starting at `from` ends, as PDFium
// ends it: after its samples when it is not filtered and its size can be
// told, at the terminator of a hexadecimal or base-85 filter; npos when
// neither (a filter that only decoding can end, a colour space of the
// resources).
std::size_t ContentScanner::image_data_end(std::size_t from) const {
  std::int64_t width = -1, height = -1, bits = -1;
  int comps = 0;
  bool mask = false;
  std::string_view filter;
  for (std::size_t i = 0; i + 1 < image_entries_.size(); i += 2) {
    const auto& [key_kind, key_text] = image_entries_[i];
    const auto& [kind, value] = image_entries_[i + 1];
    if (key_kind != ContentObject::Kind::name) continue;
    const std::string_view key = key_text.substr(1);
    const auto integer = [&] {
      ContentObject number{kind, std::string(value)};
      const auto read = content_number(number);
      return read && *read >= 0 && *read <= 1e9 ? static_cast<std::int64_t>(*read) : -1;
    };
    if (key == "W" || key == "Width") {
      width = integer();
    } else if (key == "H" || key == "Height") {
      height = integer();
    } else if (key == "BPC" || key == "BitsPerComponent") {
      bits = integer();
    } else if (key == "CS" || key == "ColorSpace") {
      comps = components(kind, value);
    } else if (key == "IM" || key == "ImageMask") {
      mask = value == "true";
    } else if (key == "F" || key == "Filter") {
      filter = first_name(value);
      // A filter given as an array that names none leaves the data plain.
      if (filter.empty() && kind != ContentObject::Kind::array) return std::string_view::npos;
    }
  }
  if (filter == "AHx" || filter == "ASCIIHexDecode") {
    const std::size_t end = text_.find('>', from);
    return end == std::string_view::npos ? text_.size() : end + 1;
  }
  if (filter == "A85" || filter == "ASCII85Decode") {
    const std::size_t end = text_.find("~>", from);
    return end == std::string_view::npos ? text_.size() : end + 2;
  }
  if (!filter.empty()) return std::string_view::npos;
  if (mask) comps = 1, bits = 1;
  if (width <= 0 || height <= 0 || comps == 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
    return std::string_view::npos;
  }
  const std::int64_t row = (width * comps * bits + 7) / 8;
  const auto left = static_cast<std::int64_t>(text_.size() - from);
  return row > left / height ? text_.size() : from + static_cast<std::size_t>(row * height);
}

// The image's data starts after one white-space character past ID. Where
// its end can be told, PDFium passes over whatever follows up to the next EI
// word; where it cannot, the first EI word ends it: no reader draws an
// operator an earlier end would show.
void ContentScanner::skip_image() {
  std::size_t from = at_;
  if (from < text_.size() && syntax::is_white(text_[from])) ++from;
  const std::size_t end = image_data_end(from);
  image_entries_.clear();
  in_image_ = false;
  if (end != std::string_view::npos) {
    at_ = end;
    for (Token token = this->token(); token != Token::end; token = this->token()) {
      if (token == Token::word && word_ == "EI") {
        at_ = token_start_;
        return;
      }
    }
    damaged_ = true;
    return;
  }
  for (std::size_t candidate = text_.find("EI", from); candidate != std::string_view::npos;
       candidate = text_.find("EI", candidate + 1)) {
    if (candidate + 2 == text_.size() || ends_word(text_[candidate + 2])) {
      at_ = candidate;
      return;
    }
  }
  damaged_ = true;
  at_ = text_.size();
}

std::optional<double> content_number(const ContentObject& object) {
  if (object.kind != ContentObject::Kind::number) return std::nullopt;
  std::string_view text = object.text;
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return std::nullopt;
  }
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (error == std::errc::result_out_of_range) {
    // Beyond a double: the sign and the scale decide.
    const bool negative = text.starts_with('-');
    const bool large = text.find_first_of("123456789") < text.find('.');
    return large ? (negative ? -kLargest : kLargest) : 0.0;
  }
  if (std::fabs(value) > kLargest) return value < 0 ? -kLargest : kLargest;
  if (std::fabs(value) < std::numeric_limits<float>::min()) return 0.0;
  return value;
}

}  // namespace kavro::pdf
