#include "pdf/annot/content_use.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

constexpr std::size_t kXObject = 0, kFont = 1, kExtGState = 2, kColorSpace = 3, kPattern = 4, kShading = 5,
                      kProperties = 6;

class UseCollector : public QPDFObjectHandle::ParserCallbacks {
 public:
  ContentUse use;

  void handleObject(QPDFObjectHandle object, size_t, size_t) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "Do" || op == "Tf" || op == "gs" || op == "cs" || op == "CS" || op == "sh") {
      const std::size_t kind = op == "Do"   ? kXObject
                               : op == "Tf" ? kFont
                               : op == "gs" ? kExtGState
                               : op == "sh" ? kShading
                                            : kColorSpace;
      name_at(0, kind);
    } else if (op == "scn" || op == "SCN") {
      if (!operands_.empty() && operands_.back().isName()) use.names[kPattern].insert(operands_.back().getName());
    } else if (op == "BDC" || op == "DP") {
      name_at(1, kProperties);
    } else if (op == "ID") {
      // The inline image's dictionary came as operands: key, value, ...
      for (std::size_t i = 0; i + 1 < operands_.size(); i += 2) {
        QPDFObjectHandle key = operands_[i];
        if (key.isName() && (key.getName() == "/CS" || key.getName() == "/ColorSpace")) name_at(i + 1, kColorSpace);
      }
    } else if (op == "BT") {
      text_.clear();
    } else if (op == "ET") {
      if (!text_.empty()) use.shown.push_back(std::move(text_));
      text_.clear();
    } else if (op == "Tj" || op == "'" || op == "\"") {
      if (!operands_.empty() && operands_.back().isString()) text_ += operands_.back().getStringValue();
    } else if (op == "TJ") {
      if (!operands_.empty() && operands_.back().isArray()) {
        for (auto item : operands_.back().aitems()) {
          if (item.isString()) text_ += item.getStringValue();
        }
      }
    }
    operands_.clear();
  }

  void handleEOF() override {
    // Text shown without its ET still counts.
    if (!text_.empty()) use.shown.push_back(std::move(text_));
  }

 private:
  void name_at(std::size_t index, std::size_t kind) {
    if (index < operands_.size() && operands_[index].isName()) use.names[kind].insert(operands_[index].getName());
  }

  std::vector<QPDFObjectHandle> operands_;
  std::string text_;
};

}  // namespace

ContentUse content_use(PdfObjects& doc, std::string_view content) {
  UseCollector collector;
  QPDFObjectHandle::parseContentStream(doc.qpdf().newStream(std::string(content)), &collector);
  return std::move(collector.use);
}

ContentUse stream_use(QPDFObjectHandle stream) {
  UseCollector collector;
  QPDFObjectHandle::parseContentStream(stream, &collector);
  return std::move(collector.use);
}

std::size_t resource_kind_index(std::string_view kind) {
  for (std::size_t i = 0; i < kNamedResourceKinds.size(); ++i) {
    if (kind == kNamedResourceKinds[i]) return i;
  }
  return kNamedResourceKinds.size();
}

}  // namespace kavro::pdf
