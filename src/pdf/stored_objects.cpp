#include "pdf/stored_objects.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "base/inflate.h"
#include "pdf/limits.h"
#include "pdf/syntax_chars.h"

namespace kavro::pdf {
namespace {

// Bounds that keep a hostile file from costing more than the model would.
constexpr int kMaxNesting = 64;
constexpr std::size_t kMaxStreamMembers = 1'000'000;
// Inflated object streams, in all: a few times the file, where real files
// hold about as much as the file itself at most. A file whose streams
// inflate to more is saved through the model, which judges its cost.
constexpr std::uint64_t kInflatedPerFileByte = 4;
constexpr std::uint64_t kInflatedBase = 16u << 20;

using syntax::is_digit;
using syntax::is_regular;
using syntax::is_white;

std::optional<std::uint64_t> unsigned_number(std::string_view w) {
  if (w.empty() || w.size() > 12 || !std::all_of(w.begin(), w.end(), is_digit)) return std::nullopt;
  std::uint64_t n = 0;
  std::from_chars(w.data(), w.data() + w.size(), n);
  return n;
}

// A number as PDF writes it: sign, digits, at most one point.
bool is_number(std::string_view w) {
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
  const auto points = std::count(w.begin(), w.end(), '.');
  const auto digits = std::count_if(w.begin(), w.end(), is_digit);
  return digits > 0 && points <= 1 && static_cast<std::size_t>(digits + points) == w.size();
}

// Walks values in `text` from `at`, noting references and texts relative to
// `base`; `ok` falls at the first thing it does not know.
class Tokens {
 public:
  Tokens(std::string_view text, std::size_t at, std::size_t base, std::vector<StoredObjects::Ref>* refs,
         std::vector<StoredObjects::Text>* texts)
      : text_(text), at_(at), base_(base), refs_(refs), texts_(texts) {}

  bool ok = true;
  bool remarks = false;  // a comment passed
  std::size_t at() const { return at_; }

  void skip_space() {
    const std::size_t from = at_;
    at_ = syntax::skip_space(text_, at_);
    // All but white space is comments there.
    if (text_.substr(from, at_ - from).find('%') != std::string_view::npos) remarks = true;
  }
  std::string_view word() {
    skip_space();
    return syntax::word(text_, at_);
  }

  void value(int depth = 0) {
    skip_space();
    if (depth > kMaxNesting || at_ >= text_.size()) return fail();
    const char c = text_[at_];
    if (c == '/') {
      const std::size_t start = ++at_;
      while (at_ < text_.size() && is_regular(text_[at_])) ++at_;
      note(start, at_ - start, StoredObjects::Text::Kind::name);
      return;
    }
    if (c == '<' && at_ + 1 < text_.size() && text_[at_ + 1] == '<') {
      at_ += 2;
      for (;;) {
        skip_space();
        if (at_ + 1 < text_.size() && text_[at_] == '>' && text_[at_ + 1] == '>') {
          at_ += 2;
          return;
        }
        if (at_ >= text_.size() || text_[at_] != '/') return fail();
        value(depth + 1);
        value(depth + 1);
        if (!ok) return;
      }
    }
    if (c == '[') {
      ++at_;
      for (;;) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == ']') {
          ++at_;
          return;
        }
        value(depth + 1);
        if (!ok) return;
      }
    }
    if (c == '(') return literal();
    if (c == '<') {
      const std::size_t start = ++at_;
      while (at_ < text_.size() && (syntax::hex_value(text_[at_]) >= 0 || is_white(text_[at_]))) ++at_;
      if (at_ >= text_.size() || text_[at_] != '>') return fail();
      note(start, at_ - start, StoredObjects::Text::Kind::hex);
      ++at_;
      return;
    }
    const std::string_view w = word();
    if (w == "true" || w == "false" || w == "null") return;
    if (!is_number(w)) return fail();
    const auto number = unsigned_number(w);
    if (!number) return;
    // "n g R"?
    const std::size_t saved = at_;
    const auto generation = unsigned_number(word());
    if (generation && word() == "R") {
      if (*number == 0 || *number > 0xFFFFFFFFu || *generation > 65535) return fail();
      if (refs_ != nullptr) {
        refs_->push_back({static_cast<std::uint32_t>(*number), static_cast<std::uint32_t>(*generation)});
      }
      return;
    }
    at_ = saved;
  }

 private:
  void fail() { ok = false; }

  void note(std::size_t start, std::size_t size, StoredObjects::Text::Kind kind) {
    if (texts_ == nullptr) return;
    texts_->push_back({static_cast<std::uint32_t>(start - base_), static_cast<std::uint32_t>(size), kind});
  }

  void literal() {
    const std::size_t end = syntax::literal_end(text_, at_);
    if (end == std::string_view::npos) return fail();
    note(at_ + 1, end - at_ - 2, StoredObjects::Text::Kind::literal);
    at_ = end;
  }

  std::string_view text_;
  std::size_t at_;
  std::size_t base_;
  std::vector<StoredObjects::Ref>* refs_;
  std::vector<StoredObjects::Text>* texts_;
};

}  // namespace

class StoredReader {
 public:
  StoredReader(std::string_view bytes, StoredObjects& out)
      : bytes_(bytes), out_(out), budget_(kInflatedBase + kInflatedPerFileByte * bytes.size()) {}

  bool read(QPDF& qpdf) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;  // number, object stream
    for (const auto& [og, e] : qpdf.getXRefTable()) {
      if (og.getObj() <= 0 || og.getGen() < 0) return false;
      const auto number = static_cast<std::uint32_t>(og.getObj());
      out_.largest_ = std::max(out_.largest_, number);
      if (e.getType() == 1) {
        if (e.getOffset() < 0 ||
            !plain(number, static_cast<std::uint32_t>(og.getGen()), static_cast<std::uint64_t>(e.getOffset()))) {
          return false;
        }
        placed.emplace_back(number, 0);
      } else if (e.getType() == 2) {
        if (og.getGen() != 0 || e.getObjStreamNumber() <= 0 || e.getObjStreamIndex() < 0) return false;
        const auto stream = static_cast<std::uint32_t>(e.getObjStreamNumber());
        compressed_[stream].emplace_back(static_cast<std::uint32_t>(e.getObjStreamIndex()), number);
        placed.emplace_back(number, stream);
      }
    }
    // Tables and the writer's numbering go by object number.
    if (out_.largest_ > kRenumberAbove) return false;
    stream_of_.assign(static_cast<std::size_t>(out_.largest_) + 1, 0);
    std::vector<bool> listed(stream_of_.size(), false);
    for (const auto& [number, stream] : placed) {
      // A number listed twice (two generations) is left to the model.
      if (listed[number]) return false;
      listed[number] = true;
      stream_of_[number] = stream;
    }
    if (!lengths()) return false;
    if (!reach(qpdf.getTrailer())) return false;
    std::sort(out_.in_file_.begin(), out_.in_file_.end(),
              [&](std::size_t a, std::size_t b) { return out_.objects_[a].start < out_.objects_[b].start; });
    // Objects that overlap would make a read of one hide a read of the other.
    for (std::size_t i = 1; i < out_.in_file_.size(); ++i) {
      if (out_.objects_[out_.in_file_[i - 1]].end > out_.objects_[out_.in_file_[i]].start) return false;
    }
    return std::all_of(out_.refs_.begin(), out_.refs_.end(),
                       [](const StoredObjects::Ref& ref) { return ref.number <= kRenumberAbove; });
  }

 private:
  struct PendingStream {
    std::size_t object = 0;      // in objects_
    std::size_t data = 0;        // where its data starts in the file
    std::size_t body_start = 0;  // just past "obj"
    std::string_view length;     // the text of its Length
  };

  // The value at `start` of `text`, with the references and strings it
  // holds counted to `object`; the tokens stand just past it (not ok when
  // there is no value there).
  Tokens object_value(StoredObjects::Object& object, std::string_view text, std::size_t start) {
    object.refs_at = static_cast<std::uint32_t>(out_.refs_.size());
    object.texts_at = static_cast<std::uint32_t>(out_.texts_.size());
    Tokens value(text, start, start, &out_.refs_, &out_.texts_);
    value.value();
    object.refs_count = static_cast<std::uint32_t>(out_.refs_.size() - object.refs_at);
    object.texts_count = static_cast<std::uint32_t>(out_.texts_.size() - object.texts_at);
    return value;
  }

  // "n g obj" at `offset`, its value, and for a stream where its data starts.
  bool plain(std::uint32_t number, std::uint32_t generation, std::uint64_t offset) {
    if (offset >= bytes_.size()) return false;
    const auto at = static_cast<std::size_t>(offset);
    Tokens head(bytes_, at, 0, nullptr, nullptr);
    if (unsigned_number(head.word()) != number || unsigned_number(head.word()) != generation || head.word() != "obj") {
      return false;
    }
    const std::size_t body_start = head.at();
    StoredObjects::Object object;
    object.number = number;
    object.generation = generation;
    object.start = offset;
    Tokens value = object_value(object, bytes_, body_start);
    if (!value.ok) return false;
    const std::size_t value_end = value.at();
    const std::string_view keyword = value.word();
    object.remarks = value.remarks;
    if (keyword == "stream") {
      std::size_t data = value.at();
      if (data < bytes_.size() && bytes_[data] == '\r') ++data;
      if (data >= bytes_.size() || bytes_[data] != '\n') return false;
      const auto entries = StoredObjects::entries(bytes_.substr(body_start, value_end - body_start));
      if (!entries) return false;
      const auto length = StoredObjects::entry(*entries, "Length");
      if (!length) return false;
      object.is_stream = true;
      pending_.push_back({out_.objects_.size(), data + 1, body_start, *length});
    } else if (keyword == "endobj") {
      object.body = bytes_.substr(body_start, value.at() - keyword.size() - body_start);
      object.end = value.at();
    } else {
      return false;
    }
    out_.in_file_.push_back(out_.objects_.size());
    out_.objects_.push_back(object);
    return true;
  }

  std::optional<std::uint64_t> integer_of(std::string_view text) {
    Tokens t(text, 0, 0, nullptr, nullptr);
    const std::string_view w = t.word();
    t.skip_space();
    if (t.at() == text.size()) return unsigned_number(w);
    const auto refs = StoredObjects::refs_in(text);
    if (!refs || refs->size() != 1) return std::nullopt;
    const auto* held = find((*refs)[0].number);
    if (held == nullptr || held->generation != (*refs)[0].generation || held->is_stream || held->stream != 0 ||
        held->body.empty()) {
      return std::nullopt;
    }
    Tokens inner(held->body, 0, 0, nullptr, nullptr);
    const auto n = unsigned_number(inner.word());
    inner.skip_space();
    return inner.at() == held->body.size() ? n : std::nullopt;
  }

  // Each stream's data ends where its Length says, at "endstream".
  bool lengths() {
    index();
    for (const PendingStream& s : pending_) {
      const auto length = integer_of(s.length);
      if (!length || *length > bytes_.size() - s.data) return false;
      Tokens tail(bytes_, s.data + static_cast<std::size_t>(*length), 0, nullptr, nullptr);
      if (tail.word() != "endstream" || tail.word() != "endobj") return false;
      StoredObjects::Object& object = out_.objects_[s.object];
      object.remarks = object.remarks || tail.remarks;
      object.end = tail.at();
      object.body = bytes_.substr(s.body_start, tail.at() - 6 - s.body_start);
      object.data = bytes_.substr(s.data, static_cast<std::size_t>(*length));
    }
    return true;
  }

  // Everything the trailer reaches, as the writer does, through the
  // references read so far. An object stream is inflated only once an
  // object in it is reached: a file may place objects nothing uses in
  // streams that inflate to gigabytes.
  bool reach(QPDFObjectHandle trailer) {
    std::vector<bool> seen(stream_of_.size(), false);
    std::vector<std::uint32_t> work;
    const auto take = [&](std::uint32_t number) {
      if (number < seen.size() && !seen[number]) {
        seen[number] = true;
        work.push_back(number);
      }
    };
    for (const char* key : {"/Root", "/Info"}) {
      QPDFObjectHandle value = trailer.getKey(key);
      if (value.isIndirect() && value.getObjGen().getObj() > 0)
        take(static_cast<std::uint32_t>(value.getObjGen().getObj()));
    }
    while (!work.empty()) {
      const std::uint32_t number = work.back();
      work.pop_back();
      const std::uint32_t stream = stream_of_[number];
      if (stream != 0 && find(number) == nullptr) {
        const auto wanted = compressed_.find(stream);
        if (wanted == compressed_.end() || !object_stream(stream, wanted->second)) return false;
        compressed_.erase(wanted);
      }
      if (const auto* object = find(number)) {
        for (const auto& ref : out_.refs(*object)) take(ref.number);
      }
    }
    return true;
  }

  // The objects of one object stream that the cross-references place there.
  bool object_stream(std::uint32_t number, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& wanted) {
    const auto* container = find(number);
    if (container == nullptr || !container->is_stream || container->generation != 0) return false;
    const auto entries = StoredObjects::stream_entries(*container);
    if (!entries || StoredObjects::entry(*entries, "Type") != "/ObjStm" || StoredObjects::entry(*entries, "Extends")) {
      return false;
    }
    const auto count = StoredObjects::entry(*entries, "N").and_then([&](std::string_view v) { return integer_of(v); });
    const auto first =
        StoredObjects::entry(*entries, "First").and_then([&](std::string_view v) { return integer_of(v); });
    if (!count || !first || *count > kMaxStreamMembers) return false;
    auto decoded = StoredObjects::decoded(*container, *entries, {.max_bytes = 1u << 30, .budget = &budget_});
    if (!decoded) return false;
    const std::string_view text = out_.decoded_.emplace_back(std::move(*decoded));
    if (*first > text.size()) return false;

    std::vector<std::pair<std::uint32_t, std::size_t>> header;  // number, offset from First
    Tokens pairs(text, 0, 0, nullptr, nullptr);
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto n = unsigned_number(pairs.word());
      const auto offset = unsigned_number(pairs.word());
      if (!n || !offset || *n == 0 || *n > 0xFFFFFFFFu || *offset > text.size() - *first) return false;
      header.emplace_back(static_cast<std::uint32_t>(*n), static_cast<std::size_t>(*offset));
    }
    if (pairs.at() > *first) return false;
    // Copied whole, the stream keeps what lies after its header and before
    // its first object.
    std::size_t lowest = text.size() - *first;
    for (const auto& entry : header) lowest = std::min(lowest, entry.second);
    const auto not_white = [](std::string_view part, bool digits) {
      return std::any_of(part.begin(), part.end(), [&](char c) { return !is_white(c) && !(digits && is_digit(c)); });
    };
    if (not_white(text.substr(0, *first), true) || not_white(text.substr(*first, lowest), false)) {
      out_.objects_[out_.by_number_[number] - 1].remarks = true;
    }

    std::vector<std::uint32_t> members(header.size(), 0);
    for (const auto& [index, member] : wanted) {
      if (index >= header.size() || header[index].first != member) return false;
      members[index] = member;
      const std::size_t start = static_cast<std::size_t>(*first) + header[index].second;
      const std::size_t limit = index + 1 < header.size() && header[index + 1].second >= header[index].second
                                    ? static_cast<std::size_t>(*first) + header[index + 1].second
                                    : text.size();
      StoredObjects::Object object;
      object.number = member;
      object.stream = number;
      object.index = index;
      Tokens value = object_value(object, text.substr(0, limit), start);
      if (!value.ok) return false;
      const std::size_t end = value.at();
      value.skip_space();
      if (value.at() != limit) return false;
      object.body = text.substr(start, end - start);
      object.remarks = value.remarks;
      out_.objects_.push_back(object);
      out_.by_number_[member] = static_cast<std::uint32_t>(out_.objects_.size());
    }
    out_.streams_.emplace_back(number, std::move(members));
    return true;
  }

  const StoredObjects::Object* find(std::uint32_t number) { return out_.find(number); }

  void index() {
    out_.by_number_.assign(static_cast<std::size_t>(out_.largest_) + 1, 0);
    for (std::size_t i = 0; i < out_.objects_.size(); ++i) {
      out_.by_number_[out_.objects_[i].number] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::string_view bytes_;
  StoredObjects& out_;
  base::InflateBudget budget_;
  std::vector<PendingStream> pending_;
  // Object streams not inflated yet: stream → (index, number) of the objects
  // the cross-references place there.
  std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> compressed_;
  std::vector<std::uint32_t> stream_of_;  // number → its object stream, 0 for none
};

std::optional<StoredObjects> StoredObjects::read(std::string_view bytes, QPDF& qpdf) {
  StoredObjects out;
  try {
    StoredReader reader(bytes, out);
    if (!reader.read(qpdf)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::sort(out.streams_.begin(), out.streams_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

const StoredObjects::Object* StoredObjects::find(std::uint32_t number) const {
  if (number >= by_number_.size() || by_number_[number] == 0) return nullptr;
  return &objects_[by_number_[number] - 1];
}

std::span<const StoredObjects::Ref> StoredObjects::refs(const Object& object) const {
  return std::span(refs_).subspan(object.refs_at, object.refs_count);
}

std::span<const StoredObjects::Text> StoredObjects::texts(const Object& object) const {
  return std::span(texts_).subspan(object.texts_at, object.texts_count);
}

std::span<const std::uint32_t> StoredObjects::members(std::uint32_t stream) const {
  const auto found = std::lower_bound(streams_.begin(), streams_.end(), stream,
                                      [](const auto& s, std::uint32_t n) { return s.first < n; });
  if (found == streams_.end() || found->first != stream) return {};
  return found->second;
}

void StoredObjects::mark_read(std::uint64_t offset, std::uint64_t size, std::vector<bool>& read) const {
  auto at =
      std::partition_point(in_file_.begin(), in_file_.end(), [&](std::size_t i) { return objects_[i].end <= offset; });
  for (; at != in_file_.end() && objects_[*at].start < offset + std::max<std::uint64_t>(size, 1); ++at) {
    const Object& object = objects_[*at];
    if (object.number < read.size()) read[object.number] = true;
    for (const std::uint32_t member : members(object.number)) {
      if (member != 0 && member < read.size()) read[member] = true;
    }
  }
}

std::optional<std::string_view> StoredObjects::entry(const Entries& entries, std::string_view key) {
  for (const auto& [k, v] : entries) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<StoredObjects::Entries> StoredObjects::stream_entries(const Object& stream) {
  if (!stream.is_stream) return std::nullopt;
  Tokens dict(stream.body, 0, 0, nullptr, nullptr);
  dict.value();
  return entries(stream.body.substr(0, dict.at()));
}

std::optional<std::string> StoredObjects::decoded(const Object& stream, const Entries& entries,
                                                  const base::InflateLimits& limits) {
  if (entry(entries, "DecodeParms")) return std::nullopt;
  const auto filter = entry(entries, "Filter");
  if (!filter) {
    if (stream.data.size() > limits.max_bytes) return std::nullopt;
    return std::string(stream.data);
  }
  if (*filter != "/FlateDecode") return std::nullopt;
  base::InflateLimits whole = limits;
  whole.whole_input = true;
  auto inflated = base::inflate_bounded(stream.data, whole);
  if (!inflated) return std::nullopt;
  return std::move(*inflated);
}

std::optional<StoredObjects::Entries> StoredObjects::entries(std::string_view body) {
  Tokens t(body, 0, 0, nullptr, nullptr);
  t.skip_space();
  if (body.substr(t.at(), 2) != "<<") return std::nullopt;
  Tokens inner(body, t.at() + 2, 0, nullptr, nullptr);
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (;;) {
    inner.skip_space();
    if (body.substr(inner.at(), 2) == ">>") {
      // Readers take the last of keys written twice, or written otherwise
      // (#), where a search of these would take the first.
      std::vector<std::string_view> keys;
      keys.reserve(out.size());
      for (const auto& entry : out) keys.push_back(entry.first);
      std::sort(keys.begin(), keys.end());
      if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;
      return out;
    }
    if (inner.at() >= body.size() || body[inner.at()] != '/') return std::nullopt;
    const std::size_t key_start = inner.at() + 1;
    inner.value(1);
    const std::string_view key = body.substr(key_start, inner.at() - key_start);
    if (key.find('#') != std::string_view::npos) return std::nullopt;
    inner.skip_space();
    const std::size_t value_start = inner.at();
    inner.value(1);
    if (!inner.ok) return std::nullopt;
    out.emplace_back(key, body.substr(value_start, inner.at() - value_start));
  }
}

std::optional<std::vector<StoredObjects::Ref>> StoredObjects::refs_in(std::string_view value) {
  std::vector<Ref> refs;
  Tokens t(value, 0, 0, &refs, nullptr);
  t.value();
  if (!t.ok) return std::nullopt;
  return refs;
}

std::optional<std::vector<StoredObjects::Text>> StoredObjects::texts_in(std::string_view value) {
  std::vector<Text> texts;
  Tokens t(value, 0, 0, nullptr, &texts);
  t.value();
  if (!t.ok) return std::nullopt;
  return texts;
}

std::string StoredObjects::string_bytes(std::string_view written, Text::Kind kind) {
  if (kind == Text::Kind::hex) {
    // White space skipped, a last odd digit followed by 0.
    return syntax::hex_bytes(written, true);
  }
  if (written.find_first_of("\\\r") == std::string_view::npos) return std::string(written);
  // Escapes and line ends, read by the model's own reading.
  return QPDFObjectHandle::parse("(" + std::string(written) + ")").getStringValue();
}

}  // namespace kavro::pdf
