// The one error type of the engine and of the application's engine client:
// wire codes, French messages and the data that two of the codes carry.
//
// One rule for each kind of failure, whatever the path:
// - Memory running out is a limit, not a fault: `out_of_memory()`, that is
//   too_large "mémoire". Only a decoder of one embedded picture may instead
//   drop that picture, as it drops a damaged one.
// - What qpdf throws goes through `qpdf_error` (pdf/qpdf_errors.h): a system
//   failure is io, memory follows the rule above, anything else unsupported.
//   Loading through the object model refuses unreadable or encrypted files
//   with unsupported as well. Only a document the engine built itself that
//   qpdf then refuses is internal (memory still follows the rule above).
// - An office package tells why a part it needs gave nothing: over its
//   budget, a wrong CRC or encryption each have their reason below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::ipc {

// Declaration order is the wire order; do not reorder.
enum class ErrorCode : std::uint8_t {
  password_required,
  bad_password,
  corrupted,
  io,
  no_such_doc,
  too_large,
  cancelled,
  unsupported,
  bad_range,
  bad_url,
  bad_image,
  edit_failed,
  same_file,
  already_open,
  file_changed,
  file_exists,
  read_only,
  worker_crashed,
  not_scanned,
  worker_timeout,
  internal,
};

inline constexpr int kErrorCodeCount = 21;

// What happened, where the code alone would tell it wrong: the message says it.
enum class ErrorReason : std::uint8_t {
  none,
  no_space,           // io: the disk is full (or the user's quota used up)
  task_engine,        // worker_crashed, worker_timeout: an engine started for one
                      // task (a conversion, a preview), with no document in it
  package_budget,     // too_large: an office file that unpacks to more than its budget
  package_crc,        // corrupted: a part of an office file fails its CRC-32
  encrypted_package,  // unsupported: an office file protected by a password
  draw_time,          // too_large: a page that takes too long to draw
  image_pixels,       // too_large: an image file with more pixels than one page takes
  all_pixels,         // too_large: image files with more pixels together than a conversion takes
  bill_over_content,  // unsupported: the bottom of a page shows what a QR bill would cover
  not_regular,        // io: a folder, pipe or device where a document file was named
  encrypted_pdf,      // unsupported: a protected PDF the object model cannot rewrite
  all_hidden,         // unsupported: a presentation whose every slide is hidden
  other_owner,        // read_only: another owner's file the user may write but not read
  unread_image,       // unsupported: a photo whose data cleaning cannot reach
};

// The label of too_large when memory ran out.
inline constexpr const char* kLabelMemory = "mémoire";

struct EngineError {
  ErrorCode code = ErrorCode::internal;
  // The label of too_large (never sent), the message of internal (sent), or
  // for worker_crashed and worker_timeout the working copy kept on disk when
  // the document had to be closed.
  std::string detail;
  // already_open: the id of the document already open with that file
  // (raised by the application only).
  std::uint64_t doc_id = 0;
  // worker_crashed and worker_timeout: no new engine could take the document
  // over, so it was closed (raised by the application only).
  bool doc_closed = false;
  ErrorReason reason = ErrorReason::none;

  static EngineError of(ErrorCode code) { return {code, {}, 0, false}; }
  // io; a full disk says so. `system_error` is an errno value.
  static EngineError io_failure(int system_error);
  static EngineError too_large(std::string label) { return {ErrorCode::too_large, std::move(label), 0, false}; }
  static EngineError internal(std::string message) { return {ErrorCode::internal, std::move(message), 0, false}; }
  static EngineError already_open(std::uint64_t doc) { return {ErrorCode::already_open, {}, doc, false}; }
  static EngineError out_of_memory() { return too_large(kLabelMemory); }
  static EngineError with_reason(ErrorCode code, ErrorReason reason) { return {code, {}, 0, false, reason}; }

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

std::string_view wire_code(ErrorCode code);
// "no_space", "task", "budget", "crc", "encrypted", "draw_time", "pixels",
// "all_pixels", "covers", "not_file", "protected", "owner", "image"; empty
// for none.
std::string_view reason_code(ErrorReason reason);
std::optional<ErrorCode> error_code_from_wire(std::string_view code);

// The text of the reply "Err": the wire code, "internal:" + message, or the
// code, ":" and its reason ("io:no_space").
std::string error_wire_text(const EngineError& error);
// The error of a wire text "{code}:{reason}" that a reason refines; none for
// any other text.
std::optional<EngineError> refined_error_from_wire(std::string_view text);

// The French message shown to the user.
std::string engine_error_message(const EngineError& error);

}  // namespace kavro::ipc
