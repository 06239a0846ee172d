// Reading annotation rectangles and form-field widgets through the object
// model, shared by the listings and by the save pipeline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/records.h"
#include "pdf/page_attrs.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// The dictionary's Rect when it is a direct array of exactly four finite
// numbers, as (smaller x, smaller y, larger x, larger y).
std::optional<BoxF> read_rect(const QPDFObjectHandle& annotation);

// The page's Widget annotations (indirect entries of Annots), in array order;
// empty for an unusable page or array.
std::vector<ipc::ObjectRef> list_form_widgets(PdfObjects& doc, ipc::ObjectRef page);

// "check", "text" or "choice" from FT and Ff through the Parent chain; nothing
// for read-only fields, radio buttons, push buttons, file selects and the rest.
std::optional<std::string> field_kind(PdfObjects& doc, ipc::ObjectRef widget);

// The widget's own Rect, as read_rect gives it.
std::optional<BoxF> field_rect(PdfObjects& doc, ipc::ObjectRef widget);

// The first state of AP/N other than Off; the empty text when there is none.
std::string checkbox_on_state(PdfObjects& doc, ipc::ObjectRef widget);

// Whether the field's Ff (through the Parent chain) has the multi-line flag.
bool is_multiline(PdfObjects& doc, ipc::ObjectRef widget);

// The field's MaxLen (through the Parent chain) when it is an integer above
// 0; nothing otherwise.
std::optional<std::size_t> max_length(PdfObjects& doc, ipc::ObjectRef widget);

// How a text or choice widget asks its value to be drawn.
struct FieldLook {
  bool multiline = false;
  // A text field of max_length cells, one character in each.
  bool comb = false;
  // The default appearance's font size is 0: the text shrinks to fit.
  bool auto_size = false;
  std::optional<std::size_t> max_length;
  // A password field, whose value is never drawn.
  bool password = false;
};
// The rules of the field behind `widget`: Ff and MaxLen through the Parent
// chain, the size of the DA found there or else on the form. A comb needs
// MaxLen and neither multi-line nor password nor file select.
FieldLook field_look(PdfObjects& doc, ipc::ObjectRef widget);

// One entry of a choice field's Opt: the value stored, and the text shown
// (the same for a plain entry; an empty pair gives two empty texts).
struct ChoiceOption {
  std::string value;
  std::string label;
};
// The field's Opt through the Parent chain; empty when it is no array.
std::vector<ChoiceOption> choice_options(PdfObjects& doc, ipc::ObjectRef widget);

// The label of the first option whose value is `value`, else `value`.
std::string choice_label(const std::vector<ChoiceOption>& options, const std::string& value);
// The value of the first option whose label is `label`, else `label` itself
// (a value already, or a text typed into an editable combo box).
std::string choice_value(const std::vector<ChoiceOption>& options, const std::string& label);

}  // namespace kavro::pdf
