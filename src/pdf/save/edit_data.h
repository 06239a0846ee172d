// The editor record stored with every annotation this program writes (but
// images and redaction zones), so that a later listing can hand the item back
// to the front end while the annotation and its page have not moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/ann.h"
#include "ipc/records.h"
#include "pdf/page_attrs.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// The record's compact JSON: v, vb, rot, rect, then the item with its members
// in name order; nothing for im and rd items.
std::optional<std::string> edit_data_json(const ipc::Ann& item, const BoxF& page_box, std::uint16_t rotation,
                                          const BoxF& rect);

// Builds and stores the record on a new annotation; every obstacle (a missing
// dictionary, no readable Rect, a record above 512 KiB) means no record.
void annotation_edit_data(PdfObjects& doc, ipc::ObjectRef annotation, const ipc::Ann& item, const BoxF& page_box,
                          std::uint16_t rotation);

// PDFKavroEdit as a hexadecimal string, after the writer's keys.
void store_edit_data(QPDFObjectHandle& annotation, std::string_view json);

}  // namespace kavro::pdf
