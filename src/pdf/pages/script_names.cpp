#include "pdf/pages/script_names.h"

#include <algorithm>
#include <array>
#include <climits>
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

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Words after which an expression starts, so that a "/" opens a regular
// expression rather than dividing.
bool expression_follows(std::string_view word) {
  return one_of(word, {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw", "case", "do",
                       "else", "yield", "await"});
}
// Statements whose parenthesised head is followed by a statement:
// `if (x) /re/.test(s)`.
bool heads_statement(std::string_view word) { return one_of(word, {"if", "while", "for", "with"}); }

// The calls that take a list of fields, and which of their arguments holds
// it.
struct ListCall {
  std::string_view name;
  int first;
  int last;
};
constexpr std::array kListCalls = {
    ListCall{"AFSimple_Calculate", 1, INT_MAX},
    ListCall{"resetForm", 0, 0},
    ListCall{"submitForm", 3, 3},
    ListCall{"exportAsFDF", 2, 2},
    ListCall{"exportAsXFDF", 2, 2},
};

enum class Call : std::uint8_t { other, get_field };

struct Frame {
  char opener = '(';
  Call call = Call::other;
  int argument = 0;
  int list_first = 0, list_last = -1;  // the arguments (or object entries) holding a field list
  bool in_list = false;                // opened inside a field list
  bool head = false;                   // the head of if, while, for or with
};

// Where a top-level declaration stands: after "function", after "var" (or
// let, const) or after a comma of its list, or further in that list.
enum class Declaring : std::uint8_t { none, function_name, variable_name, variable_list };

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

// One pass over a script: its edits made when `edits` is given, its names
// noted when `names` is.
class ScriptScan {
 public:
  ScriptScan(std::string_view script, const ScriptEdits* edits, ScriptNames* names)
      : s_(script), edits_(edits), names_(names) {}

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

  char next_significant(std::size_t from) const {
    const std::size_t next = skip_blank(from);
    return next < s_.size() ? s_[next] : '\0';
  }

  void step() {
    const std::size_t blank_end = skip_blank(at_);
    if (blank_end != at_) {
      at_ = blank_end;
      return;
    }
    const char c = s_[at_];
    if (c == '/' && regex_may_start_) {
      skip_regex();
    } else if (starts_name(c)) {
      name();
    } else if (is_digit(c) || (c == '.' && at_ + 1 < s_.size() && is_digit(s_[at_ + 1]))) {
      while (at_ < s_.size() && (continues_name(s_[at_]) || s_[at_] == '.')) ++at_;
      operand();
    } else if (c == '"' || c == '\'' || c == '`') {
      literal(c);
    } else {
      punctuation(c);
    }
  }

  // After an operand a "/" divides.
  void operand() {
    previous_ = 'a';
    after_name_ = false;
    regex_may_start_ = false;
  }

  void replace(std::size_t from, std::size_t to, std::string_view with) {
    out_.append(s_.substr(copied_, from - copied_));
    out_ += with;
    copied_ = to;
    changed_ = true;
  }

  void name() {
    const std::size_t start = at_;
    while (at_ < s_.size() && continues_name(s_[at_])) ++at_;
    const std::string_view word = s_.substr(start, at_ - start);
    const bool property = previous_ == '.';
    if (!property) {
      if (names_ != nullptr) note(word);
      if (edits_ != nullptr && !edits_->globals.empty() && !object_key()) {
        if (const auto found = edits_->globals.find(std::string(word)); found != edits_->globals.end()) {
          replace(start, at_, found->second);
        }
      }
    }
    last_name_ = word;
    previous_ = 'a';
    after_name_ = true;
    regex_may_start_ = !property && expression_follows(word);
  }

  // A name before ":" that opens an entry of an object literal.
  bool object_key() const {
    return (previous_ == '{' || previous_ == ',') && !frames_.empty() && frames_.back().opener == '{' &&
           next_significant(at_) == ':';
  }

  void note(std::string_view word) {
    names_->used.emplace(word);
    if (!frames_.empty()) return;
    if (declaring_ == Declaring::function_name || declaring_ == Declaring::variable_name) {
      names_->declared.emplace(word);
      declaring_ = declaring_ == Declaring::variable_name ? Declaring::variable_list : Declaring::none;
    } else if (word == "function") {
      declaring_ = Declaring::function_name;
    } else if (one_of(word, {"var", "let", "const"})) {
      declaring_ = Declaring::variable_name;
    }
  }

  void punctuation(char c) {
    static constexpr std::string_view kBeforeExpression = "(,=:[!&|?{};+-*%<>~^";
    bool regex_may_start = kBeforeExpression.find(c) != std::string_view::npos;
    if (c == '(') {
      open_call();
    } else if (c == '[' || c == '{') {
      frames_.push_back({c, Call::other, 0, 0, -1, in_field_list(), false});
    } else if ((c == ')' || c == ']' || c == '}') && !frames_.empty()) {
      regex_may_start = c == '}' || (c == ')' && frames_.back().head);
      frames_.pop_back();
    } else if (c == ',') {
      if (!frames_.empty()) {
        ++frames_.back().argument;
      } else if (declaring_ == Declaring::variable_list) {
        declaring_ = Declaring::variable_name;
      }
    } else if (c == ':') {
      // An object's field list: { cURL: ..., aFields: [...] }.
      if (after_name_ && last_name_ == "aFields" && !frames_.empty() && frames_.back().opener == '{') {
        frames_.back().list_first = frames_.back().list_last = frames_.back().argument;
      }
    } else if (c == ';' && frames_.empty()) {
      declaring_ = Declaring::none;
    } else if ((c == '+' || c == '-') && at_ + 1 < s_.size() && s_[at_ + 1] == c) {
      // An increment or decrement stands beside an operand: `i++ / 2`.
      ++at_;
      regex_may_start = false;
    }
    previous_ = c;
    after_name_ = false;
    regex_may_start_ = regex_may_start;
    ++at_;
  }

  void open_call() {
    Frame frame{'(', Call::other, 0, 0, -1, in_field_list(), false};
    if (after_name_) {
      if (last_name_ == "getField") frame.call = Call::get_field;
      for (const auto& call : kListCalls) {
        if (last_name_ == call.name) {
          frame.list_first = call.first;
          frame.list_last = call.last;
        }
      }
      frame.head = heads_statement(last_name_);
      if (last_name_ == "resetForm" && edits_ != nullptr && !edits_->own_fields.empty() &&
          next_significant(at_ + 1) == ')') {
        replace(at_ + 1, at_ + 1, edits_->own_fields);
      }
    }
    if (frames_.empty() && declaring_ == Declaring::function_name) declaring_ = Declaring::none;
    frames_.push_back(frame);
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
    operand();
  }

  // Inside a field list, at any depth of brackets (each knows it from the
  // moment it opens, so this costs no walk).
  bool in_field_list() const {
    if (frames_.empty()) return false;
    const Frame& frame = frames_.back();
    if (frame.call == Call::get_field) return false;
    if (frame.argument >= frame.list_first && frame.argument <= frame.list_last) return true;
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
    operand();
    previous_ = '"';
    if (edits_ == nullptr || edits_->fields.empty()) return;
    // An unfinished literal, a template and one with escapes name no field
    // we can be sure of.
    if (j >= s_.size() || quote == '`' || escaped || frames_.empty()) return;
    if (before != '(' && before != ',' && before != '[' && before != ':') return;
    const char next = next_significant(at_);
    const bool whole = next == ')' || next == ',' || next == ']' || next == '}';
    const std::string_view text = s_.substr(open + 1, j - open - 1);
    const Renames& renamed = edits_->fields;
    std::optional<std::string> name;
    const Frame& frame = frames_.back();
    if (frame.call == Call::get_field && frame.argument == 0 && before == '(') {
      name = renamed_name(text, whole, renamed);
    } else if (in_field_list()) {
      name = text.find(',') == std::string_view::npos ? renamed_name(text, whole, renamed)
                                                      : (whole ? renamed_list(text, renamed) : std::nullopt);
    }
    if (name) replace(open + 1, j, *name);
  }

  std::string_view s_;
  const ScriptEdits* edits_;
  ScriptNames* names_;
  std::size_t at_ = 0;
  std::size_t copied_ = 0;
  std::string out_;
  std::vector<Frame> frames_;
  std::string_view last_name_;
  char previous_ = '\0';
  bool after_name_ = false;
  bool regex_may_start_ = true;  // as at the start of a script
  bool changed_ = false;
  Declaring declaring_ = Declaring::none;
};

}  // namespace

std::optional<std::string> edit_script(std::string_view script, const ScriptEdits& edits) {
  if (edits.fields.empty() && edits.globals.empty() && edits.own_fields.empty()) return std::nullopt;
  return ScriptScan(script, &edits, nullptr).run();
}

std::optional<std::string> rename_script_fields(std::string_view script, const Renames& renamed) {
  return edit_script(script, ScriptEdits{renamed, {}, {}});
}

ScriptNames script_names(std::string_view script) {
  ScriptNames names;
  ScriptScan(script, nullptr, &names).run();
  return names;
}

}  // namespace kavro::pdf
