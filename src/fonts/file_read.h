// Reading a whole font file without ever blocking on a special file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavro::fonts {

// The bytes of a regular file of at most `max_bytes`; nullopt for anything
// else (missing, too large, a FIFO or device, unreadable). With
// `follow_links` false a symbolic link is refused.
std::optional<std::string> read_font_file(const std::string& path, bool follow_links, std::uint64_t max_bytes);

}  // namespace kavro::fonts
