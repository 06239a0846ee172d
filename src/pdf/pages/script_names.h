// Field names inside a form's scripts. When a join renames the fields it
// brings along (price becomes price-2), the scripts that came with them must
// look up the new names, or they would compute from the other copy's fields.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pdf {

// `script` with the field names of `renamed` (a top-level name, as the
// script's own encoding writes it, to its new name) changed where the script
// names a field: a string literal passed to getField, and the literals of
// the field list of AFSimple_Calculate (its arguments after the first, in an
// array or as one comma-separated literal). A literal is changed only when it
// is a whole argument (nothing but ")", "," or "]" follows it) holding a
// renamed name, or when it starts an argument with a dotted name whose first
// part is renamed ("price.net" under "price"). Comments, other strings and
// names inside longer ones stay. Nothing when no name changed.
std::optional<std::string> rename_script_fields(std::string_view script,
                                                const std::map<std::string, std::string>& renamed);

}  // namespace kavro::pdf
