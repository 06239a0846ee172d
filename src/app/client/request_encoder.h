// The application's half of the request wire format: one Req as the compact,
// externally tagged JSON text of a request frame body, and the value forms
// that the application's JSON replies share with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ipc/json_writer.h"
#include "ipc/req.h"

namespace kavro::app {

// The body of one request frame. Never fails; validates nothing.
std::string encode_request(const ipc::Req& request);

// Appends the request's JSON text to `out`.
void write_req(const ipc::Req& request, std::string& out);

// A 32-bit float in the application's canonical form: the shortest digits
// that read back to the same float, "2.0", "0.1", "1e+13", "1.5e-7", "-0.0";
// NaN and infinities as null.
void append_f32_text(std::string& out, float value);

// Value writers on the shared compact writer, in the application's forms.
void write_f32(ipc::JsonWriter& w, float value);
void write_f32_list(ipc::JsonWriter& w, std::span<const float> values);
void write_u16_list(ipc::JsonWriter& w, std::span<const std::uint16_t> values);
void write_u32_list(ipc::JsonWriter& w, std::span<const std::uint32_t> values);
void write_string_list(ipc::JsonWriter& w, std::span<const std::string> values);
void write_optional_string(ipc::JsonWriter& w, const std::optional<std::string>& value);

// One annotation, internally tagged: {"k":"<tag>", members in order}.
void write_ann(ipc::JsonWriter& w, const ipc::Ann& ann);
// The tag of an annotation kind, in variant order: hl, pen, tx, ... me.
std::string_view ann_tag(std::size_t index);

}  // namespace kavro::app
