#include "pdf/save/span_texts.h"

#include <new>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "base/inflate.h"
#include "pdf/content_scan.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"
#include "pdf/save/text_scrub.h"

namespace kavro::pdf {
namespace {

// The content written again is compressed as the burning's own.
constexpr int kContentLevel = 6;

// A property list written in place, as the span's operator reads it.
bool is_inline_dictionary(std::string_view content, const ContentObject& operand) {
  return operand.kind == ContentObject::Kind::other && operand.end >= operand.begin + 4 &&
         content.substr(operand.begin, 2) == "<<";
}

// The property list with its texts masked, written out; nothing when no
// term is in them (or it does not read as a dictionary).
std::optional<std::string> masked_property_list(std::string_view written, const TermMatcher& terms) {
  QPDFObjectHandle list = QPDFObjectHandle::parse(std::string(written));
  if (!list.isDictionary()) return std::nullopt;
  bool changed = false;
  for (const char* key : kSpanTextKeys) {
    const std::string entry = std::string("/") + key;
    QPDFObjectHandle text = list.getKey(entry);
    if (!text.isString()) continue;
    if (auto masked = masked_string_bytes(text.getStringValue(), terms)) {
      list.replaceKey(entry, QPDFObjectHandle::newString(*masked));
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return list.unparse();
}

// The content with its property lists masked; nothing when none changed.
std::optional<std::string> masked_content(std::string_view content, const TermMatcher& terms) {
  ContentScanner scanner(content);
  std::vector<ContentObject> operands;
  std::string out;
  std::size_t copied = 0;
  bool changed = false;
  for (ContentObject object; scanner.next(object);) {
    if (object.kind != ContentObject::Kind::op) {
      operands.push_back(std::move(object));
      continue;
    }
    if ((object.text == "BDC" || object.text == "DP") && operands.size() >= 2 &&
        is_inline_dictionary(content, operands[1])) {
      const ContentObject& list = operands[1];
      std::optional<std::string> masked;
      try {
        masked = masked_property_list(content.substr(list.begin, list.end - list.begin), terms);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        // Readers make no span of what does not read as a dictionary.
      }
      if (masked) {
        out.append(content.substr(copied, list.begin - copied));
        out += *masked;
        copied = list.end;
        changed = true;
      }
    }
    operands.clear();
  }
  if (!changed) return std::nullopt;
  out.append(content.substr(copied));
  return out;
}

}  // namespace

Status mask_span_texts(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones,
                       const RedactionTerms& terms) {
  if (terms.empty()) return {};
  const TermMatcher matcher(terms);
  try {
    for (const std::uint16_t number : zone_pages(zones)) {
      if (number >= pages.size()) continue;
      QPDFObjectHandle page = object_at(doc, pages[number]);
      if (!page.isDictionary()) continue;
      const auto content = page_content_data(page, kMaxFormContentBytes);
      if (!content || content->find("<<") == std::string::npos) continue;
      const auto masked = masked_content(*content, matcher);
      if (!masked) continue;
      QPDFObjectHandle contents = page.getKey("/Contents");
      QPDFObjectHandle first =
          contents.isArray() && contents.getArrayNItems() > 0 ? contents.getArrayItem(0) : contents;
      if (!first.isStream()) continue;
      auto deflated = base::deflate(*masked, kContentLevel);
      if (!deflated) return fail(EngineError::out_of_memory());
      first.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
      // A new array: the streams may belong to the burnt pages' document.
      if (contents.isArray()) page.replaceKey("/Contents", QPDFObjectHandle::newArray(std::vector{first}));
    }
  } catch (...) {
    // Memory running out is a limit; what the model cannot read, unsupported.
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

}  // namespace kavro::pdf
