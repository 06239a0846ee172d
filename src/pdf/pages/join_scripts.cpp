// The scripts that came with renamed fields, made to look up the new names.
#include <qpdf/QPDF.hh>
#include <qpdf/QUtil.hh>
#include <set>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/pages/join_parts.h"
#include "pdf/pages/script_names.h"

namespace kavro::pdf {
namespace {

// Actions chained through Next, followed this deep.
constexpr int kMaxScriptChain = 32;

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
constexpr std::string_view kUtf16Mark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The renamed names as a script in PDFDocEncoding writes them (its bytes,
// unchanged, so nothing else of it is re-encoded) and as UTF-8, for a script
// in Unicode.
struct NameForms {
  Renames doc_encoding;
  Renames utf8;
};

NameForms name_forms(const Renames& renamed) {
  auto utf8 = [](const std::string& name) {
    return starts_with(name, kUtf16Mark) ? pdf_string_bytes_to_text(name) : QUtil::pdf_doc_to_utf8(name);
  };
  auto doc_encoding = [&](const std::string& name) -> std::optional<std::string> {
    if (!starts_with(name, kUtf16Mark)) return name;
    std::string bytes;
    if (!QUtil::utf8_to_pdf_doc(utf8(name), bytes)) return std::nullopt;
    return bytes;
  };
  NameForms forms;
  for (const auto& [old_name, new_name] : renamed) {
    forms.utf8.emplace(utf8(old_name), utf8(new_name));
    const auto old_bytes = doc_encoding(old_name), new_bytes = doc_encoding(new_name);
    if (old_bytes && new_bytes) forms.doc_encoding.emplace(*old_bytes, *new_bytes);
  }
  return forms;
}

// The script's text with the names changed, in the script's own encoding.
std::optional<std::string> renamed_script(const std::string& script, const NameForms& names) {
  if (starts_with(script, kUtf16Mark)) {
    const auto text = rename_script_fields(pdf_string_bytes_to_text(script), names.utf8);
    if (!text) return std::nullopt;
    return utf16be_text_string(*text).getStringValue();
  }
  if (starts_with(script, kUtf8Mark)) {
    const auto text = rename_script_fields(std::string_view(script).substr(kUtf8Mark.size()), names.utf8);
    if (!text) return std::nullopt;
    return std::string(kUtf8Mark) + *text;
  }
  return rename_script_fields(script, names.doc_encoding);
}

class ScriptRenamer {
 public:
  explicit ScriptRenamer(const Renames& renamed) : names_(name_forms(renamed)) {}

  void holder(QPDFObjectHandle root) {
    std::vector<std::pair<QPDFObjectHandle, int>> stack{{root, 0}};
    while (!stack.empty()) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      if (!node.isDictionary() || depth > kMaxNameDepth || !first_visit(node)) continue;
      action(node.getKey("/A"), 0);
      QPDFObjectHandle triggers = node.getKey("/AA");
      if (triggers.isDictionary()) {
        for (auto& [key, value] : triggers.ditems()) action(value, 0);
      }
      for (const char* below : {"/Kids", "/Annots"}) {
        QPDFObjectHandle items = node.getKey(below);
        if (!items.isArray()) continue;
        for (auto& item : items.aitems()) stack.emplace_back(item, depth + 1);
      }
    }
  }

 private:
  // Each object once: a script renamed twice could take a name meant for
  // another field ("price" to "price-2", then "price-2" to "price-3").
  bool first_visit(QPDFObjectHandle h) { return !h.isIndirect() || seen_.insert(h.getObjGen()).second; }

  void action(QPDFObjectHandle act, int depth) {
    if (depth > kMaxScriptChain || !act.isDictionary() || !first_visit(act)) return;
    if (name_of(act.getKey("/S")) == "JavaScript") script(act);
    QPDFObjectHandle next = act.getKey("/Next");
    if (next.isArray()) {
      for (auto& item : next.aitems()) action(item, depth + 1);
    } else {
      action(next, depth + 1);
    }
  }

  void script(QPDFObjectHandle act) {
    QPDFObjectHandle code = act.getKey("/JS");
    if (code.isStream()) {
      if (!first_visit(code)) return;
      if (auto text = renamed_script(decoded_stream_data(code), names_)) {
        code.replaceStreamData(*text, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      }
    } else if (code.isString()) {
      if (auto text = renamed_script(code.getStringValue(), names_)) {
        act.replaceKey("/JS", QPDFObjectHandle::newString(*text));
      }
    }
  }

  NameForms names_;
  std::set<QPDFObjGen> seen_;
};

}  // namespace

void rename_fields_in_scripts(const std::vector<QPDFObjectHandle>& holders, const Renames& renamed) {
  if (renamed.empty()) return;
  ScriptRenamer renamer(renamed);
  for (const auto& holder : holders) renamer.holder(holder);
}

}  // namespace kavro::pdf
