/*
 * Runs content through qpdf's parser and gathers the font and external object names it draws with.
 * Operands pile up until an operator arrives to read and clear them, and a fault drops the whole
 * collection.
 */
#include "pdf/pages/drawn_names.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

namespace kavro::pdf {
namespace {

class NameCollector : public QPDFObjectHandle::ParserCallbacks {
 public:
  DrawnNames names;

  void handleObject(QPDFObjectHandle object, size_t, size_t) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    // The name must come first: `/F1 12 Tf` adds /F1 to the fonts.
    if (!operands_.empty() && operands_.front().isName()) {
      if (op == "Tf") names.fonts.insert(operands_.front().getName());
      if (op == "Do") names.xobjects.insert(operands_.front().getName());
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  std::vector<QPDFObjectHandle> operands_;
};

}  // namespace

std::optional<DrawnNames> drawn_names(QPDF& qpdf, QPDFObjectHandle content) {
  NameCollector collector;
  try {
    // The parser reports damage as warnings and reads on.
    const std::size_t warnings = qpdf.numWarnings();
    if (!content.isNull()) QPDFObjectHandle::parseContentStream(content, &collector);
    // Compared with the count before the parse, so older warnings on the document do not matter.
    if (qpdf.numWarnings() != warnings) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(collector.names);
}

}  // namespace kavro::pdf
