// The objects of a file as they lie in it, read once without building an
// object model: where each one is, what it refers to, and where its strings
// and names are. A save that changes a few objects of a large file copies
// the rest from here byte for byte; the model reads only what it changes.
//
// Only plain files are read: cross-references the model took as they stand,
// values in the forms PDF writes, stream lengths that end at "endstream",
// object streams that extend none, object numbers (listed or named) that
// the model keeps without renumbering. Anything else gives nothing, and the
// caller goes through the model alone. Objects in object streams are read
// only where the trailer reaches them: nothing else of them is written.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/inflate.h"

class QPDF;

namespace kavro::pdf {

class StoredObjects {
 public:
  struct Ref {
    std::uint32_t number = 0, generation = 0;
  };
  // A string's or a name's bytes within an object's body, as written.
  struct Text {
    enum class Kind : std::uint8_t { literal, hex, name };
    std::uint32_t at = 0, size = 0;
    Kind kind = Kind::literal;
  };
  struct Object {
    std::uint32_t number = 0, generation = 0;
    std::uint32_t stream = 0;  // the object stream holding it; 0 when it lies in the file itself
    std::uint32_t index = 0;   // its place in that stream
    // In the file itself: from "n g obj" to just past "endobj".
    std::uint64_t start = 0, end = 0;
    // In the file itself, what lies between "obj" and "endobj" (a stream's
    // data included); in an object stream, its value.
    std::string_view body;
    std::string_view data;  // a stream's data as it lies
    bool is_stream = false;
    // Holds what the model's writing leaves out, so that it cannot go out as
    // it lies: a comment, or in an object stream bytes that are none of its
    // objects.
    bool remarks = false;
    std::uint32_t refs_at = 0, refs_count = 0, texts_at = 0, texts_count = 0;
  };

  // `bytes` is the file and `qpdf` the model opened on it, whose
  // cross-references say where the objects are; both must outlive the result.
  static std::optional<StoredObjects> read(std::string_view bytes, QPDF& qpdf);

  // The object the cross-references give for `number`, if it was read.
  const Object* find(std::uint32_t number) const;
  std::span<const Ref> refs(const Object& object) const;
  std::span<const Text> texts(const Object& object) const;
  std::string_view text(const Object& object, const Text& text) const { return object.body.substr(text.at, text.size); }
  const std::vector<Object>& objects() const { return objects_; }
  std::uint32_t largest_number() const { return largest_; }

  // The objects an object stream holds, in its order (those the
  // cross-references place elsewhere included, as 0).
  std::span<const std::uint32_t> members(std::uint32_t stream) const;

  // Marks in `read` (indexed by object number) every object that the bytes
  // [offset, offset + size) of the file meet, and everything in the object
  // streams among them.
  void mark_read(std::uint64_t offset, std::uint64_t size, std::vector<bool>& read) const;

  // The top-level entries of a dictionary's text: key (without its slash) and
  // the text of its value; nothing when it is no dictionary, or when a key
  // is written twice or with an escape.
  using Entries = std::vector<std::pair<std::string_view, std::string_view>>;
  static std::optional<Entries> entries(std::string_view body);
  // The entries of a stream's dictionary.
  static std::optional<Entries> stream_entries(const Object& stream);
  // A stream's data (its dictionary's `entries`) as the model decodes it,
  // when it is stored plain or deflated without parameters; nothing for any
  // other filter, past the limits, or damaged.
  static std::optional<std::string> decoded(const Object& stream, const Entries& entries,
                                            const base::InflateLimits& limits);
  // The text of the value of `key` among `entries`.
  static std::optional<std::string_view> entry(const Entries& entries, std::string_view key);
  // The references a value's text holds, in order.
  static std::optional<std::vector<Ref>> refs_in(std::string_view value);
  // The strings and names a value's text holds, in order, placed within it.
  static std::optional<std::vector<Text>> texts_in(std::string_view value);
  // The bytes of a string (`written` of kind literal or hex), as the model
  // reads them.
  static std::string string_bytes(std::string_view written, Text::Kind kind);

 private:
  StoredObjects() = default;

  std::vector<Object> objects_;           // in the order they were read
  std::vector<std::uint32_t> by_number_;  // number → index in objects_ + 1, 0 for none
  std::vector<Ref> refs_;
  std::vector<Text> texts_;
  std::vector<std::size_t> in_file_;  // indexes of the objects in the file itself, by start
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> streams_;  // sorted by number
  std::deque<std::string> decoded_;  // object streams' data, which bodies point into
  std::uint32_t largest_ = 0;

  friend class StoredReader;
};

}  // namespace kavro::pdf
