/*
 * Writes lists of decoded engine records as JSON arrays. One function for each record type passes
 * its vector to a shared template, which leaves the keys and their order to the record codec.
 */
#include "app/commands/doc_records.h"

#include <cstdint>

#include "ipc/record_codec.h"

namespace kavro::app {
namespace {

// The page receives the engine's records as the engine wrote them.
template <class T>
void write_list(std::string& out, const std::vector<T>& items) {
  // The float form is chosen here for all five lists, so a change affects the numbers of each of
  // them.
  ipc::JsonWriter w(out);
  ipc::codec::write_value(w, items, ipc::FloatForm::shortest);
}

}  // namespace

void write_fields(std::string& out, const std::vector<ipc::Field>& fields) { write_list(out, fields); }
void write_annots(std::string& out, const std::vector<ipc::Existing>& annots) { write_list(out, annots); }
void write_chars(std::string& out, const std::vector<ipc::Ch>& chars) { write_list(out, chars); }
void write_blocks(std::string& out, const std::vector<ipc::Block>& blocks) { write_list(out, blocks); }
void write_outline(std::string& out, const std::vector<ipc::OutlineItem>& items) { write_list(out, items); }

}  // namespace kavro::app
