// PDF objects read straight from a file for the quick page-size reader: the
// cross-reference sections, plain objects and object streams, only in the
// forms that reader needs, within budgets proportional to the file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/quick_sizes.h"

namespace kavro::pdf::quick {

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

// What is kept of the dictionaries File::object gives: the entries `keys`
// lists (it must outlive the file), and arrays of at most `max_items` items;
// a longer one fails the object.
struct Selection {
  std::span<const std::string_view> keys;
  std::size_t max_items = 0;
};

// How often an object stream is inflated: once, for one walk through the
// file (no order of requests then inflates a stream over and over), or again
// whenever asked after it was let go, for a reader that stays with a
// document (the budgets still bound the whole).
enum class Streams : std::uint8_t { once, again };

// One file, read through the descriptor `fd` (not owned) of `length` bytes.
// Every failure, a budget spent included, gives nothing.
class File {
 public:
  File(int fd, std::uint64_t length, Selection selection, Streams streams = Streams::once);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The cross-reference sections from the last one back along /Prev, and the
  // newest trailer; false when anything is unusual.
  bool load_xref();
  const Value& trailer() const;

  // The object `number`; nothing when it is missing, cannot be read, or does
  // not sit where the cross-references say. The page tree's kids of every
  // dictionary read are noted, so that an object stream is inflated once for
  // all the tree's objects it holds, and never twice.
  std::optional<Value> object(std::int64_t number);

  // The data of stream `number`, unfiltered or inflated; nothing for a
  // stream this reader does not decode (another filter, parameters, a
  // length of its own object) or past its bounds.
  std::optional<std::string> stream_data(std::int64_t number);

  QuickSizesCost cost() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavro::pdf::quick
