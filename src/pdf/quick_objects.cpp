#include "pdf/quick_objects.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/inflate.h"
#include "base/io.h"
#include "pdf/limits.h"
#include "pdf/syntax_chars.h"

namespace kavro::pdf::quick {
namespace {

// Bounds that keep a hostile file from costing more than PDFium would.
constexpr std::size_t kMaxStreamBytes = 64u << 20;  // one stream, raw or decoded
constexpr std::size_t kMaxXrefBytes = 64u << 20;    // decoded cross-reference streams, in all
constexpr int kMaxXrefSections = 64;
constexpr std::uint32_t kMaxObjectNumber = 8'388'607;
constexpr std::uint64_t kMaxGeneration = 65'535;
// Longer arrays are PDFium's to read: no page tree node of a document the
// engine takes has more kids.
constexpr std::size_t kMaxArrayItems = kMaxPages;
// Bytes read from the file or parsed, in all: each byte of the file a few
// times over (objects are read in pieces that overlap), and room for small
// files whose pages are written out of order.
constexpr std::uint64_t kBytesPerFileByte = 4;
constexpr std::uint64_t kBytesBase = 64u << 20;
// Bytes inflated, in all: deflate gives at most about 1032 bytes for one, so
// this lets every stream of the file be inflated once.
constexpr std::uint64_t kInflatedPerFileByte = 1032;
constexpr std::uint64_t kInflatedBase = 64u << 20;
// Decoded object streams kept for the tree objects found after their stream
// was inflated (a node written after its pages): the last few, as the old
// ones are rarely asked again.
constexpr std::size_t kKeptStreams = 4;
constexpr std::size_t kKeptStreamBytes = 8u << 20;
// The least read at a time: a page dictionary or a piece of a table of
// cross-references, with those that follow it in the file.
constexpr std::size_t kReadBytes = 4096;

using syntax::is_digit;
using syntax::is_regular;
using syntax::is_white;

// Reads values from a span; `ok` falls at the first thing it does not know.
// Entries of the outermost dictionary whose keys the selection does not
// list, when it lists any, are read through and left out.
class Parser {
 public:
  explicit Parser(std::string_view text, std::size_t at = 0, Selection selection = {{}, kMaxArrayItems})
      : text_(text), at_(at), selection_(selection) {}

  bool ok = true;
  std::size_t position() const { return at_; }
  // Whether the failure came at the end of the span, so that a longer one
  // might parse.
  bool ran_out() const { return ran_out_; }

  void skip_space() { at_ = syntax::skip_space(text_, at_); }
  std::string_view word() { return syntax::word(text_, at_); }

  bool keyword(std::string_view expected) {
    const std::size_t saved = at_;
    if (word() == expected) return true;
    at_ = saved;
    return false;
  }

  // A plain non-negative integer word.
  std::optional<std::int64_t> unsigned_integer() {
    const std::size_t saved = at_;
    const std::string_view w = word();
    if (w.empty() || w.size() > 12 || !std::all_of(w.begin(), w.end(), is_digit)) {
      at_ = saved;
      return std::nullopt;
    }
    std::int64_t n = 0;
    std::from_chars(w.data(), w.data() + w.size(), n);
    return n;
  }

  // The value here; without `keep`, only checked, and nothing of it kept.
  Value value(int depth = 0, bool keep = true) {
    Value out;
    if (depth > 64) return fail();
    skip_space();
    if (at_ >= text_.size()) return fail();
    const char c = text_[at_];
    if (c == '/') {
      ++at_;
      const std::size_t start = at_;
      while (at_ < text_.size() && is_regular(text_[at_])) ++at_;
      const std::string_view name = text_.substr(start, at_ - start);
      // Escaped names are left to PDFium.
      out.kind = name.find('#') == std::string_view::npos ? Value::Kind::name : Value::Kind::other;
      if (keep) out.text = std::string(name);
      return out;
    }
    if (c == '<' && at_ + 1 < text_.size() && text_[at_ + 1] == '<') {
      at_ += 2;
      out.kind = Value::Kind::dict;
      if (keep) out.dict = std::make_shared<Dict>();
      for (;;) {
        skip_space();
        if (at_ + 1 < text_.size() && text_[at_] == '>' && text_[at_ + 1] == '>') {
          at_ += 2;
          return out;
        }
        Value key = value(depth + 1);
        if (!ok || key.kind != Value::Kind::name) return fail();
        const auto& keys = selection_.keys;
        const bool kept = keep && (depth > 0 || keys.empty() || std::ranges::find(keys, key.text) != keys.end());
        Value item = value(depth + 1, kept);
        if (!ok) return fail();
        // A repeated key is one PDFium resolves its own way.
        if (kept && !out.dict->emplace(std::move(key.text), std::move(item)).second) return fail();
      }
    }
    if (c == '[') {
      ++at_;
      out.kind = Value::Kind::array;
      for (std::size_t items = 0;; ++items) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == ']') {
          ++at_;
          return out;
        }
        if (items == (keep ? selection_.max_items : kMaxArrayItems)) return fail();
        Value item = value(depth + 1, keep);
        if (!ok) return fail();
        if (keep) out.items.push_back(std::move(item));
      }
    }
    if (c == '(') return string_value();
    if (c == '<') {
      const std::size_t end = text_.find('>', at_);
      if (end == std::string_view::npos) {
        at_ = text_.size();
        return fail();
      }
      at_ = end + 1;
      out.kind = Value::Kind::string;
      return out;
    }
    const std::string_view w = word();
    if (w.empty()) return fail();
    if (w == "true" || w == "false") {
      out.kind = Value::Kind::boolean;
      return out;
    }
    if (w == "null") return out;
    return number(w, keep);
  }

 private:
  Value fail() {
    if (ok) ran_out_ = at_ >= text_.size();
    ok = false;
    return {};
  }

  Value string_value() {
    const std::size_t end = syntax::literal_end(text_, at_);
    if (end == std::string_view::npos) {
      at_ = text_.size();
      return fail();
    }
    at_ = end;
    Value out;
    out.kind = Value::Kind::string;
    return out;
  }

  // An integer, a reference "n g R", or a real in the plain forms PDF writes.
  Value number(std::string_view w, bool keep) {
    Value out;
    std::size_t digits_at = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    const std::string_view body = w.substr(digits_at);
    if (!syntax::is_number(w)) {
      out.kind = Value::Kind::other;
      return out;
    }
    if (body.find('.') != std::string_view::npos) {
      out.kind = Value::Kind::real;
      if (keep) out.text = std::string(w);
      return out;
    }
    if (body.size() > 9) {
      out.kind = Value::Kind::other;  // beyond what an int holds exactly either way
      return out;
    }
    out.kind = Value::Kind::integer;
    std::from_chars(body.data(), body.data() + body.size(), out.number);
    if (w[0] == '-') out.number = -out.number;
    if (digits_at == 0) {
      // "n g R"?
      const std::size_t saved = at_;
      const auto generation = unsigned_integer();
      if (generation && keyword("R")) {
        out.kind = Value::Kind::ref;
        return out;
      }
      at_ = saved;
    }
    return out;
  }

  std::string_view text_;
  std::size_t at_;
  Selection selection_;
  bool ran_out_ = false;
};

// ---- The file: read through windows, within the budgets.

class Budget {
 public:
  explicit Budget(std::uint64_t bytes) : left_(bytes) {}
  bool spend(std::uint64_t bytes) {
    spent_ += bytes;
    if (bytes > left_) {
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  std::uint64_t spent() const { return spent_; }

 private:
  std::uint64_t left_;
  std::uint64_t spent_ = 0;
};

// The bytes of one region of the file, so that neighbouring objects (pages
// written one after the other, entries of one table) cost one read.
class Window {
 public:
  Window(int fd, std::uint64_t length, Budget& budget) : fd_(fd), length_(length), budget_(budget) {}

  // At least `size` bytes from `offset` (fewer only at the end of the file),
  // and whatever is loaded after them; valid until the next call.
  std::optional<std::string_view> view(std::uint64_t offset, std::size_t size) {
    if (offset > length_) return std::nullopt;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - offset));
    if (offset < at_ || offset + wanted > at_ + size_) {
      const auto load =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(wanted, kReadBytes), length_ - offset));
      if (!budget_.spend(load)) return std::nullopt;
      // The buffer is reused, uncleared, unless a large one would stay
      // behind small reads.
      if (load > capacity_ || capacity_ > std::max(load, kReadBytes) * 16) {
        capacity_ = std::max(load, kReadBytes);
        data_ = std::make_unique_for_overwrite<char[]>(capacity_);
      }
      at_ = offset;
      size_ = 0;
      if (!base::read_exact_at(fd_, offset, data_.get(), load)) return std::nullopt;
      size_ = load;
    }
    return std::string_view(data_.get(), size_).substr(static_cast<std::size_t>(offset - at_));
  }

 private:
  int fd_;
  std::uint64_t length_;
  Budget& budget_;
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0, size_ = 0;
  std::uint64_t at_ = 0;
};

struct Entry {
  enum class Type { free, plain, compressed } type = Type::free;
  std::uint64_t offset = 0;  // plain: where "n g obj" starts; compressed: the object stream's number
  std::uint32_t index = 0;   // compressed: the object's place in its stream
  std::uint32_t generation = 0;
};

// One cross-reference section: its subsections, found when the section is
// loaded, and its entries, read only when asked for.
struct Section {
  struct Range {
    std::uint32_t first = 0, count = 0;
    std::uint64_t at = 0;  // a table: where its entries start in the file; a stream: its first row
  };
  std::vector<Range> ranges;  // by first object number, disjoint
  bool table = true;
  std::string rows;                   // a stream's decoded rows
  std::size_t widths[3] = {0, 0, 0};  // of a stream's fields, in bytes
  std::size_t row_bytes() const { return widths[0] + widths[1] + widths[2]; }
};

// The bytes of one table entry: "oooooooooo ggggg n\r\n".
constexpr std::size_t kTableEntryBytes = 20;

}  // namespace

class File::Impl {
 public:
  Impl(int fd, std::uint64_t length, Selection selection, Streams streams)
      : length_(length),
        selection_(selection),
        streams_(streams),
        budget_(kBytesBase + kBytesPerFileByte * length),
        inflate_budget_(kInflatedBase + kInflatedPerFileByte * length),
        objects_(fd, length, budget_),
        tables_(fd, length, budget_) {}

  QuickSizesCost cost() const {
    return {budget_.spent(), kInflatedBase + kInflatedPerFileByte * length_ - inflate_budget_.left(), parsed_};
  }

  bool load_xref() {
    const std::uint64_t tail_size = std::min<std::uint64_t>(length_, 1024);
    const auto tail = objects_.view(length_ - tail_size, static_cast<std::size_t>(tail_size));
    if (!tail) return false;
    const std::size_t at = tail->rfind("startxref");
    if (at == std::string::npos) return false;
    Parser p(*tail, at + 9);
    const auto start = p.unsigned_integer();
    if (!start) return false;
    std::set<std::uint64_t> seen;
    std::optional<std::uint64_t> next = static_cast<std::uint64_t>(*start);
    for (int sections = 0; next; ++sections) {
      if (sections == kMaxXrefSections || !seen.insert(*next).second) return false;
      const auto dict = section(*next);
      if (!dict || dict->get("XRefStm") != nullptr) return false;  // hybrid files are PDFium's
      if (sections == 0) trailer_ = *dict;
      next.reset();
      if (const Value* prev = dict->get("Prev")) {
        if (prev->kind != Value::Kind::integer || prev->number < 0) return false;
        next = static_cast<std::uint64_t>(prev->number);
      }
    }
    return true;
  }

  const Value& trailer() const { return trailer_; }

  std::optional<Value> object(std::int64_t number) {
    if (number < 0 || number > kMaxObjectNumber) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(number);
    wanted_.erase(n);
    if (const auto ready = ready_.find(n); ready != ready_.end()) {
      Value v = std::move(ready->second);
      ready_.erase(ready);
      return v;
    }
    const auto e = entry(n);
    if (!e) return std::nullopt;
    if (e->type == Entry::Type::plain) {
      auto v = plain_object(e->offset, n, e->generation);
      if (v) want_kids_of(*v);
      return v;
    }
    if (e->type != Entry::Type::compressed) return std::nullopt;
    const auto stream_number = static_cast<std::uint32_t>(e->offset);
    const auto kept =
        std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k->number == stream_number; });
    if (kept != kept_.end()) {
      take_from(**kept, n);
    } else {
      auto stream = object_stream(stream_number);
      if (!stream) return std::nullopt;
      take_from(*stream, n);
      keep(std::move(stream));
    }
    const auto ready = ready_.find(n);
    if (ready == ready_.end()) return std::nullopt;
    Value v = std::move(ready->second);
    ready_.erase(ready);
    return v;
  }

  std::optional<std::string> stream_data(std::int64_t number) {
    if (number < 0 || number > kMaxObjectNumber) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(number);
    const auto e = entry(n);
    if (!e || e->type != Entry::Type::plain) return std::nullopt;
    auto stream = stream_at(objects_, e->offset, n, e->generation, false);
    if (!stream) return std::nullopt;
    return std::move(stream->second);
  }

 private:
  struct ObjectStream {
    std::uint32_t number = 0;
    std::string data;
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> places;  // number: index, offset
  };

  // The value at `offset`, after its "n g obj" when `header` is given, read
  // in growing pieces until it parses; with where it ends in the piece, and
  // the piece.
  struct Header {
    std::uint32_t number = 0;
    std::optional<std::uint32_t> generation;
  };
  struct Parsed {
    Value value;
    std::size_t end = 0;
    std::string_view text;
  };
  std::optional<Parsed> parse_at(Window& window, std::uint64_t offset, std::optional<Header> header,
                                 Selection selection = {{}, kMaxArrayItems}) {
    ++parsed_;
    for (std::size_t size = kReadBytes;;) {
      const auto text = window.view(offset, size);
      if (!text) return std::nullopt;
      Parser p(*text, 0, selection);
      if (header) {
        const auto n = p.unsigned_integer();
        const auto g = p.unsigned_integer();
        if (n != header->number || !g || (header->generation && *g != *header->generation) || !p.keyword("obj")) {
          return std::nullopt;
        }
      }
      Value v = p.value();
      if (!budget_.spend(p.position())) return std::nullopt;
      if (p.ok) return Parsed{std::move(v), p.position(), *text};
      // Fewer bytes than asked for come only at the end of the file.
      if (!p.ran_out() || text->size() < size || text->size() >= kMaxStreamBytes) return std::nullopt;
      size = text->size() * 8;
    }
  }

  std::optional<Value> plain_object(std::uint64_t offset, std::uint32_t number, std::uint32_t generation) {
    auto parsed = parse_at(objects_, offset, Header{number, generation}, selection_);
    if (!parsed) return std::nullopt;
    return std::move(parsed->value);
  }

  // A stream object's dictionary and decoded bytes (FlateDecode or none,
  // with a direct length).
  std::optional<std::pair<Value, std::string>> stream_at(Window& window, std::uint64_t offset, std::uint32_t number,
                                                         std::optional<std::uint32_t> generation, bool predictors) {
    auto head = parse_at(window, offset, Header{number, generation});
    if (!head || head->value.kind != Value::Kind::dict) return std::nullopt;
    Parser p(head->text, head->end);
    if (!p.keyword("stream")) return std::nullopt;
    std::size_t at = p.position();
    if (at < head->text.size() && head->text[at] == '\r') ++at;
    if (at >= head->text.size() || head->text[at] != '\n') return std::nullopt;
    ++at;
    Value dict = std::move(head->value);
    const Value* length = dict.get("Length");
    if (length == nullptr || length->kind != Value::Kind::integer || length->number < 0 ||
        static_cast<std::uint64_t>(length->number) > kMaxStreamBytes) {
      return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(length->number);
    const auto raw = window.view(offset + at, size);
    if (!raw || raw->size() < size) return std::nullopt;
    const Value* filter = dict.get("Filter");
    if (dict.get("DecodeParms") != nullptr && !predictors) return std::nullopt;
    if (filter == nullptr) return std::pair{std::move(dict), std::string(raw->substr(0, size))};
    if (filter->kind != Value::Kind::name || filter->text != "FlateDecode") return std::nullopt;
    auto decoded =
        base::inflate_bounded(raw->substr(0, size), {.max_bytes = kMaxStreamBytes, .budget = &inflate_budget_});
    if (!decoded) return std::nullopt;
    return std::pair{std::move(dict), std::move(*decoded)};
  }

  // The newest entry for `number`, searching the sections newest first;
  // nothing when no section has it or its entry is malformed.
  std::optional<Entry> entry(std::uint32_t number) {
    for (const Section& s : sections_) {
      const auto after = std::upper_bound(s.ranges.begin(), s.ranges.end(), number,
                                          [](std::uint32_t n, const Section::Range& r) { return n < r.first; });
      if (after == s.ranges.begin()) continue;
      const Section::Range& r = *(after - 1);
      if (number - r.first >= r.count) continue;
      return s.table ? table_entry(r.at + std::uint64_t{number - r.first} * kTableEntryBytes)
                     : stream_entry(s, r.at + (number - r.first));
    }
    return std::nullopt;
  }

  std::optional<Entry> table_entry(std::uint64_t at) {
    const auto text = tables_.view(at, kTableEntryBytes);
    if (!text || text->size() < kTableEntryBytes) return std::nullopt;
    const std::string_view t = text->substr(0, kTableEntryBytes);
    const auto digits = [&](std::size_t from, std::size_t count) {
      return std::all_of(t.begin() + static_cast<std::ptrdiff_t>(from),
                         t.begin() + static_cast<std::ptrdiff_t>(from + count), is_digit);
    };
    if (!digits(0, 10) || t[10] != ' ' || !digits(11, 5) || t[16] != ' ' || (t[17] != 'n' && t[17] != 'f') ||
        !is_white(t[18]) || !is_white(t[19])) {
      return std::nullopt;
    }
    Entry e;
    std::from_chars(t.data(), t.data() + 10, e.offset);
    std::uint64_t generation = 0;
    std::from_chars(t.data() + 11, t.data() + 16, generation);
    if (t[17] == 'f') return e;
    // A plain entry at offset 0 is a broken one PDFium repairs around.
    if (e.offset == 0 || generation > kMaxGeneration) return std::nullopt;
    e.type = Entry::Type::plain;
    e.generation = static_cast<std::uint32_t>(generation);
    return e;
  }

  static std::optional<Entry> stream_entry(const Section& s, std::uint64_t row) {
    const std::size_t width = s.row_bytes();
    auto at = static_cast<std::size_t>(row * width);
    const auto field = [&](std::size_t bytes, std::uint64_t fallback) {
      if (bytes == 0) return fallback;
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(s.rows[at++]);
      return v;
    };
    const std::uint64_t kind = field(s.widths[0], 1), a = field(s.widths[1], 0), b = field(s.widths[2], 0);
    Entry e;
    if (kind == 0) return e;
    if (kind == 1) {
      if (a == 0 || b > kMaxGeneration) return std::nullopt;
      e.type = Entry::Type::plain, e.offset = a, e.generation = static_cast<std::uint32_t>(b);
      return e;
    }
    if (kind == 2 && a <= kMaxObjectNumber && b <= kMaxObjectNumber) {
      e.type = Entry::Type::compressed, e.offset = a, e.index = static_cast<std::uint32_t>(b);
      return e;
    }
    return std::nullopt;
  }

  // Ranges must be disjoint, and numbered within what a file this size can
  // hold: no real file holds more objects than bytes, and PDFium is left to
  // judge one that claims to.
  bool add_section(Section section) {
    auto& ranges = section.ranges;
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::uint64_t end = std::uint64_t{ranges[i].first} + ranges[i].count;
      if (end > kMaxObjectNumber + 1ULL || end > length_) return false;
      if (i + 1 < ranges.size() && end > ranges[i + 1].first) return false;
    }
    sections_.push_back(std::move(section));
    return true;
  }

  std::optional<Value> section(std::uint64_t offset) {
    const auto head = tables_.view(offset, 32);
    if (!head) return std::nullopt;
    Parser probe(*head);
    if (probe.keyword("xref")) return table(offset + probe.position());
    return xref_stream(offset);
  }

  // A table's subsection headers, each followed by its fixed-size entries,
  // then its trailer. The entries themselves are read when asked for.
  std::optional<Value> table(std::uint64_t at) {
    Section s;
    for (;;) {
      const auto text = tables_.view(at, 64);
      if (!text) return std::nullopt;
      Parser p(*text);
      if (p.keyword("trailer")) {
        auto trailer = parse_at(tables_, at + p.position(), std::nullopt);
        if (!trailer || trailer->value.kind != Value::Kind::dict || !add_section(std::move(s))) return std::nullopt;
        return std::move(trailer->value);
      }
      const auto first = p.unsigned_integer();
      const auto count = p.unsigned_integer();
      if (!first || !count || *first + *count > kMaxObjectNumber + 1) return std::nullopt;
      // The header's line ends, and the entries begin.
      std::size_t i = p.position();
      while (i < text->size() && (*text)[i] == ' ') ++i;
      if (i < text->size() && (*text)[i] == '\r') ++i;
      if (i < text->size() && (*text)[i] == '\n') ++i;
      if (i == p.position() || !budget_.spend(i)) return std::nullopt;
      if (*count > 0) {
        s.ranges.push_back({static_cast<std::uint32_t>(*first), static_cast<std::uint32_t>(*count), at + i});
      }
      at += i + static_cast<std::uint64_t>(*count) * kTableEntryBytes;
      if (at > length_) return std::nullopt;
    }
  }

  std::optional<Value> xref_stream(std::uint64_t offset) {
    const auto head = tables_.view(offset, 32);
    if (!head) return std::nullopt;
    Parser p(*head);
    const auto number = p.unsigned_integer();
    if (!number || *number > kMaxObjectNumber) return std::nullopt;
    auto stream = stream_at(tables_, offset, static_cast<std::uint32_t>(*number), std::nullopt, true);
    if (!stream) return std::nullopt;
    Value& dict = stream->first;
    const Value* type = dict.get("Type");
    const Value* widths = dict.get("W");
    const Value* size = dict.get("Size");
    if (type == nullptr || type->text != "XRef" || widths == nullptr || widths->kind != Value::Kind::array ||
        widths->items.size() != 3 || size == nullptr || size->kind != Value::Kind::integer || size->number < 0) {
      return std::nullopt;
    }
    Section s;
    s.table = false;
    for (std::size_t i = 0; i < 3; ++i) {
      const Value& item = widths->items[i];
      if (item.kind != Value::Kind::integer || item.number < 0 || item.number > 8) return std::nullopt;
      s.widths[i] = static_cast<std::size_t>(item.number);
    }
    const std::size_t row = s.row_bytes();
    if (row == 0) return std::nullopt;
    s.rows = std::move(stream->second);
    if (const Value* parms = dict.get("DecodeParms")) {
      if (!unpredict(*parms, row, s.rows)) return std::nullopt;
    }
    xref_bytes_ += s.rows.size();
    if (xref_bytes_ > kMaxXrefBytes) return std::nullopt;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    if (const Value* index = dict.get("Index")) {
      if (index->kind != Value::Kind::array || index->items.size() % 2 != 0) return std::nullopt;
      for (std::size_t i = 0; i < index->items.size(); i += 2) {
        const Value &a = index->items[i], &b = index->items[i + 1];
        if (a.kind != Value::Kind::integer || b.kind != Value::Kind::integer || a.number < 0 || b.number < 0) {
          return std::nullopt;
        }
        ranges.emplace_back(a.number, b.number);
      }
    } else {
      ranges.emplace_back(0, size->number);
    }
    std::uint64_t rows = 0;
    for (const auto& [first, count] : ranges) {
      if (first + count > kMaxObjectNumber + 1) return std::nullopt;
      if (count > 0) {
        s.ranges.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), rows});
      }
      rows += static_cast<std::uint64_t>(count);
    }
    if (rows * row > s.rows.size()) return std::nullopt;
    Value out = std::move(dict);
    if (!add_section(std::move(s))) return std::nullopt;
    return out;
  }

  // PNG row predictors (10 to 15), the only ones cross-reference streams use.
  static bool unpredict(const Value& parms, std::size_t row, std::string& data) {
    if (parms.kind != Value::Kind::dict) return false;
    const Value* predictor = parms.get("Predictor");
    const Value* columns = parms.get("Columns");
    if (predictor == nullptr || predictor->kind != Value::Kind::integer) return predictor == nullptr;
    if (predictor->number == 1) return true;
    if (predictor->number < 10 || predictor->number > 15) return false;
    if (columns == nullptr || columns->kind != Value::Kind::integer || columns->number != static_cast<int>(row)) {
      return false;
    }
    for (const char* key : {"Colors", "BitsPerComponent"}) {
      const Value* v = parms.get(key);
      if (v != nullptr && (v->kind != Value::Kind::integer || v->number != 1 + (key[0] == 'B' ? 7 : 0))) return false;
    }
    const std::size_t stride = row + 1;
    if (data.size() % stride != 0) return false;
    // In place: each row moves back by its filter byte, never past the row before.
    std::vector<unsigned char> previous(row, 0);
    for (std::size_t r = 0; r * stride < data.size(); ++r) {
      const auto* in = reinterpret_cast<const unsigned char*>(data.data() + r * stride);
      auto* cur = reinterpret_cast<unsigned char*>(data.data() + r * row);
      const unsigned char filter = in[0];
      for (std::size_t i = 0; i < row; ++i) {
        const int left = i > 0 ? cur[i - 1] : 0, up = previous[i], corner = i > 0 ? previous[i - 1] : 0;
        int add = 0;
        switch (filter) {
          case 0:
            break;
          case 1:
            add = left;
            break;
          case 2:
            add = up;
            break;
          case 3:
            add = (left + up) / 2;
            break;
          case 4: {
            const int p = left + up - corner, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - corner);
            add = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
            break;
          }
          default:
            return false;
        }
        cur[i] = static_cast<unsigned char>(in[1 + i] + add);
      }
      std::copy(cur, cur + row, previous.begin());
    }
    data.resize(data.size() / stride * row);
    return true;
  }

  // The object stream `number`, decoded at most once unless streams are
  // read again: a stream let go of and asked for again gives nothing, so
  // that no order of requests makes the same stream inflate over and over.
  std::unique_ptr<ObjectStream> object_stream(std::uint32_t number) {
    if (!decoded_.insert(number).second && streams_ == Streams::once) return nullptr;
    const auto found = entry(number);
    if (!found || found->type != Entry::Type::plain) return nullptr;
    auto stream = stream_at(objects_, found->offset, number, found->generation, false);
    if (!stream) return nullptr;
    const Value* type = stream->first.get("Type");
    const Value* count = stream->first.get("N");
    const Value* first = stream->first.get("First");
    if (type == nullptr || type->text != "ObjStm" || count == nullptr || count->kind != Value::Kind::integer ||
        first == nullptr || first->kind != Value::Kind::integer || count->number < 0 || first->number < 0 ||
        static_cast<std::size_t>(first->number) > stream->second.size()) {
      return nullptr;
    }
    auto out = std::make_unique<ObjectStream>();
    out->number = number;
    out->data = std::move(stream->second);
    const auto start = static_cast<std::size_t>(first->number);
    Parser p(std::string_view(out->data).substr(0, start));
    for (std::int64_t i = 0; i < count->number; ++i) {
      const auto n = p.unsigned_integer();
      const auto at = p.unsigned_integer();
      if (!n || !at || *n > kMaxObjectNumber || static_cast<std::uint64_t>(*at) >= out->data.size() - start) {
        return nullptr;
      }
      // A number listed twice is one PDFium resolves its own way.
      const std::pair place{static_cast<std::uint32_t>(i), start + static_cast<std::size_t>(*at)};
      if (!out->places.emplace(static_cast<std::uint32_t>(*n), place).second) return nullptr;
    }
    if (!budget_.spend(p.position())) return nullptr;
    return out;
  }

  // Keeps a decoded stream for the objects asked next, within the bytes kept.
  void keep(std::unique_ptr<ObjectStream> stream) {
    if (stream->data.size() > kKeptStreamBytes) return;
    kept_bytes_ += stream->data.size();
    kept_.push_back(std::move(stream));
    while (kept_.size() > kKeptStreams || kept_bytes_ > kKeptStreamBytes) {
      kept_bytes_ -= kept_.front()->data.size();
      kept_.erase(kept_.begin());
    }
  }

  // Parses `number` and every object of the page tree known so far that
  // `stream` holds, and the tree objects these lead to in it, into ready_.
  void take_from(const ObjectStream& stream, std::uint32_t number) {
    std::vector<std::uint32_t> work{number};
    if (wanted_.size() < stream.places.size()) {
      for (const std::uint32_t n : wanted_) {
        if (stream.places.contains(n)) work.push_back(n);
      }
    } else {
      for (const auto& [n, place] : stream.places) {
        if (wanted_.contains(n)) work.push_back(n);
      }
    }
    while (!work.empty()) {
      const std::uint32_t n = work.back();
      work.pop_back();
      const auto place = stream.places.find(n);
      if (place == stream.places.end() || ready_.contains(n)) continue;
      // Only the copy the cross-references point to counts.
      const auto e = entry(n);
      if (!e || e->type != Entry::Type::compressed || e->offset != stream.number || e->index != place->second.first) {
        continue;
      }
      Parser p(stream.data, place->second.second, selection_);
      Value v = p.value();
      ++parsed_;
      if (!budget_.spend(p.position() - place->second.second) || !p.ok) continue;
      wanted_.erase(n);
      for (const std::uint32_t kid : kids_of(v)) {
        if (stream.places.contains(kid)) {
          work.push_back(kid);
        } else {
          wanted_.insert(kid);
        }
      }
      ready_.emplace(n, std::move(v));
    }
  }

  static std::vector<std::uint32_t> kids_of(const Value& v) {
    std::vector<std::uint32_t> out;
    const Value* kids = v.get("Kids");
    if (kids == nullptr || kids->kind != Value::Kind::array) return out;
    for (const Value& kid : kids->items) {
      if (kid.kind == Value::Kind::ref && kid.number >= 0 && kid.number <= kMaxObjectNumber) {
        out.push_back(static_cast<std::uint32_t>(kid.number));
      }
    }
    return out;
  }

  void want_kids_of(const Value& v) {
    for (const std::uint32_t kid : kids_of(v)) wanted_.insert(kid);
  }

  std::uint64_t length_;
  Selection selection_;
  Streams streams_;
  Budget budget_;
  base::InflateBudget inflate_budget_;
  Window objects_;
  Window tables_;
  std::vector<Section> sections_;  // newest first
  std::uint64_t xref_bytes_ = 0;
  Value trailer_;
  std::uint64_t parsed_ = 0;
  std::vector<std::unique_ptr<ObjectStream>> kept_;  // oldest first
  std::size_t kept_bytes_ = 0;
  std::unordered_set<std::uint32_t> decoded_;
  std::unordered_set<std::uint32_t> wanted_;
  std::unordered_map<std::uint32_t, Value> ready_;
};

File::File(int fd, std::uint64_t length, Selection selection, Streams streams)
    : impl_(std::make_unique<Impl>(fd, length, selection, streams)) {}
File::~File() = default;
bool File::load_xref() { return impl_->load_xref(); }
const Value& File::trailer() const { return impl_->trailer(); }
std::optional<Value> File::object(std::int64_t number) { return impl_->object(number); }
std::optional<std::string> File::stream_data(std::int64_t number) { return impl_->stream_data(number); }
QuickSizesCost File::cost() const { return impl_->cost(); }

}  // namespace kavro::pdf::quick
