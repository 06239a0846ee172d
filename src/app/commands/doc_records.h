// The JSON the front end receives for what a document holds (form fields,
// annotations, characters, text blocks, bookmarks), written from the decoded
// records so that only these keys reach it, and the text clean-ups that
// several reading commands share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "ipc/resp.h"

namespace kavro::app {

// Each writes a JSON array of objects, keys in the front end's order.
void write_fields(std::string& out, const std::vector<ipc::Field>& fields);
// "edit", "text" and "da" only when the record has them.
void write_annots(std::string& out, const std::vector<ipc::Existing>& annots);
void write_chars(std::string& out, const std::vector<ipc::Ch>& chars);
void write_blocks(std::string& out, const std::vector<ipc::Block>& blocks);
// "page" null for a bookmark that leads to no page.
void write_outline(std::string& out, const std::vector<ipc::OutlineItem>& items);

using base::clean_text;
using base::trim_white_space;

}  // namespace kavro::app
