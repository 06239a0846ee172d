// The scripts and form actions that came with renamed fields, made to name
// the new names; and the resets and submissions of every field, made to
// reach only their own document's fields once two forms share one file.
#include <qpdf/QPDF.hh>
#include <qpdf/QUtil.hh>
#include <set>

#include "base/utf8.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/pages/join_parts.h"
#include "pdf/pages/script_names.h"

namespace kavro::pdf {
namespace {

// Actions chained through Next, followed this deep.
constexpr int kMaxScriptChain = 32;

constexpr std::string_view kUtf16Mark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The text of a stored name or script, as UTF-8.
std::string utf8_of(const std::string& stored) {
  return stored.starts_with(kUtf16Mark) || stored.starts_with(kUtf8Mark) || stored.starts_with("\xFF\xFE")
             ? pdf_string_bytes_to_text(stored)
             : QUtil::pdf_doc_to_utf8(stored);
}

// A text stored in PDFDocEncoding when it can be, else in UTF-16BE.
std::string stored_as_doc_text(const std::string& utf8) {
  std::string bytes;
  if (QUtil::utf8_to_pdf_doc(utf8, bytes)) return bytes;
  return utf16be_text_string(utf8).getStringValue();
}

// A text stored as `like` stores its own: UTF-16BE for a text with a byte
// order mark, else PDFDocEncoding where it can be.
std::string stored_like(const std::string& like, const std::string& utf8) {
  if (like.starts_with(kUtf16Mark) || like.starts_with(kUtf8Mark) || like.starts_with("\xFF\xFE")) {
    return utf16be_text_string(utf8).getStringValue();
  }
  return stored_as_doc_text(utf8);
}

// The edits as a script in PDFDocEncoding writes them (its bytes, unchanged,
// so nothing else of it is re-encoded) and as UTF-8, for a script in
// Unicode.
struct EditForms {
  ScriptEdits doc_encoding;
  ScriptEdits utf8;
  Renames field_texts;  // field names as UTF-8, for the names that actions hold
};

void add_forms(const Renames& renamed, bool stored, Renames& doc_encoding, Renames& utf8) {
  for (const auto& [old_name, new_name] : renamed) {
    const std::string old_text = stored ? utf8_of(old_name) : old_name;
    const std::string new_text = stored ? utf8_of(new_name) : new_name;
    utf8.emplace(old_text, new_text);
    std::string old_bytes, new_bytes;
    if (QUtil::utf8_to_pdf_doc(old_text, old_bytes) && QUtil::utf8_to_pdf_doc(new_text, new_bytes)) {
      doc_encoding.emplace(old_bytes, new_bytes);
    }
  }
}

// A script array of the fields' names, in ASCII whatever the names hold, so
// that it reads the same in a script of any encoding.
std::string script_array(const std::vector<QPDFObjectHandle>& fields) {
  std::string list = "[";
  for (QPDFObjectHandle field : fields) {
    QPDFObjectHandle name = field.isDictionary() ? field.getKey("/T") : QPDFObjectHandle::newNull();
    if (!name.isString()) continue;
    if (list.size() > 1) list += ',';
    list += '"';
    for (const char32_t c : base::decode_utf8_lossy(utf8_of(name.getStringValue()))) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        list += static_cast<char>(c);
        continue;
      }
      auto unit = [&](unsigned value) {
        static constexpr char kHex[] = "0123456789abcdef";
        list += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) list += kHex[(value >> shift) & 0xF];
      };
      if (c >= 0x10000) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    }
    list += '"';
  }
  return list + "]";
}

EditForms edit_forms(const FormEdits& edits) {
  EditForms forms;
  add_forms(edits.fields, true, forms.doc_encoding.fields, forms.utf8.fields);
  add_forms(edits.globals, false, forms.doc_encoding.globals, forms.utf8.globals);
  forms.field_texts = forms.utf8.fields;
  if (!edits.own_fields.empty()) {
    forms.utf8.own_fields = forms.doc_encoding.own_fields = script_array(edits.own_fields);
  }
  return forms;
}

// The script's text with the edits made, in the script's own encoding.
std::optional<std::string> edited_script(const std::string& script, const EditForms& forms) {
  if (script.starts_with(kUtf16Mark)) {
    const auto text = edit_script(pdf_string_bytes_to_text(script), forms.utf8);
    if (!text) return std::nullopt;
    return utf16be_text_string(*text).getStringValue();
  }
  if (script.starts_with(kUtf8Mark)) {
    const auto text = edit_script(std::string_view(script).substr(kUtf8Mark.size()), forms.utf8);
    if (!text) return std::nullopt;
    return std::string(kUtf8Mark) + *text;
  }
  return edit_script(script, forms.doc_encoding);
}

// The text of a script action, and of those chained after it.
void script_texts(QPDFObjectHandle act, int depth, std::set<QPDFObjGen>& seen, std::vector<std::string>& texts) {
  if (depth > kMaxScriptChain || !act.isDictionary()) return;
  if (act.isIndirect() && !seen.insert(act.getObjGen()).second) return;
  if (name_of(act.getKey("/S")) == "JavaScript") {
    QPDFObjectHandle code = act.getKey("/JS");
    if (code.isStream()) texts.push_back(utf8_of(decoded_stream_data(code)));
    if (code.isString()) texts.push_back(utf8_of(code.getStringValue()));
  }
  QPDFObjectHandle next = act.getKey("/Next");
  for (auto& item : next.isArray() ? next.getArrayAsVector() : std::vector<QPDFObjectHandle>{next}) {
    script_texts(item, depth + 1, seen, texts);
  }
}

ScriptNames names_of_scripts(const std::vector<QPDFObjectHandle>& actions) {
  std::set<QPDFObjGen> seen;
  std::vector<std::string> texts;
  for (const auto& act : actions) script_texts(act, 0, seen, texts);
  ScriptNames all;
  for (const auto& text : texts) {
    ScriptNames names = script_names(text);
    all.declared.merge(names.declared);
    all.used.merge(names.used);
  }
  return all;
}

class ActionEditor {
 public:
  ActionEditor(QPDF& qpdf, const FormEdits& edits) : forms_(edit_forms(edits)) {
    std::vector<QPDFObjectHandle> own;
    for (const auto& field : edits.own_fields) {
      if (field.isIndirect()) own.push_back(field);
    }
    if (!own.empty()) own_list_ = qpdf.makeIndirectObject(QPDFObjectHandle::newArray(own));
  }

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

  void action(QPDFObjectHandle act, int depth) {
    if (depth > kMaxScriptChain || !act.isDictionary() || !first_visit(act)) return;
    const auto kind = name_of(act.getKey("/S"));
    if (kind == "JavaScript") script(act);
    if (kind == "ResetForm" || kind == "SubmitForm") field_list(act);
    if (kind == "Hide") names(act, "/T");
    QPDFObjectHandle next = act.getKey("/Next");
    if (next.isArray()) {
      for (auto& item : next.aitems()) action(item, depth + 1);
    } else {
      action(next, depth + 1);
    }
  }

 private:
  // Each object once: a script renamed twice could take a name meant for
  // another field ("price" to "price-2", then "price-2" to "price-3").
  bool first_visit(QPDFObjectHandle h) { return !h.isIndirect() || seen_.insert(h.getObjGen()).second; }

  void script(QPDFObjectHandle act) {
    QPDFObjectHandle code = act.getKey("/JS");
    if (code.isStream()) {
      if (!first_visit(code)) return;
      if (auto text = edited_script(decoded_stream_data(code), forms_)) {
        code.replaceStreamData(*text, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      }
    } else if (code.isString()) {
      if (auto text = edited_script(code.getStringValue(), forms_)) {
        act.replaceKey("/JS", QPDFObjectHandle::newString(*text));
      }
    }
  }

  // Without a list, every field of the file: now only the document's own
  // (the exclusion flag, meaningless without a list, goes).
  void field_list(QPDFObjectHandle act) {
    if (!act.hasKey("/Fields")) {
      if (own_list_.isNull()) return;
      act.replaceKey("/Fields", own_list_);
      const auto flags = int_of(act.getKey("/Flags"));
      if (flags && (*flags & 1) != 0) act.replaceKey("/Flags", QPDFObjectHandle::newInteger(*flags & ~1LL));
      return;
    }
    names(act, "/Fields");
  }

  // Fully qualified field names held as strings in `key`, one or an array;
  // references to fields name their copies already.
  void names(QPDFObjectHandle act, const char* key) {
    if (forms_.field_texts.empty()) return;
    QPDFObjectHandle held = act.getKey(key);
    if (held.isString()) {
      if (auto name = renamed(held)) act.replaceKey(key, *name);
    } else if (held.isArray() && first_visit(held)) {
      for (int i = 0; i < held.getArrayNItems(); ++i) {
        if (auto name = renamed(held.getArrayItem(i))) held.setArrayItem(i, *name);
      }
    }
  }

  std::optional<QPDFObjectHandle> renamed(QPDFObjectHandle name) const {
    if (!name.isString()) return std::nullopt;
    const std::string stored = name.getStringValue();
    const std::string text = utf8_of(stored);
    const std::size_t dot = std::min(text.find('.'), text.size());
    const auto found = forms_.field_texts.find(text.substr(0, dot));
    if (found == forms_.field_texts.end()) return std::nullopt;
    return QPDFObjectHandle::newString(stored_like(stored, found->second + text.substr(dot)));
  }

  EditForms forms_;
  QPDFObjectHandle own_list_ = QPDFObjectHandle::newNull();
  std::set<QPDFObjGen> seen_;
};

}  // namespace

Renames clashing_globals(const std::vector<QPDFObjectHandle>& base, const std::vector<QPDFObjectHandle>& added) {
  Renames renamed;
  if (base.empty() || added.empty()) return renamed;
  const ScriptNames base_names = names_of_scripts(base);
  const ScriptNames added_names = names_of_scripts(added);
  std::set<std::string> taken = base_names.used;
  taken.insert(added_names.used.begin(), added_names.used.end());
  for (const auto& name : added_names.declared) {
    if (!base_names.declared.contains(name)) continue;
    // "-" makes no name in a script.
    unsigned n = 2;
    while (taken.contains(name + "_" + std::to_string(n))) ++n;
    const std::string free = name + "_" + std::to_string(n);
    taken.insert(free);
    renamed.emplace(name, free);
  }
  return renamed;
}

void edit_form_actions(QPDF& qpdf, const std::vector<QPDFObjectHandle>& holders,
                       const std::vector<QPDFObjectHandle>& actions, const FormEdits& edits) {
  if (edits.fields.empty() && edits.globals.empty() && edits.own_fields.empty()) return;
  ActionEditor editor(qpdf, edits);
  for (const auto& holder : holders) editor.holder(holder);
  for (const auto& act : actions) editor.action(act, 0);
}

}  // namespace kavro::pdf
