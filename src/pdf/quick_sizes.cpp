#include "pdf/quick_sizes.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/io.h"

namespace kavro::pdf {
namespace {

// Bounds that keep a hostile file from costing more than PDFium would.
constexpr std::size_t kMaxXrefBytes = 64u << 20;
constexpr std::size_t kMaxStreamBytes = 64u << 20;
constexpr int kMaxXrefSections = 64;
constexpr int kMaxDepth = 1024;
constexpr std::uint32_t kMaxObjectNumber = 8'388'607;

// ---- Objects: only what the page tree needs. Anything else parses as an
// opaque value that makes the quick path give up when it matters.

struct Value;
using Dict = std::map<std::string, Value, std::less<>>;

struct Value {
  enum class Kind { null, boolean, integer, real, name, string, array, dict, ref, other } kind = Kind::null;
  std::int64_t number = 0;  // integer, or the object number of a ref
  std::string text;         // the real's token, or the name without its slash
  std::vector<Value> items;
  std::shared_ptr<Dict> dict;

  const Value* get(std::string_view key) const {
    if (kind != Kind::dict) return nullptr;
    const auto found = dict->find(key);
    return found == dict->end() ? nullptr : &found->second;
  }
};

bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
bool is_regular(char c) { return !is_white(c) && !is_delimiter(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads values from a span; `ok` falls at the first thing it does not know.
class Parser {
 public:
  explicit Parser(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}

  bool ok = true;
  std::size_t position() const { return at_; }

  void skip_space() {
    while (at_ < text_.size()) {
      if (is_white(text_[at_])) {
        ++at_;
      } else if (text_[at_] == '%') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
  }

  std::string_view word() {
    skip_space();
    const std::size_t start = at_;
    while (at_ < text_.size() && is_regular(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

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

  Value value(int depth = 0) {
    Value out;
    if (depth > 64) return fail();
    skip_space();
    if (at_ >= text_.size()) return fail();
    const char c = text_[at_];
    if (c == '/') {
      ++at_;
      const std::size_t start = at_;
      while (at_ < text_.size() && is_regular(text_[at_])) ++at_;
      out.kind = Value::Kind::name;
      out.text = std::string(text_.substr(start, at_ - start));
      if (out.text.find('#') != std::string::npos) out.kind = Value::Kind::other;  // escaped names left to PDFium
      return out;
    }
    if (c == '<' && at_ + 1 < text_.size() && text_[at_ + 1] == '<') {
      at_ += 2;
      out.kind = Value::Kind::dict;
      out.dict = std::make_shared<Dict>();
      for (;;) {
        skip_space();
        if (at_ + 1 < text_.size() && text_[at_] == '>' && text_[at_ + 1] == '>') {
          at_ += 2;
          return out;
        }
        Value key = value(depth + 1);
        if (!ok || key.kind != Value::Kind::name) return fail();
        Value item = value(depth + 1);
        if (!ok) return fail();
        // A repeated key is one PDFium resolves its own way.
        if (!out.dict->emplace(std::move(key.text), std::move(item)).second) return fail();
      }
    }
    if (c == '[') {
      ++at_;
      out.kind = Value::Kind::array;
      for (;;) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == ']') {
          ++at_;
          return out;
        }
        out.items.push_back(value(depth + 1));
        if (!ok) return fail();
      }
    }
    if (c == '(') return string_value();
    if (c == '<') {
      const std::size_t end = text_.find('>', at_);
      if (end == std::string_view::npos) return fail();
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
    return number(w);
  }

 private:
  Value fail() {
    ok = false;
    return {};
  }

  Value string_value() {
    int nesting = 0;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '\\') {
        ++at_;
      } else if (c == '(') {
        ++nesting;
      } else if (c == ')' && --nesting == 0) {
        ++at_;
        Value out;
        out.kind = Value::Kind::string;
        return out;
      }
    }
    return fail();
  }

  // An integer, a reference "n g R", or a real in the plain forms PDF writes.
  Value number(std::string_view w) {
    Value out;
    std::size_t digits_at = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    const std::string_view body = w.substr(digits_at);
    const std::size_t dot = body.find('.');
    const bool digits_only =
        !body.empty() && std::all_of(body.begin(), body.end(), [](char ch) { return is_digit(ch) || ch == '.'; });
    if (!digits_only || std::count(body.begin(), body.end(), '.') > 1 || body == ".") {
      out.kind = Value::Kind::other;
      return out;
    }
    if (dot != std::string_view::npos) {
      out.kind = Value::Kind::real;
      out.text = std::string(w);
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
};

// ---- The file.

struct Entry {
  enum class Type { unknown, free, plain, compressed } type = Type::unknown;
  std::uint64_t offset = 0;  // plain: where "n g obj" starts; compressed: the object stream's number
  std::uint32_t index = 0;   // compressed: the object's place in its stream
  std::uint32_t generation = 0;
};

bool inflate_all(std::string_view in, std::size_t limit, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(std::min(std::max<std::size_t>(in.size() * 4, 4096), limit));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));  // NOLINT(*-const-cast): zlib's C interface
  z.avail_in = static_cast<uInt>(in.size());
  int status = Z_OK;
  std::size_t done = 0;
  while (status == Z_OK) {
    if (done == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min(out.size() * 2, limit));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
    z.avail_out = static_cast<uInt>(out.size() - done);
    status = inflate(&z, Z_NO_FLUSH);
    done = out.size() - z.avail_out;
  }
  inflateEnd(&z);
  out.resize(done);
  return status == Z_STREAM_END;
}

class File {
 public:
  File(int fd, std::uint64_t length) : fd_(fd), length_(length) {}

  std::optional<std::string> read(std::uint64_t offset, std::size_t size) const {
    if (offset > length_) return std::nullopt;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - offset));
    std::string out(size, '\0');
    if (size > 0 && !base::read_exact_at(fd_, offset, out.data(), size)) return std::nullopt;
    return out;
  }

  // The cross-reference sections from the last one back along /Prev; the
  // newest trailer. False when anything is unusual.
  bool load_xref() {
    const std::uint64_t tail_size = std::min<std::uint64_t>(length_, 1024);
    const auto tail = read(length_ - tail_size, tail_size);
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
      if (too_many_) return false;
      next.reset();
      if (const Value* prev = dict->get("Prev")) {
        if (prev->kind != Value::Kind::integer || prev->number < 0) return false;
        next = static_cast<std::uint64_t>(prev->number);
      }
    }
    return true;
  }

  const Value& trailer() const { return trailer_; }

  // The dictionary object `number`; nothing when it is missing, is not a
  // dictionary, or does not sit where the cross-references say.
  std::optional<Value> object(std::int64_t number) {
    const Entry* found = entry(number);
    if (found == nullptr) return std::nullopt;
    const Entry& e = *found;
    if (e.type == Entry::Type::plain) {
      // Most objects fit the first read; a long one is read again whole.
      for (std::size_t size = 4096; size <= kMaxStreamBytes; size *= 16) {
        const auto text = read(e.offset, size);
        if (!text) return std::nullopt;
        Parser p(*text);
        if (p.unsigned_integer() != number || p.unsigned_integer() != e.generation || !p.keyword("obj")) {
          return std::nullopt;
        }
        Value v = p.value();
        if (p.ok) return v;
        if (text->size() < size) return std::nullopt;
      }
      return std::nullopt;
    }
    if (e.type != Entry::Type::compressed) return std::nullopt;
    const auto* stream = object_stream(static_cast<std::uint32_t>(e.offset));
    if (stream == nullptr || e.index >= stream->offsets.size() || stream->numbers[e.index] != number) {
      return std::nullopt;
    }
    Parser p(stream->data, stream->offsets[e.index]);
    Value v = p.value();
    if (!p.ok) return std::nullopt;
    return v;
  }

 private:
  struct ObjectStream {
    std::uint32_t number = 0;
    std::string data;
    std::vector<std::uint32_t> numbers;
    std::vector<std::size_t> offsets;
  };

  // A stream object's dictionary and decoded bytes (FlateDecode or none,
  // with a direct length).
  std::optional<std::pair<Value, std::string>> stream_at(std::uint64_t offset, std::int64_t number,
                                                         std::optional<std::uint32_t> generation, bool predictors) {
    const auto head = read(offset, 4096);
    if (!head) return std::nullopt;
    Parser p(*head);
    if (p.unsigned_integer() != number) return std::nullopt;
    const auto gen = p.unsigned_integer();
    if (!gen || (generation && *gen != *generation) || !p.keyword("obj")) return std::nullopt;
    Value dict = p.value();
    if (!p.ok || dict.kind != Value::Kind::dict || !p.keyword("stream")) return std::nullopt;
    std::size_t at = p.position();
    if (at < head->size() && (*head)[at] == '\r') ++at;
    if (at >= head->size() || (*head)[at] != '\n') return std::nullopt;
    ++at;
    const Value* length = dict.get("Length");
    if (length == nullptr || length->kind != Value::Kind::integer || length->number < 0 ||
        static_cast<std::uint64_t>(length->number) > kMaxStreamBytes) {
      return std::nullopt;
    }
    auto raw = read(offset + at, static_cast<std::size_t>(length->number));
    if (!raw || raw->size() != static_cast<std::size_t>(length->number)) return std::nullopt;
    const Value* filter = dict.get("Filter");
    if (dict.get("DecodeParms") != nullptr && !predictors) return std::nullopt;
    if (filter == nullptr) return std::pair{std::move(dict), std::move(*raw)};
    if (filter->kind != Value::Kind::name || filter->text != "FlateDecode") return std::nullopt;
    std::string decoded;
    if (!inflate_all(*raw, kMaxStreamBytes, decoded)) return std::nullopt;
    return std::pair{std::move(dict), std::move(decoded)};
  }

  void add(std::uint32_t number, const Entry& entry) {
    // No real file holds more objects than bytes; a declared number beyond
    // that only costs memory, and PDFium is left to judge it.
    if (number >= length_) {
      too_many_ = true;
      return;
    }
    if (number >= entries_.size()) {
      entries_.resize(std::min<std::size_t>(std::max<std::size_t>(number + 1, entries_.size() * 2), length_));
    }
    // The newest section is read first and wins.
    if (entries_[number].type == Entry::Type::unknown) entries_[number] = entry;
  }

  const Entry* entry(std::int64_t number) const {
    if (number < 0 || static_cast<std::uint64_t>(number) >= entries_.size()) return nullptr;
    return &entries_[static_cast<std::size_t>(number)];
  }

  std::optional<Value> section(std::uint64_t offset) {
    const auto head = read(offset, 32);
    if (!head) return std::nullopt;
    Parser probe(*head);
    if (probe.keyword("xref")) return table(offset);
    return xref_stream(offset);
  }

  enum class Parsed { done, more, bad };

  std::optional<Value> table(std::uint64_t offset) {
    // Read in growing pieces until the whole table and its trailer fit.
    for (std::size_t size = 64 * 1024; size <= kMaxXrefBytes; size *= 4) {
      const auto text = read(offset, size);
      if (!text) return std::nullopt;
      Value trailer;
      const Parsed parsed = parse_table(*text, trailer);
      if (parsed == Parsed::done) return trailer;
      if (parsed == Parsed::bad || text->size() < size) return std::nullopt;
    }
    return std::nullopt;
  }

  Parsed parse_table(std::string_view text, Value& trailer) {
    Parser p(text);
    p.keyword("xref");
    std::vector<std::pair<std::uint32_t, Entry>> found;
    while (!p.keyword("trailer")) {
      const auto first = p.unsigned_integer();
      const auto count = p.unsigned_integer();
      if (!first || !count) return Parsed::more;
      if (*first + *count > kMaxObjectNumber) return Parsed::bad;
      for (std::int64_t i = 0; i < *count; ++i) {
        const auto where = p.unsigned_integer();
        const auto gen = p.unsigned_integer();
        const std::string_view type = p.word();
        if (!where || !gen || (type != "n" && type != "f")) return Parsed::more;
        Entry e;
        e.type = type == "n" ? Entry::Type::plain : Entry::Type::free;
        e.offset = static_cast<std::uint64_t>(*where);
        e.generation = static_cast<std::uint32_t>(*gen);
        // A plain entry at offset 0 is a broken one PDFium repairs around.
        if (e.type == Entry::Type::plain && e.offset == 0) return Parsed::bad;
        found.emplace_back(static_cast<std::uint32_t>(*first + i), e);
      }
    }
    trailer = p.value();
    if (!p.ok) return Parsed::more;
    if (trailer.kind != Value::Kind::dict) return Parsed::bad;
    for (const auto& [number, e] : found) add(number, e);
    return Parsed::done;
  }

  std::optional<Value> xref_stream(std::uint64_t offset) {
    const auto head = read(offset, 32);
    if (!head) return std::nullopt;
    Parser p(*head);
    const auto number = p.unsigned_integer();
    if (!number) return std::nullopt;
    auto stream = stream_at(offset, *number, std::nullopt, true);
    if (!stream) return std::nullopt;
    const Value& dict = stream->first;
    const Value* type = dict.get("Type");
    const Value* widths = dict.get("W");
    const Value* size = dict.get("Size");
    if (type == nullptr || type->text != "XRef" || widths == nullptr || widths->kind != Value::Kind::array ||
        widths->items.size() != 3 || size == nullptr || size->kind != Value::Kind::integer) {
      return std::nullopt;
    }
    int w[3];
    for (int i = 0; i < 3; ++i) {
      const Value& item = widths->items[static_cast<std::size_t>(i)];
      if (item.kind != Value::Kind::integer || item.number < 0 || item.number > 8) return std::nullopt;
      w[i] = static_cast<int>(item.number);
    }
    const auto row = static_cast<std::size_t>(w[0]) + static_cast<std::size_t>(w[1]) + static_cast<std::size_t>(w[2]);
    if (row == 0) return std::nullopt;
    std::string data = std::move(stream->second);
    if (const Value* parms = dict.get("DecodeParms")) {
      if (!unpredict(*parms, row, data)) return std::nullopt;
    }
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
    std::int64_t highest = 0;
    for (const auto& [first, count] : ranges) highest = std::max(highest, first + count);
    if (highest > kMaxObjectNumber || static_cast<std::uint64_t>(highest) > length_) return std::nullopt;
    if (static_cast<std::size_t>(highest) > entries_.size()) entries_.resize(static_cast<std::size_t>(highest));
    std::size_t at = 0;
    const auto field = [&](int width, std::uint64_t fallback) {
      if (width == 0) return fallback;
      std::uint64_t v = 0;
      for (int i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(data[at++]);
      return v;
    };
    for (const auto& [first, count] : ranges) {
      if (first + count > kMaxObjectNumber) return std::nullopt;
      for (std::int64_t i = 0; i < count; ++i) {
        if (at + row > data.size()) return std::nullopt;
        const std::uint64_t kind = field(w[0], 1), a = field(w[1], 0), b = field(w[2], 0);
        Entry e;
        if (kind == 0) {
          e.type = Entry::Type::free;
        } else if (kind == 1) {
          if (a == 0) return std::nullopt;
          e.type = Entry::Type::plain, e.offset = a, e.generation = static_cast<std::uint32_t>(b);
        } else if (kind == 2) {
          e.type = Entry::Type::compressed, e.offset = a, e.index = static_cast<std::uint32_t>(b);
        } else {
          return std::nullopt;
        }
        add(static_cast<std::uint32_t>(first + i), e);
      }
    }
    return dict;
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
    std::string out(data.size() / stride * row, '\0');
    std::vector<unsigned char> previous(row, 0);
    for (std::size_t r = 0; r * stride < data.size(); ++r) {
      const auto* in = reinterpret_cast<const unsigned char*>(data.data() + r * stride);
      auto* cur = reinterpret_cast<unsigned char*>(out.data() + r * row);
      for (std::size_t i = 0; i < row; ++i) {
        const int left = i > 0 ? cur[i - 1] : 0, up = previous[i], corner = i > 0 ? previous[i - 1] : 0;
        int add = 0;
        switch (in[0]) {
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
    data = std::move(out);
    return true;
  }

  const ObjectStream* object_stream(std::uint32_t number) {
    for (const auto& kept : streams_) {
      if (kept->number == number) return kept.get();
    }
    const Entry* found = entry(number);
    if (found == nullptr || found->type != Entry::Type::plain) return nullptr;
    auto stream = stream_at(found->offset, number, found->generation, false);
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
    Parser p(std::string_view(out->data).substr(0, static_cast<std::size_t>(first->number)));
    for (std::int64_t i = 0; i < count->number; ++i) {
      const auto n = p.unsigned_integer();
      const auto at = p.unsigned_integer();
      if (!n || !at || static_cast<std::size_t>(first->number + *at) >= out->data.size()) return nullptr;
      out->numbers.push_back(static_cast<std::uint32_t>(*n));
      out->offsets.push_back(static_cast<std::size_t>(first->number + *at));
    }
    // Pages come in file order, so the last few streams are the ones asked again.
    if (streams_.size() == 4) streams_.erase(streams_.begin());
    streams_.push_back(std::move(out));
    return streams_.back().get();
  }

  int fd_;
  std::uint64_t length_;
  std::vector<Entry> entries_;
  bool too_many_ = false;
  Value trailer_;
  std::vector<std::unique_ptr<ObjectStream>> streams_;
};

// ---- Sizes as PDFium computes them, in floats.

struct Rect {
  float left = 0, bottom = 0, right = 0, top = 0;
  bool empty() const { return left >= right || bottom >= top; }
  void normalize() {
    if (left > right) std::swap(left, right);
    if (bottom > top) std::swap(bottom, top);
  }
};

std::optional<float> to_float(const Value& v) {
  if (v.kind == Value::Kind::integer) return static_cast<float>(v.number);
  if (v.kind == Value::Kind::real) {
    // Correctly rounded and free of the locale; a sign and a bare point are
    // the forms PDF writes that from_chars does not take.
    std::string_view t = v.text;
    const bool negative = t.front() == '-';
    if (t.front() == '-' || t.front() == '+') t.remove_prefix(1);
    std::string digits(t);
    if (digits.front() == '.') digits.insert(digits.begin(), '0');
    if (digits.back() == '.') digits.pop_back();
    float f = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), f);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -f : f;
  }
  return std::nullopt;
}

// A box attribute; an absent one is the empty rectangle.
std::optional<Rect> box_of(const Value* attr) {
  Rect r;
  if (attr == nullptr) return r;
  if (attr->kind != Value::Kind::array || attr->items.size() != 4) return std::nullopt;
  float n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto f = to_float(attr->items[i]);
    if (!f) return std::nullopt;
    n[i] = *f;
  }
  r = {n[0], n[1], n[2], n[3]};
  r.normalize();
  return r;
}

struct Inherited {
  const Value* media = nullptr;
  const Value* crop = nullptr;
  const Value* rotate = nullptr;
};

std::optional<std::array<float, 2>> size_of(const Inherited& attrs) {
  auto media = box_of(attrs.media), crop = box_of(attrs.crop);
  if (!media || !crop) return std::nullopt;
  if (media->empty()) *media = {0, 0, 612, 792};
  Rect box = *crop;
  if (box.empty()) {
    box = *media;
  } else {
    box.left = std::max(box.left, media->left);
    box.bottom = std::max(box.bottom, media->bottom);
    box.right = std::min(box.right, media->right);
    box.top = std::min(box.top, media->top);
    if (box.left > box.right || box.bottom > box.top) box = {};
  }
  float width = box.right - box.left, height = box.top - box.bottom;
  if (attrs.rotate != nullptr) {
    if (attrs.rotate->kind != Value::Kind::integer) return std::nullopt;
    int quarter = static_cast<int>((attrs.rotate->number / 90) % 4);
    if (quarter < 0) quarter += 4;
    if (quarter % 2 == 1) std::swap(width, height);
  }
  return std::array{width, height};
}

// Values the quick path takes as they stand: a reference there is resolved by
// PDFium, so it gives up instead.
bool direct(const Value* v) { return v == nullptr || v->kind != Value::Kind::ref; }

class Walker {
 public:
  explicit Walker(File& file) : file_(file) {}

  std::vector<std::array<float, 2>> sizes;

  // The leaves under node `number` (its dictionary `node`), in order; false
  // when anything disagrees.
  bool walk(std::int64_t number, const Value& node, Inherited attrs, int depth) {
    if (depth > kMaxDepth || !visited_.insert(number).second) return false;
    const Value* kids = node.get("Kids");
    const Value* count = node.get("Count");
    if (kids == nullptr || kids->kind != Value::Kind::array || count == nullptr ||
        count->kind != Value::Kind::integer) {
      return false;
    }
    if (!take(node, attrs)) return false;
    const std::size_t before = sizes.size();
    for (const Value& kid : kids->items) {
      if (kid.kind != Value::Kind::ref) return false;
      const auto dict = file_.object(kid.number);
      if (!dict || dict->kind != Value::Kind::dict || !parent_is(*dict, number)) return false;
      if (dict->get("Kids") != nullptr) {
        if (!walk(kid.number, *dict, attrs, depth + 1)) return false;
        continue;
      }
      if (!visited_.insert(kid.number).second) return false;
      Inherited own = attrs;
      if (!take(*dict, own)) return false;
      const auto size = size_of(own);
      if (!size) return false;
      sizes.push_back(*size);
    }
    return static_cast<std::int64_t>(sizes.size() - before) == count->number;
  }

 private:
  static bool parent_is(const Value& dict, std::int64_t number) {
    const Value* parent = dict.get("Parent");
    return parent != nullptr && parent->kind == Value::Kind::ref && parent->number == number;
  }

  // The node's own attributes replace the inherited ones. They must be
  // direct: the values themselves keep living in the caller's dictionaries,
  // so copies are taken for the page being read.
  bool take(const Value& dict, Inherited& attrs) {
    const Value* media = dict.get("MediaBox");
    const Value* crop = dict.get("CropBox");
    const Value* rotate = dict.get("Rotate");
    if (!direct(media) || !direct(crop) || !direct(rotate)) return false;
    if (media != nullptr) attrs.media = keep(*media);
    if (crop != nullptr) attrs.crop = keep(*crop);
    if (rotate != nullptr) attrs.rotate = keep(*rotate);
    return true;
  }

  const Value* keep(const Value& v) {
    kept_.push_back(std::make_unique<Value>(v));
    return kept_.back().get();
  }

  File& file_;
  std::set<std::int64_t> visited_;
  std::vector<std::unique_ptr<Value>> kept_;
};

}  // namespace

std::optional<std::vector<std::array<float, 2>>> quick_page_sizes(int fd, std::uint64_t length, int expected_pages) {
  if (expected_pages <= 0) return std::nullopt;
  File file(fd, length);
  if (!file.load_xref()) return std::nullopt;
  const Value& trailer = file.trailer();
  const Value* root = trailer.get("Root");
  if (trailer.get("Encrypt") != nullptr || root == nullptr || root->kind != Value::Kind::ref) return std::nullopt;
  const auto catalog = file.object(root->number);
  if (!catalog) return std::nullopt;
  const Value* pages = catalog->get("Pages");
  if (pages == nullptr || pages->kind != Value::Kind::ref) return std::nullopt;
  const auto tree = file.object(pages->number);
  if (!tree || tree->kind != Value::Kind::dict || tree->get("Parent") != nullptr) return std::nullopt;
  Walker walker(file);
  if (!walker.walk(pages->number, *tree, {}, 0)) return std::nullopt;
  if (walker.sizes.size() != static_cast<std::size_t>(expected_pages)) return std::nullopt;
  return std::move(walker.sizes);
}

}  // namespace kavro::pdf
