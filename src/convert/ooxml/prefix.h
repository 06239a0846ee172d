// Element prefixes of office parts. Some spreadsheet producers prefix every
// element (x:worksheet, x:c); others declare a default namespace or a prefix
// of their own choosing. Both are brought back to the names the readers match.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kavro::convert {

// Unchanged unless the root is a prefixed sst, workbook, worksheet,
// styleSheet or chartsheet within the first 2000 bytes.
std::string strip_root_prefix(std::string text);

// A namespace and the prefix its elements are matched by.
struct NamespacePrefix {
  std::string_view uri;
  std::string_view prefix;
};

// The text with every element name of a listed namespace written with that
// namespace's prefix, whichever prefix (or default namespace) declared it in
// scope. Elements of other namespaces, and prefixes declared nowhere, keep
// their names; attributes, text and declarations are left as they are.
std::string canonical_prefixes(std::string_view text, std::span<const NamespacePrefix> known);

}  // namespace kavro::convert
