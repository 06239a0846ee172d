/*
 * Builds a whole PDF in memory from what the trailer's /Root and /Info reach, then writes it to a
 * path. Reachability runs first: it decides for each object whether its stored text is copied or
 * the model's value written, and under which number references will name it. Bodies follow, each
 * recording its file offset or its place in an object stream. Text bound for new object streams
 * waits until the other objects are out, and the cross-reference stream comes last because it
 * needs every position.
 */
#include "pdf/copy_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_map>
#include <unordered_set>

#include "base/inflate.h"
#include "base/io.h"
#include "base/unique_fd.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"
#include "pdf/stored_objects.h"
#include "pdf/syntax_chars.h"

namespace kavro::pdf {
namespace {

// Objects the file held in object streams that are packed anew, per stream.
constexpr std::size_t kMembersPerStream = 100;
// Deepest nesting of direct arrays and dictionaries that walk and value follow within one object:
// depth 64 passes, 65 throws. Following a reference starts again from 0.
constexpr int kNesting = 64;

// The number fills the high half, so no two pairs share a key: number 1 with generation 2 gives
// 4294967298.
std::uint64_t key_of(std::uint32_t number, std::uint32_t generation) {
  return (std::uint64_t{number} << 32) | generation;
}

bool ends_white(std::string_view s) {
  return !s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t');
}

// Throws when deflate yields nothing, so callers need no error path; write_with turns the
// exception into a Status. Level -1 is zlib's default.
std::string deflated(std::string_view data, int level = -1) {
  auto out = base::deflate(data, level);
  if (!out) throw std::bad_alloc();
  return std::move(*out);
}

// A dictionary key as PDF writes it: as it is when every character is one a
// name may hold plainly, else escaped by the model.
std::string written_name(const std::string& name) {
  // The leading slash is left out of the test, and a bare "/" goes to the model. A space is not
  // plain, so "/A B" becomes "/A#20B".
  const bool plain = name.size() > 1 && std::all_of(name.begin() + 1, name.end(), [](char c) {
                       return c > ' ' && c < 127 && c != '#' && syntax::is_regular(c);
                     });
  return plain ? name : QPDFObjectHandle::newName(name).unparse();
}

// Fewest bytes that hold the value, at least one: 0 and 255 take 1, 70000 takes 3. The limit of 8
// also keeps the shift below 64 bits, where it would be undefined.
int bytes_for(std::uint64_t value) {
  int bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  return bytes;
}

// Good for one write(), which moves the output away. It keeps references to `main`, `stored` and
// `read`, and views into the stored bodies, so all of them must outlive the call.
class CopyWriter {
 public:
  // Without `stored`, every object is written from the model, numbered anew
  // in the order the trailer reaches them.
  CopyWriter(QPDF& main, const StoredObjects* stored, const std::vector<bool>& read, int level)
      : main_(main), stored_(stored), read_(read), level_(level) {}

  std::string write() {
    reach_all();
    // Foreign numbers start above largest_, which is final only once everything is reached; value
    // needs them as soon as the first modelled object is written.
    number_foreign();
    out_ = "%PDF-" + version() + "\n%\xBF\xF7\xA2\xFE\n";
    for (const StoredObjects::Object* object : stored_plain_) plain(object->number, object->generation, object->body);
    for (QPDFObjectHandle& object : model_) {
      const QPDFObjGen og = object.getObjGen();
      modelled(number_of(og), stored_ != nullptr ? static_cast<std::uint32_t>(og.getGen()) : 0, object);
    }
    for (std::size_t i = 0; i < foreign_.size(); ++i)
      modelled(first_foreign_ + static_cast<std::uint32_t>(i), 0, foreign_[i]);
    // Comes after every modelled call, since those fill loose_, the list packed here.
    object_streams();
    cross_references();
    return std::move(out_);
  }

 private:
  struct Entry {
    int type = 0;  // 1 in the file, 2 in an object stream
    std::uint64_t where = 0;
    std::uint32_t detail = 0;  // generation, or index in the stream
  };

  // ---- What the trailer reaches, and where each object comes from.

  void reach_all() {
    QPDFObjectHandle trailer = main_.getTrailer();
    for (const char* key : {"/Root", "/Info"}) {
      QPDFObjectHandle value = trailer.getKey(key);
      if (value.isIndirect()) reach(value);
    }
    // A work list rather than recursion, so long chains of references within the main document use
    // no call stack. Being a stack, it takes the object reached last first.
    while (!work_.empty()) {
      const QPDFObjGen og = work_.back();
      work_.pop_back();
      const auto number = static_cast<std::uint32_t>(og.getObj());
      const auto generation = static_cast<std::uint32_t>(og.getGen());
      const StoredObjects::Object* object = stored_ != nullptr ? stored_->find(number) : nullptr;
      // Stored text is used only when the generation matches and the model has not read the
      // object. A number beyond the end of read_ counts as unread.
      if (object != nullptr && object->generation == generation && !(number < read_.size() && read_[number])) {
        (object->stream == 0 ? stored_plain_ : stored_packed_).push_back(object);
        live_stored_.insert(number);
        // The text is copied with its references as they stand, which is why numbers are kept
        // whenever stored_ is set.
        for (const auto& ref : stored_->refs(*object)) reach_main(ref.number, ref.generation);
        continue;
      }
      QPDFObjectHandle held = main_.getObject(og);
      if (held.isNull()) continue;
      // Only an object that exists takes a new number, so numbering has no gaps; one found null
      // keeps the 0 given in reach_main, and value writes "null" for it.
      if (stored_ == nullptr) seen_[key_of(number, generation)] = ++largest_;
      model_.push_back(held);
      walk(held, 0);
    }
    // Numbers given out later must lie above those of the file, reached or not, so that no copied
    // reference comes to name a new object.
    if (stored_ != nullptr) largest_ = std::max(largest_, stored_->largest_number());
  }

  void reach_main(std::uint32_t number, std::uint32_t generation) {
    // A number named without an object stays free: the reference names
    // nothing, as it did. Numbered anew, an object gets its number once it
    // is found.
    if (stored_ != nullptr) largest_ = std::max(largest_, number);
    // The key goes in before the object is looked at, so cycles and repeated references queue it
    // once.
    if (number == 0 || !seen_.try_emplace(key_of(number, generation), stored_ != nullptr ? number : 0).second) return;
    work_.emplace_back(static_cast<int>(number), static_cast<int>(generation));
  }

  // Throws for an object that was not reached: value may only meet references that walk has
  // already followed.
  std::uint32_t number_of(QPDFObjGen og) const {
    return seen_.at(key_of(static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint32_t>(og.getGen())));
  }

  void reach(QPDFObjectHandle ref) {
    QPDF* owner = ref.getOwningQPDF();
    const QPDFObjGen og = ref.getObjGen();
    if (owner == &main_) {
      reach_main(static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint32_t>(og.getGen()));
      return;
    }
    // Two source documents may use the same object number, so the owner is part of the key. The
    // index taken here is the slot the push_back below fills.
    const auto [at, fresh] = foreign_index_.try_emplace(
        {owner, key_of(static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint32_t>(og.getGen()))},
        foreign_.size());
    if (!fresh) return;
    QPDFObjectHandle held = owner->getObject(og);
    // Pushed before the walk, which may push further foreign objects and would otherwise shift the
    // index just recorded.
    foreign_.push_back(held);
    walk(held, 0);
  }

  void walk(QPDFObjectHandle value, int depth) {
    if (depth > kNesting) throw std::runtime_error("objets trop imbriqués");
    // A stream's data holds no references to follow, only its dictionary does.
    if (value.isStream()) value = value.getDict();
    const auto item = [&](QPDFObjectHandle held) {
      if (held.isIndirect()) {
        reach(held);
      } else {
        walk(held, depth + 1);
      }
    };
    if (value.isArray()) {
      for (QPDFObjectHandle held : value.getArrayAsVector()) item(held);
    } else if (value.isDictionary()) {
      // The entries as held: asking for the keys reads every object they
      // refer to.
      for (auto& [name, held] : value.getDictAsMap()) item(held);
    }
  }

  void number_foreign() {
    first_foreign_ = largest_ + 1;
    next_number_ = first_foreign_ + static_cast<std::uint32_t>(foreign_.size());
  }

  std::string version() {
    const std::string held = main_.getPDFVersion();
    // Object streams and cross-reference streams need PDF 1.5. Comparing text works for the
    // three-character form: "1.4" becomes "1.5", while "1.7" and "2.0" stay.
    return held.size() == 3 && held[1] == '.' && held >= "1.5" ? held : "1.5";
  }

  // ---- Objects out.

  void place(std::uint32_t number, Entry entry) {
    // Numbers skipped over get a default entry of type 0, which the table lists as free.
    if (entries_.size() <= number) entries_.resize(static_cast<std::size_t>(number) + 1);
    entries_[number] = entry;
  }

  void head(std::uint32_t number, std::uint32_t generation) {
    // The offset is taken before the header is added, so out_ must be the real output here, not
    // the scratch text modelled swaps in.
    place(number, {1, out_.size(), generation});
    out_ += std::to_string(number) + " " + std::to_string(generation) + " obj";
  }

  void plain(std::uint32_t number, std::uint32_t generation, std::string_view body) {
    head(number, generation);
    // Keeps "obj" apart from the body: a stored body of 5 would otherwise read "obj5".
    if (body.empty() || !(body.front() == ' ' || body.front() == '\n' || body.front() == '\r')) out_ += '\n';
    out_ += body;
    out_ += ends_white(body) ? "endobj\n" : "\nendobj\n";
  }

  void modelled(std::uint32_t number, std::uint32_t generation, QPDFObjectHandle object) {
    // PDF allows neither streams nor objects of a nonzero generation inside an object stream;
    // those are written on their own below.
    if (generation == 0 && !object.isStream()) {
      // Packed into an object stream with the others, as the file had it.
      std::string elsewhere;
      // value appends to out_, so an empty string stands in for it while the text is made; the
      // second swap puts the output back.
      std::swap(out_, elsewhere);
      value(object, 0, false);
      std::swap(out_, elsewhere);
      loose_.emplace_back(number, texts_.emplace_back(std::move(elsewhere)));
      return;
    }
    head(number, generation);
    out_ += '\n';
    if (object.isStream()) {
      // Raw data is still encoded, so the /Filter and /DecodeParms entries copied below keep
      // describing it. /Length is written from the actual size instead of the held entry.
      const auto data = object.getRawStreamData();
      out_ += "<<";
      for (auto& [name, item] : object.getDict().getDictAsMap()) {
        if (name == "/Length") continue;
        entry(name, item, 1);
      }
      out_ += "/Length " + std::to_string(data->getSize()) + ">>\nstream\n";
      out_.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      out_ += "\nendstream";
    } else {
      value(object, 0, false);
    }
    out_ += "\nendobj\n";
  }

  void entry(const std::string& name, QPDFObjectHandle item, int depth) {
    // A key whose value is null is absent.
    if (!item.isIndirect() && item.isNull()) return;
    out_ += written_name(name);
    out_ += ' ';
    value(item, depth);
  }

  // An indirect object is written as a reference to it, unless `as_ref` is
  // false (the object itself).
  void value(QPDFObjectHandle item, int depth, bool as_ref = true) {
    if (depth > kNesting) throw std::runtime_error("objets trop imbriqués");
    if (item.isIndirect() && as_ref) {
      QPDF* owner = item.getOwningQPDF();
      const QPDFObjGen og = item.getObjGen();
      const std::uint32_t number = owner == &main_ ? number_of(og) : 0;
      if (owner == &main_ && number == 0) {
        out_ += "null";  // no such object, and no number for it
      } else if (owner == &main_) {
        // Numbered anew, objects have generation 0; with stored_ set, the reference keeps the
        // generation its object is written with.
        out_ += std::to_string(number) + " " + std::to_string(stored_ != nullptr ? og.getGen() : 0) + " R";
      } else {
        const auto at = foreign_index_.at(
            {owner, key_of(static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint32_t>(og.getGen()))});
        out_ += std::to_string(first_foreign_ + at) + " 0 R";
      }
    } else if (item.isArray()) {
      out_ += '[';
      for (QPDFObjectHandle element : item.getArrayAsVector()) {
        value(element, depth + 1);
        out_ += ' ';
      }
      out_ += ']';
    } else if (item.isDictionary()) {
      out_ += "<<";
      for (auto& [name, element] : item.getDictAsMap()) {
        entry(name, element, depth + 1);
        out_ += ' ';
      }
      out_ += ">>";
    } else {
      // The resolved form matters for an indirect number or string written as itself: plain
      // unparsing would give a reference to it.
      out_ += item.unparseResolved();
    }
  }

  // The file's object streams go out whole when every object in them is
  // written as it lies there; the objects of the others are packed anew.
  void object_streams() {
    std::map<std::uint32_t, std::vector<const StoredObjects::Object*>> by_stream;
    for (const StoredObjects::Object* object : stored_packed_) by_stream[object->stream].push_back(object);
    for (auto& [stream, held] : by_stream) {
      const auto members = stored_->members(stream);
      const StoredObjects::Object* container = stored_->find(stream);
      // The old container is reused only if it lies directly in the file, its number is not
      // otherwise written, and each member it lists is still live as stored. One changed or
      // unreached member sends the rest to loose_.
      const bool whole = container != nullptr && container->stream == 0 && held.size() == members.size() &&
                         !live_stored_.contains(stream) && !seen_.contains(key_of(stream, container->generation)) &&
                         std::all_of(members.begin(), members.end(),
                                     [&](std::uint32_t m) { return m != 0 && live_stored_.contains(m); });
      if (!whole) {
        for (const StoredObjects::Object* object : held) loose_.emplace_back(object->number, object->body);
        continue;
      }
      plain(stream, 0, container->body);
      for (const StoredObjects::Object* object : held) place(object->number, {2, stream, object->index});
    }
    // 250 loose objects make three streams, of 100, 100 and 50.
    for (std::size_t first = 0; first < loose_.size(); first += kMembersPerStream) {
      const std::size_t last = std::min(loose_.size(), first + kMembersPerStream);
      const std::uint32_t number = next_number_++;
      std::string header, bodies;
      for (std::size_t i = first; i < last; ++i) {
        // Offsets count from the first body, where /First points. Objects 7 "<<>>" and 9 "[1 ]"
        // give the header "7 0 9 5 " and a newline, so /First is 9.
        header += std::to_string(loose_[i].first) + " " + std::to_string(bodies.size()) + " ";
        bodies += loose_[i].second;
        bodies += '\n';
        place(loose_[i].first, {2, number, static_cast<std::uint32_t>(i - first)});
      }
      header += '\n';
      const std::string data = deflated(header + bodies, level_);
      head(number, 0);
      out_ += "\n<</Type/ObjStm/N " + std::to_string(last - first) + "/First " + std::to_string(header.size()) +
              "/Filter/FlateDecode/Length " + std::to_string(data.size()) + ">>\nstream\n";
      out_ += data;
      out_ += "\nendstream\nendobj\n";
    }
  }

  void cross_references() {
    const std::uint32_t number = std::max<std::uint32_t>(next_number_, static_cast<std::uint32_t>(entries_.size()));
    const std::uint64_t start = out_.size();
    // The table lists itself, and its offset is the largest in the file, so it must be placed
    // before the widths are measured.
    place(number, {1, start, 0});
    std::uint64_t widest = 0;
    std::uint32_t detail = 0;
    for (std::size_t n = 1; n < entries_.size(); ++n) {
      widest = std::max(widest, entries_[n].where), detail = std::max(detail, entries_[n].detail);
    }
    const int w1 = bytes_for(widest), w2 = bytes_for(detail);
    // Object 0 heads the free list with the highest generation the width
    // holds.
    const std::uint32_t head_generation = w2 >= 2 ? 65535 : 255;
    // Each row as its difference from the one above (the PNG "Up"
    // predictor): neighbouring entries differ in a byte or two, and the
    // table packs to a fraction of its plain size.
    const auto width = static_cast<std::size_t>(1 + w1 + w2);
    std::string rows, row, above(width, '\0');
    rows.reserve(entries_.size() * (width + 1));
    for (std::size_t n = 0; n < entries_.size(); ++n) {
      const Entry e = n == 0 ? Entry{0, 0, head_generation} : entries_[n];
      row.clear();
      row += static_cast<char>(e.type);
      // High byte first, as cross-reference streams require.
      for (int b = w1 - 1; b >= 0; --b) row += static_cast<char>((e.where >> (8 * b)) & 0xFF);
      for (int b = w2 - 1; b >= 0; --b) row += static_cast<char>((e.detail >> (8 * b)) & 0xFF);
      // Each row starts with its PNG filter type, 2 for "Up"; this byte is not counted in
      // /Columns.
      rows += '\x02';
      for (std::size_t i = 0; i < width; ++i) {
        // The difference wraps modulo 256: 0x05 under 0x10 gives 0xF5, and the reader's addition
        // wraps back to 0x05.
        rows += static_cast<char>(static_cast<unsigned char>(row[i]) - static_cast<unsigned char>(above[i]));
      }
      above.swap(row);
    }
    const std::string data = deflated(rows);
    QPDFObjectHandle trailer = main_.getTrailer();
    out_ += std::to_string(number) + " 0 obj\n<</Type/XRef/Size " + std::to_string(entries_.size()) + "/W[1 " +
            std::to_string(w1) + " " + std::to_string(w2) + "]";
    // The other trailer keys are left out; /Size and /W are made for this table, and with a single
    // section there is no /Prev.
    for (const char* key : {"/Root", "/Info", "/ID"}) {
      QPDFObjectHandle held = trailer.getKey(key);
      if (held.isIndirect() || !held.isNull()) entry(key, held, 1);
    }
    out_ += "/Filter/FlateDecode/DecodeParms<</Columns " + std::to_string(width) + "/Predictor 12>>/Length " +
            std::to_string(data.size()) + ">>\nstream\n";
    out_ += data;
    out_ += "\nendstream\nendobj\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
  }

  QPDF& main_;
  const StoredObjects* stored_;
  const std::vector<bool>& read_;
  int level_;

  std::vector<QPDFObjGen> work_;
  // Each object reached, and the number it is written under.
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
  std::unordered_set<std::uint32_t> live_stored_;
  std::vector<const StoredObjects::Object*> stored_plain_, stored_packed_;
  std::vector<QPDFObjectHandle> model_, foreign_;
  std::map<std::pair<QPDF*, std::uint64_t>, std::size_t> foreign_index_;
  std::uint32_t largest_ = 0, first_foreign_ = 0, next_number_ = 0;

  std::string out_;
  std::vector<Entry> entries_;
  // What goes into new object streams: numbers and the text of each.
  std::vector<std::pair<std::uint32_t, std::string_view>> loose_;
  // A deque, because loose_ holds views into these strings and appending to a deque does not move
  // the elements already there.
  std::deque<std::string> texts_;
};

}  // namespace

namespace {

Status write_with(PdfObjects& doc, const StoredObjects* stored, const std::vector<bool>& read, int level,
                  const std::string& path) {
  // c_str() would end at an embedded zero byte and open a different path.
  if (path.find('\0') != std::string::npos) return fail(ErrorCode::io);
  std::string bytes;
  try {
    // The bytes are complete before the file is opened, so a failure in the model does not
    // truncate an existing file.
    bytes = CopyWriter(doc.qpdf(), stored, read, level).write();
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  const base::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return fail(EngineError::io_failure(errno));
  if (auto written = base::write_all(file.get(), bytes); !written)
    return fail(EngineError::io_failure(written.error()));
  return {};
}

}  // namespace

Status write_copying_unread(PdfObjects& doc, const StoredObjects& stored, const std::vector<bool>& read,
                            const std::string& path) {
  // The objects packed anew are few: they pack tighter at the highest level
  // for little more time.
  return write_with(doc, &stored, read, 9, path);
}

// With no stored objects the `read` list is not consulted, so an empty one does; the temporary
// lives until write_with returns.
Status write_model_packed(PdfObjects& doc, const std::string& path, int level) {
  return write_with(doc, nullptr, {}, level, path);
}

}  // namespace kavro::pdf
