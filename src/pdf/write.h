// Writing PDFs beside their destination: temporary sibling names, and the
// write, reopen, verify and rename routine every produced PDF goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/result.h"

namespace kavro::pdf {

// "." + file name (first 40 characters) + "." + tag + "-" + 16 hex digits, in
// the target's directory. A new name on every call; nothing is touched.
std::string temp_sibling_path(const std::string& target_path, std::string_view tag);

// 16 bytes no other call gives, in this process or another: the second half
// of the identifier of a file written anew.
std::string new_file_identifier();

// Puts `tmp` on disk and renames it over `dest`; io when either fails.
Status move_into_place(const std::string& tmp, const std::string& dest);

// `body` writes a complete PDF at the temporary path it is given. The file is
// reopened with PDFium, its page count compared when `expected_pages` is set,
// and renamed over `dest`; on any failure it is removed and `dest` unchanged.
Status write_verified(const std::string& dest, std::optional<std::uint16_t> expected_pages,
                      const std::function<Status(const std::string& tmp)>& body);

// The body of SetInfo: the source with a new Info dictionary, written to `tmp`.
Status run_set_info(const std::string& source, const std::string& title, const std::string& author,
                    const std::string& subject, const std::string& keywords, const std::string& tmp);

}  // namespace kavro::pdf
