// Limits of the application's commands: how long each waits for its engine,
// and how much of each input it takes; a `too_large` limit has its French
// label beside it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "ipc/limits.h"

namespace kavro::app {

// ---- Time an engine has for one request, in seconds.
// Rendering, reading a document's records, reopening an earlier version and
// closing are quick on any real document.
inline constexpr std::uint64_t kRenderSeconds = 30;
inline constexpr std::uint64_t kQuerySeconds = 30;
inline constexpr std::uint64_t kPrevVersionSeconds = 30;
inline constexpr std::uint64_t kCloseSeconds = 30;
// Saving writes, verifies and replaces a whole document.
inline constexpr std::uint64_t kSaveSeconds = 300;
// The privacy report reads every page of up to 400; a clean-up rewrites the whole file.
inline constexpr std::uint64_t kPrivacySeconds = 300;
inline constexpr std::uint64_t kSanitizeSeconds = 300;
// Reading bills renders up to 200 pages; adding one rewrites the file.
inline constexpr std::uint64_t kQrReadSeconds = 300;
inline constexpr std::uint64_t kQrAddSeconds = 30;
// A language code of the printed bill ("de", "fr-CH"), never longer.
inline constexpr std::size_t kMaxQrLangBytes = 8;
inline constexpr std::uint64_t kProtectSeconds = 300;
// The page text of a long document takes time; the notes do not.
inline constexpr std::uint64_t kFindAllSeconds = 300;
inline constexpr std::uint64_t kSearchNotesSeconds = 30;
// A folder search opens and searches each file within these...
inline constexpr std::uint64_t kFileOpenSeconds = 30;
inline constexpr std::uint64_t kFileSearchSeconds = 30;
// ...starts no further file after this long...
inline constexpr std::chrono::seconds kFolderBudget{120};
// ...reads at most this many files...
inline constexpr std::size_t kMaxFolderFiles = 300;
// ...with at most this many engines at once besides the cores: each holds a whole document.
inline constexpr unsigned kMaxFolderEngines = 16;
// A file above this many pages is searched in ranges of kRangePages, each by an engine of its own: one
// long file then does not end the run alone, and opening is cheap next to searching.
inline constexpr std::size_t kSplitPages = 500;
inline constexpr std::size_t kRangePages = 250;

// ---- Searching.
// A query as the front end may send it, and as it is searched once trimmed
// (the engine's own bound).
inline constexpr std::size_t kMaxQueryBytes = 1024;
inline constexpr std::size_t kMaxTrimmedQueryBytes = ipc::kMaxSearchQueryBytes;
inline constexpr const char* kLabelQuery = "requête";
// One hit pair counts at most this much, so a degenerate page cannot dominate the list.
inline constexpr std::uint64_t kMaxPairCount = 1'000'000;
// The page text is asked for in slices of this many pages, so that progress can be told and an
// overtaken search stops within a slice (tens of ms when the text is not yet extracted).
inline constexpr std::uint64_t kSlicePages = 64;

// ---- Inputs from the front end.
// Print widths the front end computes; wider is refused before the engine.
inline constexpr std::int32_t kMinPrintWidth = 100;
inline constexpr std::int32_t kMaxPrintWidth = 4096;
inline constexpr const char* kLabelPrintWidth = "largeur d'impression";
// Each text of the properties dialog, as the engine's own limit on them.
inline constexpr std::size_t kPropertyChars = ipc::kMaxPropertyChars;
// A property the front end sends; more cannot be a title typed by a person.
inline constexpr std::size_t kMaxPropertyBytes = 4000;
inline constexpr const char* kLabelProperties = "propriétés";
// A clean-up list longer than the ten kinds is not one the page sends.
inline constexpr std::size_t kMaxCleaningWords = 10;
// A password longer than this cannot be one the engine would accept.
inline constexpr std::size_t kMaxPasswordBytes = 1024;
// A stamp image is shown on a page; larger files are not images of that use.
inline constexpr std::size_t kMaxImageBytes = 10'485'760;
inline constexpr const char* kLabelImage = "image";
// Longer inputs are not references the reference helper builds.
inline constexpr std::size_t kMaxReferenceInputBytes = 64;
// A blank document: pages, and sides in points (a side beyond the protocol's
// bound is not a page; below one inch is not paper).
inline constexpr std::uint16_t kMaxBlankPages = 500;
inline constexpr float kMinBlankSide = 72.0f;
inline constexpr float kMaxBlankSide = ipc::kMaxPageSide;

// ---- Page and document commands.
// Page operations change the page tree only; inserting, splitting, imposing,
// stamping and compressing read or write whole documents.
inline constexpr std::uint64_t kPageOpSeconds = 30;
inline constexpr std::uint64_t kInsertSeconds = 300;
inline constexpr std::uint64_t kExtractSeconds = 30;
inline constexpr std::uint64_t kMergeSeconds = 30;
// Conversion to PDF: files chosen at once, and the time an engine may take.
inline constexpr std::size_t kMaxConvertInputs = 100;
inline constexpr std::uint64_t kConvertSeconds = 300;
inline constexpr std::uint64_t kSplitSeconds = 300;
inline constexpr std::uint64_t kImposeSeconds = 300;
inline constexpr std::uint64_t kDecorateSeconds = 300;
inline constexpr std::uint64_t kCompressSeconds = 300;
inline constexpr std::uint64_t kSystemFontsSeconds = 300;
inline constexpr std::uint64_t kPhotoPreviewSeconds = 60;
inline constexpr std::uint64_t kPhotosSeconds = 900;
inline constexpr std::size_t kMaxPageIndices = 65'535;
// A scan request recognises or renders every page it names: 120 s, then 8 s
// a page, for at most 300 pages.
inline constexpr std::uint64_t kScanBaseSeconds = 120;
inline constexpr std::uint64_t kScanPageSeconds = 8;
inline constexpr std::size_t kMaxScanIndices = 300;
inline constexpr std::size_t kMaxCropMargins = 4;
inline constexpr std::size_t kMaxRangeBytes = 200;
inline constexpr std::size_t kMaxLabelChars = 30;
inline constexpr std::uint64_t kMaxSplitParts = 500;
inline constexpr std::size_t kMaxMergeFiles = 50;
inline constexpr const char* kLabelFiles = "fichiers";
inline constexpr std::size_t kMaxDecorKindBytes = 16;
inline constexpr std::size_t kMaxDecorTextBytes = 1000;
inline constexpr std::size_t kMaxDecorPosBytes = 4;
inline constexpr std::size_t kMaxDecorColorBytes = 16;
inline constexpr std::size_t kMaxFontFamilies = 5000;

// ---- System.
// A HOME shorter than this is not masked in crash texts (it would mask too much).
inline constexpr std::size_t kHomeMinBytes = 4;
// The crash file read at start-up, in bytes, and the text shown from it.
inline constexpr std::size_t kCrashReadBytes = 16'384;
inline constexpr std::size_t kCrashTextChars = 4'000;
// A longer address is not one of the product's pages.
inline constexpr std::size_t kMaxSiteUrlBytes = 200;

}  // namespace kavro::app
