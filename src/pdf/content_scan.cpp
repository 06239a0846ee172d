#include "pdf/content_scan.h"

#include <charconv>
#include <cmath>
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
// The tokens after a candidate EI that must read as content for it to end
// an inline image.
constexpr int kTokensAfterImage = 10;

// Whether a word may be an operator: letters (and '*') alone, or no letter
// at all; a control or 8-bit byte never.
bool operator_like(std::string_view word) {
  bool letter = false, other = false;
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*') {
      letter = true;
    } else if (byte < 32 || byte >= 128) {
      return false;
    } else {
      other = true;
    }
  }
  return !(letter && other);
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

// The image's data starts a character after ID and ends before the first EI
// word that the next tokens read on from as content; failing that, before
// the last EI word met; failing that, at the end of the content.
void ContentScanner::skip_image() {
  std::size_t end = std::string_view::npos;
  for (std::size_t from = at_ + 1;;) {
    std::size_t candidate = text_.find("EI", from);
    while (candidate != std::string_view::npos && candidate + 2 < text_.size() && !ends_word(text_[candidate + 2])) {
      candidate = text_.find("EI", candidate + 1);
    }
    if (candidate == std::string_view::npos) break;
    end = candidate;
    if (reads_on(candidate + 2)) break;
    from = at_;
  }
  if (end == std::string_view::npos) {
    damaged_ = true;
    at_ = text_.size();
  } else {
    at_ = end;
  }
}

// Whether the tokens from `from` read as content up to the end or for a
// while; `at_` is left after the last token read.
bool ContentScanner::reads_on(std::size_t from) {
  at_ = from;
  bool good = true;
  for (int i = 0; i < kTokensAfterImage && good; ++i) {
    const Token token = this->token();
    if (token == Token::end) break;
    good = token != Token::bad && (token != Token::word || operator_like(word_));
  }
  return good;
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
