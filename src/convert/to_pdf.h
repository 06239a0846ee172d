// Conversion of files to one PDF: the choice of converter by the first
// input's extension, the image and plain-text converters, and the hand-over
// to the Word, spreadsheet and presentation converters (converters.h).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/error.h"

namespace kavro::convert {

inline constexpr std::size_t kMaxImageInputs = 100;
inline constexpr std::uint64_t kMaxImageFileBytes = 30ull << 20;
inline constexpr std::uint64_t kMaxTextFileBytes = 5ull << 20;
inline constexpr const char* kLabelImages = "images";
inline constexpr const char* kLabelImage = "image";
inline constexpr const char* kLabelTextFile = "fichier";

enum class Converter { images, text, docx, xlsx, pptx, none };

// Lower-cased text after the last "." of the final component (not its first
// character); empty when there is none.
std::string path_extension(std::string_view path);
Converter choose_converter(std::string_view first_path);

// Writes `out` only at the end, after every page was produced.
std::expected<void, ipc::EngineError> files_to_pdf(const std::vector<std::string>& files, const std::string& out,
                                                   const std::string& lang);
// The request: a temporary sibling, reopened with PDFium, renamed over `dest`.
std::expected<void, ipc::EngineError> handle_to_pdf(const std::string& dest, const std::vector<std::string>& files,
                                                    const std::string& lang);

}  // namespace kavro::convert
