#include "pdf/pages/script_names.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kavro::pdf {
namespace {

using Renames = std::map<std::string, std::string>;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes past ASCII are taken as letters: a name in another script, whatever
// its encoding, is never punctuation.
bool starts_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool continues_name(char c) { return starts_name(c) || is_digit(c); }

// What a "/" after this significant character starts: a regular expression
// (after an operator, an opening bracket or nothing) or a division.
bool regex_may_follow(char previous) {
  static constexpr std::string_view kOperators = "(,=:[!&|?{};+-*%<>~^";
  return previous == '\0' || kOperators.find(previous) != std::string_view::npos;
}

enum class Call : std::uint8_t { other, get_field, calculate };

struct Frame {
  Call call = Call::other;
  int argument = 0;
  bool in_list = false;  // opened inside a field list
};

// The new name of `name` as a field: itself renamed, or a name below a
// renamed top-level field. `whole` says that the literal ends the argument,
// so that a name without a dot is a whole field name and no prefix of one.
std::optional<std::string> renamed_name(std::string_view name, bool whole, const Renames& renamed) {
  if (whole) {
    if (const auto found = renamed.find(std::string(name)); found != renamed.end()) return found->second;
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto found = renamed.find(std::string(name.substr(0, dot)));
  if (found == renamed.end()) return std::nullopt;
  return found->second + std::string(name.substr(dot));
}

// A comma-separated field list: each item, spaces around it kept, is a whole
// name.
std::optional<std::string> renamed_list(std::string_view list, const Renames& renamed) {
  std::string out;
  bool changed = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    std::string_view item = list.substr(start, comma - start);
    std::size_t lead = 0;
    while (lead < item.size() && is_space(item[lead])) ++lead;
    std::size_t trail = item.size();
    while (trail > lead && is_space(item[trail - 1])) --trail;
    const auto name = renamed_name(item.substr(lead, trail - lead), true, renamed);
    if (name) {
      out.append(item.substr(0, lead));
      out += *name;
      out.append(item.substr(trail));
      changed = true;
    } else {
      out.append(item);
    }
    if (comma == list.size()) break;
    out += ',';
    start = comma + 1;
  }
  if (!changed) return std::nullopt;
  return out;
}

class ScriptScan {
 public:
  ScriptScan(std::string_view script, const Renames& renamed) : s_(script), renamed_(renamed) {}

  std::optional<std::string> run() {
    while (at_ < s_.size()) step();
    if (!changed_) return std::nullopt;
    out_.append(s_.substr(copied_));
    return std::move(out_);
  }

 private:
  // Past white space and comments from `from`.
  std::size_t skip_blank(std::size_t from) const {
    while (from < s_.size()) {
      if (is_space(s_[from])) {
        ++from;
      } else if (s_.substr(from, 2) == "//") {
        from = std::min(s_.find('\n', from), s_.size());
      } else if (s_.substr(from, 2) == "/*") {
        const std::size_t end = s_.find("*/", from + 2);
        from = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        break;
      }
    }
    return from;
  }

  void step() {
    const std::size_t blank_end = skip_blank(at_);
    if (blank_end != at_) {
      at_ = blank_end;
      return;
    }
    const char c = s_[at_];
    if (c == '/' && regex_may_follow(previous_)) {
      skip_regex();
    } else if (starts_name(c)) {
      const std::size_t start = at_;
      while (at_ < s_.size() && continues_name(s_[at_])) ++at_;
      last_name_ = s_.substr(start, at_ - start);
      previous_ = 'a';
      after_name_ = true;
    } else if (is_digit(c) || (c == '.' && at_ + 1 < s_.size() && is_digit(s_[at_ + 1]))) {
      while (at_ < s_.size() && (continues_name(s_[at_]) || s_[at_] == '.')) ++at_;
      previous_ = 'a';
      after_name_ = false;
    } else if (c == '"' || c == '\'' || c == '`') {
      literal(c);
    } else {
      punctuation(c);
    }
  }

  void punctuation(char c) {
    if (c == '(') {
      Call call = Call::other;
      if (after_name_ && last_name_ == "getField") call = Call::get_field;
      if (after_name_ && last_name_ == "AFSimple_Calculate") call = Call::calculate;
      frames_.push_back({call, 0, in_field_list()});
    } else if (c == '[' || c == '{') {
      frames_.push_back({Call::other, 0, in_field_list()});
    } else if ((c == ')' || c == ']' || c == '}') && !frames_.empty()) {
      frames_.pop_back();
    } else if (c == ',' && !frames_.empty()) {
      ++frames_.back().argument;
    }
    previous_ = c;
    after_name_ = false;
    ++at_;
  }

  void skip_regex() {
    std::size_t j = at_ + 1;
    bool in_class = false;
    while (j < s_.size() && s_[j] != '\n') {
      const char c = s_[j];
      if (c == '\\') {
        j += 2;
        continue;
      }
      if (c == '[') in_class = true;
      if (c == ']') in_class = false;
      if (c == '/' && !in_class) break;
      ++j;
    }
    at_ = std::min(j + 1, s_.size());
    while (at_ < s_.size() && continues_name(s_[at_])) ++at_;
    previous_ = 'a';
    after_name_ = false;
  }

  // Inside a field list of AFSimple_Calculate, at any depth of brackets
  // (each knows it from the moment it opens, so this costs no walk).
  bool in_field_list() const {
    if (frames_.empty()) return false;
    const Frame& frame = frames_.back();
    if (frame.call == Call::calculate) return frame.argument >= 1;
    if (frame.call == Call::get_field) return false;
    return frame.in_list;
  }

  void literal(char quote) {
    const std::size_t open = at_;
    std::size_t j = open + 1;
    bool escaped = false;
    while (j < s_.size() && s_[j] != quote) {
      if (s_[j] == '\\') {
        escaped = true;
        ++j;
      }
      ++j;
    }
    const char before = previous_;
    at_ = std::min(j + 1, s_.size());
    previous_ = '"';
    after_name_ = false;
    // An unfinished literal, a template and one with escapes name no field
    // we can be sure of.
    if (j >= s_.size() || quote == '`' || escaped || frames_.empty()) return;
    if (before != '(' && before != ',' && before != '[') return;
    const std::size_t next = skip_blank(at_);
    const bool whole = next < s_.size() && (s_[next] == ')' || s_[next] == ',' || s_[next] == ']');
    const std::string_view text = s_.substr(open + 1, j - open - 1);
    std::optional<std::string> name;
    const Frame& frame = frames_.back();
    if (frame.call == Call::get_field && frame.argument == 0 && before == '(') {
      name = renamed_name(text, whole, renamed_);
    } else if (in_field_list()) {
      name = text.find(',') == std::string_view::npos ? renamed_name(text, whole, renamed_)
                                                      : (whole ? renamed_list(text, renamed_) : std::nullopt);
    }
    if (!name) return;
    out_.append(s_.substr(copied_, open + 1 - copied_));
    out_ += *name;
    copied_ = j;
    changed_ = true;
  }

  std::string_view s_;
  const Renames& renamed_;
  std::size_t at_ = 0;
  std::size_t copied_ = 0;
  std::string out_;
  std::vector<Frame> frames_;
  std::string_view last_name_;
  char previous_ = '\0';
  bool after_name_ = false;
  bool changed_ = false;
};

}  // namespace

std::optional<std::string> rename_script_fields(std::string_view script, const Renames& renamed) {
  if (renamed.empty()) return std::nullopt;
  return ScriptScan(script, renamed).run();
}

}  // namespace kavro::pdf
