// Codecs that several commands share: the bill and page-list arguments the
// front end sends, the size check of a bill, and the writer of file lists.
// Argument readers take the command's reader at the member's value (as
// CommandArgs::read hands it) and record their failure on it. Records the
// page receives go out through ipc/record_codec.h's writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/client/limits.h"
#include "ipc/json_reader.h"
#include "ipc/json_writer.h"
#include "ipc/records.h"

namespace kavro::app {

// A bill as an object (iban, creditor, currency and ref_type required) or an
// array of 6 to 10 members in order; addresses as objects or arrays of up to
// 7 strings, every member defaulting to empty text.
[[nodiscard]] bool read_bill(ipc::JsonReader& r, ipc::Bill& out);

// A JSON array of integers 0 to 65535, in order, repetitions kept.
[[nodiscard]] bool read_u16_list(ipc::JsonReader& r, std::vector<std::uint16_t>& out);

// A JSON array of numbers held as 32-bit floats, in order.
[[nodiscard]] bool read_f32_list(ipc::JsonReader& r, std::vector<float>& out);

// A decoration as an object (kind and text required, unknown keys skipped, a
// repeated key refused) or an array in field order; missing fields take their
// defaults (empty texts, 0, start 1, skip_first false).
[[nodiscard]] bool read_decor(ipc::JsonReader& r, ipc::Decor& out);

bool bill_within_limits(const ipc::Bill& bill);

// [{"id":..,"name":..}, ...] for the items of a file list (ListedFile).
template <class Items>
std::string write_list_item(const Items& items) {
  std::string out;
  ipc::JsonWriter w(out);
  w.begin_array();
  for (const auto& item : items) w.begin_object().key("id").u64(item.id).key("name").string(item.name).end_object();
  w.end_array();
  return out;
}

}  // namespace kavro::app
