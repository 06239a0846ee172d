#include "pdf/quick_sizes.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "pdf/limits.h"
#include "pdf/quick_objects.h"

namespace kavro::pdf {
namespace {

using quick::File;
using quick::Value;

// The entries read of the catalog and of the page tree's nodes and pages.
constexpr std::string_view kTreeKeys[] = {"Count", "CropBox", "Kids", "MediaBox", "Pages", "Parent", "Rotate"};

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

// An attribute of a page or of a node it inherits from: absent, set, or
// unreadable, which gives up only if a page ends up using it.
template <class T>
struct Attr {
  enum class State { absent, set, unreadable } state = State::absent;
  T value{};

  static Attr of(std::optional<T> v) { return v ? Attr{State::set, *v} : Attr{State::unreadable, {}}; }
};

std::optional<Rect> box_of(const Value& attr) {
  if (attr.kind != Value::Kind::array || attr.items.size() != 4) return std::nullopt;
  float n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto f = to_float(attr.items[i]);
    if (!f) return std::nullopt;
    n[i] = *f;
  }
  Rect r{n[0], n[1], n[2], n[3]};
  r.normalize();
  return r;
}

struct Inherited {
  Attr<Rect> media, crop;
  Attr<std::int64_t> rotate;
};

// An absent box is the empty rectangle.
std::optional<Rect> box_in(const Attr<Rect>& box) {
  if (box.state == Attr<Rect>::State::unreadable) return std::nullopt;
  return box.value;
}

std::optional<std::array<float, 2>> size_of(const Inherited& attrs) {
  auto media = box_in(attrs.media), crop = box_in(attrs.crop);
  if (!media || !crop || attrs.rotate.state == Attr<std::int64_t>::State::unreadable) return std::nullopt;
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
  int quarter = static_cast<int>((attrs.rotate.value / 90) % 4);
  if (quarter < 0) quarter += 4;
  if (quarter % 2 == 1) std::swap(width, height);
  return std::array{width, height};
}

class Walker {
 public:
  explicit Walker(File& file) : file_(file) {}

  std::vector<std::array<float, 2>> sizes;

  // The leaves under node `number` (its dictionary `node`), in order, when
  // there are at most `room` of them; false at the first count that
  // disagrees or anything else unusual.
  bool walk(std::int64_t number, const Value& node, Inherited attrs, int depth, std::int64_t room) {
    // The root lies at depth 0. Below the depth PDFium lists pages to, the
    // pages are PDFium's to count and the engine's to refuse.
    if (depth >= kMaxPageTreeDepth || !visited_.insert(number).second) return false;
    const Value* kids = node.get("Kids");
    const Value* count = node.get("Count");
    // Every kid holds a page at least, so a node holds no more kids than its
    // count says, and no more pages than its parent has room for.
    if (kids == nullptr || kids->kind != Value::Kind::array || count == nullptr ||
        count->kind != Value::Kind::integer || count->number < 1 || count->number > room ||
        kids->items.size() > static_cast<std::uint64_t>(count->number)) {
      return false;
    }
    if (!take(node, attrs)) return false;
    const std::size_t before = sizes.size();
    const auto held = [&] { return static_cast<std::int64_t>(sizes.size() - before); };
    for (const Value& kid : kids->items) {
      if (kid.kind != Value::Kind::ref) return false;
      const auto dict = file_.object(kid.number);
      if (!dict || dict->kind != Value::Kind::dict || !parent_is(*dict, number)) return false;
      if (dict->get("Kids") != nullptr) {
        if (!walk(kid.number, *dict, attrs, depth + 1, count->number - held())) return false;
        continue;
      }
      if (held() == count->number || !visited_.insert(kid.number).second) return false;
      Inherited own = attrs;
      if (!take(*dict, own)) return false;
      const auto size = size_of(own);
      if (!size) return false;
      sizes.push_back(*size);
    }
    return held() == count->number;
  }

 private:
  static bool parent_is(const Value& dict, std::int64_t number) {
    const Value* parent = dict.get("Parent");
    return parent != nullptr && parent->kind == Value::Kind::ref && parent->number == number;
  }

  // The node's own attributes replace the inherited ones. A reference there
  // is resolved by PDFium, so the quick path gives up instead.
  static bool take(const Value& dict, Inherited& attrs) {
    const Value* media = dict.get("MediaBox");
    const Value* crop = dict.get("CropBox");
    const Value* rotate = dict.get("Rotate");
    for (const Value* v : {media, crop, rotate}) {
      if (v != nullptr && v->kind == Value::Kind::ref) return false;
    }
    if (media != nullptr) attrs.media = Attr<Rect>::of(box_of(*media));
    if (crop != nullptr) attrs.crop = Attr<Rect>::of(box_of(*crop));
    if (rotate != nullptr) {
      attrs.rotate =
          Attr<std::int64_t>::of(rotate->kind == Value::Kind::integer ? std::optional(rotate->number) : std::nullopt);
    }
    return true;
  }

  File& file_;
  std::unordered_set<std::int64_t> visited_;
};

std::optional<std::vector<std::array<float, 2>>> read_sizes(File& file, int expected_pages) {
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
  // The root's count is the one PDFium reports; a tree that holds another
  // number of pages is PDFium's to read.
  const Value* count = tree->get("Count");
  if (count == nullptr || count->kind != Value::Kind::integer || count->number != expected_pages) return std::nullopt;
  Walker walker(file);
  if (!walker.walk(pages->number, *tree, {}, 0, expected_pages)) return std::nullopt;
  return std::move(walker.sizes);
}

}  // namespace

std::optional<std::vector<std::array<float, 2>>> quick_page_sizes(int fd, std::uint64_t length, int expected_pages,
                                                                  QuickSizesCost* cost) {
  if (expected_pages <= 0) return std::nullopt;
  std::optional<File> file;
  try {
    // No node has more kids than the document has pages; a box has four numbers.
    file.emplace(fd, length, quick::Selection{kTreeKeys, static_cast<std::size_t>(std::max(expected_pages, 4))});
    auto sizes = read_sizes(*file, expected_pages);
    if (cost != nullptr) *cost = file->cost();
    return sizes;
  } catch (const std::bad_alloc&) {
    if (cost != nullptr && file) *cost = file->cost();
    return std::nullopt;
  }
}

}  // namespace kavro::pdf
