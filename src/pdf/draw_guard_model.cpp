// The object model's side of the drawing guard: the file read by qpdf, its
// objects handed over as loose values, and its pages measured by what they
// reach.

#include <algorithm>
#include <cstring>
#include <limits>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>
#include <unordered_map>

#include "base/io.h"
#include "pdf/content_walk.h"
#include "pdf/draw_guard.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_cost.h"

namespace kavro::pdf {
namespace {

using quick::Value;

// Direct objects nested deeper are not followed (the quick reader stops there too).
constexpr int kMaxNesting = 64;

// The file read in blocks with pread: a stdio stream asks the system for its
// place at every step of qpdf's parser (a system call each, many thousand
// for a page of many annotations).
class FileInput : public InputSource {
 public:
  FileInput(int fd, std::uint64_t length) : fd_(fd), length_(static_cast<qpdf_offset_t>(length)) {}

  // Returns the offset of the first CR or LF and leaves the position after the whole run of them:
  // with "ab\r\n\ncd" read from 0, the answer is 2 and the position 5. With no line end left, both
  // are the end of the file.
  qpdf_offset_t findAndSkipNextEOL() override {
    for (;;) {
      char c = 0;
      if (read(&c, 1) == 0) return position_;
      if (c == '\r' || c == '\n') {
        const qpdf_offset_t eol = position_ - 1;
        while (read(&c, 1) == 1) {
          if (c != '\r' && c != '\n') {
            unreadCh(c);
            break;
          }
        }
        return eol;
      }
    }
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override {
    const qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : length_;
    // Only a place before the start is refused; one past the end is accepted, and read then gives
    // 0 bytes.
    if (offset < -base) throw std::runtime_error("document: seek before its start");
    position_ = base + offset;
  }
  void rewind() override { position_ = 0; }
  size_t read(char* out, size_t length) override {
    // The base class reports this as where the last read began, so it is set before the position
    // moves.
    last_offset = position_;
    std::size_t done = 0;
    while (done < length && position_ < length_) {
      // The empty block at the start also fails this test, so the first read fills it. A read
      // across a boundary takes several rounds: 10 bytes from 65,530 are 6 from the first block
      // and 4 from the next.
      if (position_ < block_start_ || position_ >= block_start_ + static_cast<qpdf_offset_t>(block_.size())) fill();
      const auto at = static_cast<std::size_t>(position_ - block_start_);
      const std::size_t part = std::min(length - done, block_.size() - at);
      std::memcpy(out + done, block_.data() + at, part);
      done += part;
      position_ += static_cast<qpdf_offset_t>(part);
    }
    return done;
  }
  // The character can be ignored: the bytes come from the file, so stepping back one place reads
  // it again.
  void unreadCh(char /*ch*/) override {
    if (position_ > 0) --position_;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  void fill() {
    // Blocks start at multiples of 64 KB, so position 70,000 loads from 65,536; the last block is
    // cut at the file's end.
    block_start_ = position_ - position_ % static_cast<qpdf_offset_t>(kBlock);
    block_.resize(static_cast<std::size_t>(std::min<qpdf_offset_t>(kBlock, length_ - block_start_)));
    if (!base::read_exact_at(fd_, static_cast<std::uint64_t>(block_start_), block_.data(), block_.size())) {
      throw std::runtime_error("document: read failed");
    }
  }

  int fd_;
  qpdf_offset_t length_;
  qpdf_offset_t position_ = 0;
  qpdf_offset_t block_start_ = 0;
  std::vector<char> block_;
  std::string name_ = "document";
};

class Model : public ModelReader {
 public:
  Model() { qpdf_.setSuppressWarnings(true); }

  bool open(int fd, std::uint64_t length, const std::optional<std::string>& password) {
    try {
      // qpdf shares ownership of the input and reads objects from it when they are first asked
      // for, which is why the descriptor must stay open as long as the model.
      qpdf_.processInputSource(std::make_shared<FileInput>(fd, length), password ? password->c_str() : nullptr);
      return true;
    } catch (...) {
      return false;
    }
  }

  std::optional<Value> trailer() override {
    try {
      return value_of(qpdf_.getTrailer(), 0, true);
    } catch (const std::bad_alloc&) {
      // Passed on so that DrawGuard answers out of memory; the clause below would turn it into an
      // unreadable trailer.
      throw;
    } catch (...) {
      return std::nullopt;
    }
  }

  // A missing or unreadable object is null, as PDFium reads it.
  std::optional<Value> object(std::int64_t number) override {
    try {
      return value_of(handle(number), 0, true);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return Value{};
    }
  }

  std::optional<PageCost> page_cost(std::int64_t number) override {
    try {
      const auto walk = walk_page(handle(number), readings_, {kMaxWalkedContents, kMaxCountedContent});
      // A walk past its bounds gives nothing, which the guard takes as neither loadable nor
      // drawable, unlike the failure caught below.
      if (!walk) return std::nullopt;
      return pdf::page_cost(*walk);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // What the model cannot read, PDFium may: it is left to PDFium.
      return PageCost{};
    }
  }

 private:
  QPDFObjectHandle handle(std::int64_t number) {
    // qpdf numbers objects with an int, from 1; anything outside would be changed by the cast
    // below, so it reads as null.
    if (number < 1 || number > std::numeric_limits<int>::max()) return QPDFObjectHandle::newNull();
    auto generation = generations_.find(number);
    if (generation == generations_.end()) {
      // A number the quick reader found: its generation from the
      // cross-references.
      if (!listed_) {
        listed_ = true;
        // Done once, even if the number is not found. emplace keeps a generation already learned
        // from a reference.
        for (const auto& [og, entry] : qpdf_.getXRefTable()) generations_.emplace(og.getObj(), og.getGen());
      }
      // Looked up again because the insertions may have invalidated the iterator.
      generation = generations_.find(number);
    }
    return qpdf_.getObjectByID(static_cast<int>(number), generation == generations_.end() ? 0 : generation->second);
  }

  Value value_of(QPDFObjectHandle object, int depth, bool top) {
    Value out;
    // References are handed over unfollowed, so cycles between objects cannot make this recurse
    // forever; `top` lets the object asked for itself be read.
    if (!top && object.isIndirect()) {
      out.kind = Value::Kind::ref;
      out.number = object.getObjectID();
      generations_[out.number] = object.getGeneration();
      return out;
    }
    if (depth > kMaxNesting) {
      out.kind = Value::Kind::other;
      return out;
    }
    // A stream is represented by its dictionary alone.
    if (object.isStream()) object = object.getDict();
    if (object.isDictionary()) {
      out.kind = Value::Kind::dict;
      out.dict = std::make_shared<quick::Dict>();
      for (auto& [key, item] : object.ditems()) {
        // qpdf keeps the slash of a name, while the guard looks keys up without it: "/Kids"
        // becomes "Kids".
        out.dict->emplace(key.substr(1), value_of(item, depth + 1, false));
      }
    } else if (object.isArray()) {
      out.kind = Value::Kind::array;
      for (auto& item : object.aitems()) out.items.push_back(value_of(item, depth + 1, false));
    } else if (object.isName()) {
      out.kind = Value::Kind::name;
      out.text = object.getName().substr(1);
    } else if (object.isInteger()) {
      out.kind = Value::Kind::integer;
      out.number = object.getIntValue();
    } else if (!object.isNull()) {
      // Reals, strings and booleans end here; null keeps the default value.
      out.kind = Value::Kind::other;
    }
    return out;
  }

  QPDF qpdf_;
  // Object number to generation, filled from references as value_of meets them and from the
  // cross-references when a number is unknown: after "5 3 R", object 5 is asked for with
  // generation 3.
  std::unordered_map<std::int64_t, int> generations_;
  bool listed_ = false;
  ContentReadings readings_;
};

}  // namespace

std::unique_ptr<ModelReader> model_reader(int fd, std::uint64_t length, const std::optional<std::string>& password) {
  auto model = std::make_unique<Model>();
  if (!model->open(fd, length, password)) return nullptr;
  return model;
}

}  // namespace kavro::pdf
