// Field names and global names inside a form's scripts. When a join renames
// the fields it brings along (price becomes price-2), the scripts that came
// with them must look up the new names, or they would compute from, clear or
// send the other copy's fields; and a function their document scripts define
// must not replace the receiving document's function of the same name.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kavro::pdf {

struct ScriptEdits {
  // Top-level field names, as the script's own encoding writes them, to
  // their new names.
  std::map<std::string, std::string> fields;
  // Names the document scripts declare at their top level, to new names.
  std::map<std::string, std::string> globals;
  // A script array of the document's own fields (`["a","b"]`), given to a
  // resetForm() that names none, so that it still clears only them; empty:
  // such a call stays.
  std::string own_fields;
};

// `script` with the edits made, nothing when none applies. A field name is
// changed where the script names a field: a string literal passed to
// getField, and the literals of a field list (the fields of
// AFSimple_Calculate after its first argument, the list of resetForm, the
// aFields of submitForm, exportAsFDF and exportAsXFDF, given in place or as
// an aFields property), in an array or as one comma-separated literal. A
// literal is changed only when it is a whole argument (nothing but ")", ",",
// "]" or "}" follows it) holding a renamed name, or when it starts an
// argument with a dotted name whose first part is renamed ("price.net" under
// "price"). A global is changed wherever it stands as a name, but not as a
// property (after "." or as an object key). Comments, other strings, regular
// expressions and names inside longer ones stay.
std::optional<std::string> edit_script(std::string_view script, const ScriptEdits& edits);

// The field renames alone.
std::optional<std::string> rename_script_fields(std::string_view script,
                                                const std::map<std::string, std::string>& renamed);

// The names a script declares at its top level (functions and variables),
// and every name it uses, in the script's own encoding.
struct ScriptNames {
  std::set<std::string> declared;
  std::set<std::string> used;
};
ScriptNames script_names(std::string_view script);

}  // namespace kavro::pdf
