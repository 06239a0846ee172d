// Limits of the application's own state, each with its reason and, where it
// is reported as too_large, the French label shown to the user.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::app {

// One engine process per document: more would exhaust memory and processes.
inline constexpr std::size_t kMaxOpenDocuments = 16;
inline constexpr const char* kLabelOpenDocuments = "documents ouverts";

// The recent list the start page shows.
inline constexpr std::size_t kMaxRecentFiles = 12;

// Command failures kept for the diagnostics report.
inline constexpr std::size_t kMaxJournalLines = 30;

// Undo states kept per document, and the bytes of snapshot files over all
// documents, so that undo history cannot fill the temporary disk.
inline constexpr std::size_t kMaxUndoPerDocument = 10;
inline constexpr std::uint64_t kMaxUndoTotalBytes = 1'073'741'824;
// A working copy larger than this is not copied for undo (300 MiB).
inline constexpr std::uint64_t kMaxSnapshotBytes = 314'572'800;

// Images picked for stamps, kept by path until the application ends.
inline constexpr std::size_t kMaxPickedImages = 50;
inline constexpr const char* kLabelPickedImages = "images";

// Files the commands created in one session that the page can still open or
// show in their folder.
inline constexpr std::size_t kMaxCreatedFiles = 1000;
// Parts of a dossier and photos of a photo list.
inline constexpr std::size_t kMaxDossierParts = 100;
inline constexpr std::size_t kMaxPhotos = 100;
inline constexpr const char* kLabelPhotos = "photos";
// Overlapping previews share this many engines; later ones wait.
inline constexpr std::size_t kMaxPreviewEngines = 2;

// Files waiting for the front end, and files taken from one drop or start.
inline constexpr std::size_t kMaxLaunchFiles = 8;

// Protected files kept for their password's retry (one per place a document
// could take).
inline constexpr std::size_t kMaxPendingPasswords = kMaxOpenDocuments;

// An output file larger than this is not moved into place (the engine cannot
// read back more either).
inline constexpr std::uint64_t kMaxOutputBytes = 524'288'000;

// The own file is read whole once when opened and after each save, so that a
// change of its status alone does not refuse a save; a larger file is
// refused then, as if rewritten (1 GiB).
inline constexpr std::uint64_t kMaxDigestBytes = 1'073'741'824;

// Seconds the engine has to open a file, and to open again the working copy
// after an edit.
inline constexpr std::uint64_t kOpenSeconds = 30;
inline constexpr std::uint64_t kReopenSeconds = 30;

// The longest part of a file name that goes into a temporary sibling's name.
inline constexpr std::size_t kSiblingNameChars = 40;
// "name (2)" to "name (999)" are tried for a free output name; past that the
// folder is not one a person keeps.
inline constexpr int kMaxUniqueNumber = 999;

}  // namespace kavro::app
