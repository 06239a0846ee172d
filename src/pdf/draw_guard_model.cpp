// The object model's side of the drawing guard: the file read by qpdf, its
// objects handed over as loose values.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_map>

#include "pdf/draw_guard.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

using quick::Value;

// Direct objects nested deeper are not followed (the quick reader stops there too).
constexpr int kMaxNesting = 64;

class ModelSource : public ObjectSource {
 public:
  ModelSource() { qpdf_.setSuppressWarnings(true); }

  // Takes `file` over.
  bool open(FILE* file, const std::optional<std::string>& password) {
    try {
      qpdf_.processFile("document", file, true, password ? password->c_str() : nullptr);
      return true;
    } catch (...) {
      return false;
    }
  }

  std::optional<Value> trailer() override {
    try {
      return value_of(qpdf_.getTrailer(), 0, true);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return std::nullopt;
    }
  }

  std::optional<std::string> data(std::int64_t number, std::size_t cap) override {
    try {
      if (number < 1 || number > std::numeric_limits<int>::max()) return std::nullopt;
      const auto generation = generations_.find(number);
      QPDFObjectHandle stream =
          qpdf_.getObjectByID(static_cast<int>(number), generation == generations_.end() ? 0 : generation->second);
      if (!stream.isStream()) return std::string();
      return decoded_stream_data_within(stream, cap);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // Data PDFium cannot read either: it draws nothing of it.
      return std::string();
    }
  }

  // A missing or unreadable object is null, as PDFium reads it.
  std::optional<Value> object(std::int64_t number) override {
    try {
      if (number < 1 || number > std::numeric_limits<int>::max()) return Value{};
      const auto generation = generations_.find(number);
      return value_of(
          qpdf_.getObjectByID(static_cast<int>(number), generation == generations_.end() ? 0 : generation->second), 0,
          true);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return Value{};
    }
  }

 private:
  Value value_of(QPDFObjectHandle object, int depth, bool top) {
    Value out;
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
    if (object.isStream()) object = object.getDict();
    if (object.isDictionary()) {
      out.kind = Value::Kind::dict;
      out.dict = std::make_shared<quick::Dict>();
      for (auto& [key, item] : object.ditems()) {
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
      out.kind = Value::Kind::other;
    }
    return out;
  }

  QPDF qpdf_;
  std::unordered_map<std::int64_t, int> generations_;
};

}  // namespace

std::unique_ptr<ObjectSource> model_object_source(int fd, const std::optional<std::string>& password) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  FILE* file = ::fdopen(copy, "rb");
  if (file == nullptr) {
    ::close(copy);
    return nullptr;
  }
  auto source = std::make_unique<ModelSource>();
  if (!source->open(file, password)) return nullptr;
  return source;
}

}  // namespace kavro::pdf
