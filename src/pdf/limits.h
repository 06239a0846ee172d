// Limits of the engine's document layer, each with its reason and, where it
// is reported as too_large, the French label shown to the user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc/limits.h"

namespace kavro::pdf {

// Larger inputs would not fit the engine's 3 GiB address space when parsed.
inline constexpr std::uint64_t kMaxInputFileBytes = 524'288'000;
inline constexpr const char* kLabelFileSize = "taille du fichier";

// Pages and page sides: the protocol's own bounds.
using ipc::kMaxPages;
using ipc::kMaxPageSide;
inline constexpr const char* kLabelPageCount = "nombre de pages";

// One rendering may not exceed this many pixels (160 MB of BGRA).
inline constexpr std::uint64_t kMaxRenderPixels = 40'000'000;
inline constexpr const char* kLabelRenderResolution = "résolution de rendu";

// A page whose drawing takes longer is given up: the page view waits 30 s
// for a page and its JPEG, and a real page takes a small part of this even
// on a slow machine; conversions and checks draw pages one at a time.
inline constexpr int kMaxDrawMilliseconds = 15'000;
inline constexpr const char* kLabelDrawTime = "temps de rendu";
// Nodes PDFium may walk for one layer-visibility expression of a page it
// draws. It walks every path of it again for each object the expression
// governs, in steps the drawing cannot pause, so this bounds what one object
// costs there (about 40 us; a real expression names a few groups). A page
// whose expressions pass it is not drawn.
inline constexpr std::uint64_t kMaxVisibilityNodes = 1'000;
// Objects a page's resources and annotations may reach for that measure;
// past it the page is not drawn either.
inline constexpr std::size_t kMaxGuardedObjects = 1'000'000;
// What PDFium keeps of a page it loads or draws, as measured on pages of
// each kind: a form it builds about 5.3 KB before its content, a page
// object it makes (a path painted, a text shown, a picture) 180 to 330
// bytes, any other operator (a point of a path) about 12.
inline constexpr std::uint64_t kBuiltFormBytes = 6'000;
inline constexpr std::uint64_t kBuiltObjectBytes = 350;
inline constexpr std::uint64_t kBuiltOperatorBytes = 16;
// A page is loaded only when PDFium keeps less than this of it, and drawn
// only when what its drawing builds on top (its annotations' appearances,
// its patterns, glyphs and soft masks) stays below it too: with its text
// (some 200 bytes a character) and its picture (up to 280 MB) the engine
// stays within its 3 GiB. A plot drawing each of 100,000 markers as a form
// still loads (some 600 MB); 265,000 nested forms (2.4 GB) do not.
inline constexpr std::uint64_t kMaxPageBuildBytes = 1'200'000'000;
// Operators PDFium may read to draw a page, each counted every time it is
// drawn: a pattern's cell for every object painted with it, a form for
// every Do. Most of it cannot be paused, so this bounds a drawing's time
// where the time limit cannot (about 20 s at 0.5 us each).
inline constexpr std::uint64_t kMaxDrawnOperators = 40'000'000;
// Forms nested deeper are not built: PDFium's own bound.
inline constexpr int kMaxFormLevels = 40;
// Contents read to measure one page (a stream read in one set of resources
// counts once however often it is drawn), and bytes of their data: past
// either the page is not drawn.
inline constexpr std::size_t kMaxWalkedContents = 100'000;
inline constexpr std::size_t kMaxCountedContent = std::size_t{256} << 20;
// UTF-16 units of an annotation's text that PDFium may lay out, while a page
// is drawn, in the popup it makes of it: a popup is 200 points square and
// shows far fewer.
inline constexpr std::size_t kMaxPopupTextUnits = 2'000;

// Widths the page view may ask for.
inline constexpr int kMinRenderWidth = 16;
inline constexpr int kMaxRenderWidth = 8192;
// A JPEG side: the format holds 65,535 pixels and libjpeg writes 65,500.
// A page image that would be taller is drawn narrower than asked, so that
// the page still shows (its view scales the image to the page).
inline constexpr std::int32_t kMaxJpegSide = 65'500;

// Pages kept loaded after rendering, so that a new width of the same page
// does not decode its images again; a photo page holds some 40 MB decoded.
inline constexpr std::size_t kMaxKeptPages = 4;
// Kept pages are let go while the engine's resident memory is above this,
// far below its 3 GiB address space.
inline constexpr std::uint64_t kKeptPagesResidentBytes = 768ull << 20;
// Threads that encode one rendered page side by side: past this the encoding
// stops getting faster and takes cores from other engines.
inline constexpr int kMaxEncodeThreads = 4;

// The Text reply stays a bounded size.
inline constexpr std::size_t kMaxPageTextBytes = 2'000'000;

// Characters answered to PageChars.
inline constexpr std::uint64_t kPageCharsCap = 50'000;

// ---- Redaction burnt in by rendering: the work and memory of one save.
// Pages rendered per save; each picture holds up to 160 MB.
inline constexpr std::size_t kMaxRedactPages = 200;
// Zone pages burnt together in one small document: PDFium's rewriting of a
// page walks the whole document it is in, and the fonts the pages share are
// loaded once a document; eight weigh one against the other best on a long
// manual.
inline constexpr std::size_t kRedactBatchPages = 8;
inline constexpr const char* kLabelRedactPages = "pages biffées";
// Zone pages are rendered at this resolution, within these widths.
inline constexpr float kRedactDpi = 300;
inline constexpr int kMinRedactWidth = 16;
inline constexpr int kMaxRedactWidth = 5000;
// Characters read under one zone.
inline constexpr std::uint64_t kRedactCharsCap = 5'000'000;
// A zone page's content is cut where the zones touch it up to this size;
// read operation by operation it takes some twenty times its bytes, and a
// longer one is written again by PDFium instead.
inline constexpr std::size_t kMaxKeptContentBytes = 16 << 20;
// Objects of a form a redaction zone touches that are listed to cut the
// form inside, the forms within it included; a form with more goes whole.
inline constexpr int kMaxCutFormObjects = 100'000;
// Forms within forms a zone touches are cut inside this many down from the
// page (a placed page drawn as a form within a form is two); those further
// down go whole.
inline constexpr int kMaxCutFormDepth = 8;
// Points a path a zone touches is followed by, its curves flattened, to cut
// its geometry out of the zones; a path with more goes whole.
inline constexpr std::size_t kMaxCutPathPoints = 4'000'000;
// Streams read to learn what one page or drawing uses of its resources
// through the forms and patterns that borrow them.
inline constexpr std::size_t kMaxBorrowingStreams = 10'000;
// Past this many rectangles to restore, the pairwise merge would cost too
// much: one bounding rectangle takes their place.
inline constexpr std::size_t kMaxMergedRects = 2000;
// Redaction terms of one save, and their bytes together (a term may be as
// long as the text under a zone: long tokens and keys are what people
// redact). The scrub's search costs the same whatever the number and length
// of the terms; its automaton takes about 24 bytes per byte of them.
inline constexpr std::size_t kMaxRedactTerms = 100'000;
inline constexpr std::size_t kMaxRedactTermBytes = 4'000'000;
inline constexpr const char* kLabelRedactTerms = "mots biffés";

// ---- Text edits of one save.
inline constexpr std::size_t kMaxTextEdits = 2000;
inline constexpr std::size_t kMaxTextEditIds = 100'000;
inline constexpr const char* kLabelEdits = "modifications";
// Characters of one retyped line.
inline constexpr std::size_t kMaxTextEditChars = 2000;
// A substitute font file larger than this is not one we provide.
inline constexpr std::uint64_t kMaxFontFileBytes = 41'943'040;
// The room a retyped line may take up to the page's right edge.
inline constexpr float kTextEditRightMargin = 18;

// ---- Reading replies: each bounds a reply the application must hold.

// Annotations and form fields listed for one document.
inline constexpr std::size_t kMaxAnnots = 50'000;
inline constexpr std::size_t kMaxFields = 5'000;
// Values of one save: the same bound as the listing that offers them.
inline constexpr const char* kLabelFields = "champs";
// Characters of a note's text, in listings and in searches of notes.
inline constexpr std::size_t kMaxNoteChars = 10'000;
// A default appearance string longer than this is not one a form uses.
inline constexpr std::size_t kMaxDaBytes = 200;
// Our own editing record is read only up to this size; larger is not ours.
inline constexpr std::size_t kMaxEditBytes = 524'288;
// The widget and at most 15 ancestors make a field name.
inline constexpr int kMaxNameDepth = 16;
// Text items of a page's blocks; more would make the reply and the line search unbounded.
inline constexpr std::size_t kMaxTextItems = 20'000;

// ---- Outline: bounds that keep a damaged or hostile outline cheap.
inline constexpr int kMaxOutlineLevel = 12;
inline constexpr std::size_t kMaxOutlineItems = 5'000;
inline constexpr std::size_t kMaxTitleChars = 300;
// Entries of the catalogue's /Dests dictionary and of the /Dests name tree.
inline constexpr std::size_t kMaxDestsEntries = 20'000;
inline constexpr std::size_t kMaxOutlineNames = 20'000;
inline constexpr int kMaxNameTreeLevel = 16;
// Named destinations resolved through other names at most this deep.
inline constexpr int kMaxDestNameLevel = 4;

// ---- Searching: the work and memory of one search.
// Page texts kept between searches (200 MiB); pages beyond it are extracted again.
inline constexpr std::size_t kPageTextBudget = 209'715'200;
inline constexpr std::size_t kMaxQueryBytes = ipc::kMaxSearchQueryBytes;
// Notes of one file: annotations per page, notes, bytes kept, source bytes per note.
inline constexpr std::size_t kMaxAnnotsPerPage = 5'000;
inline constexpr std::size_t kMaxNotes = 50'000;
inline constexpr std::size_t kMaxNotesBytes = 52'428'800;
inline constexpr std::size_t kMaxNoteSourceBytes = 40'000;

// ---- Page attributes and writing.
// Pages nodes from the root down to the one that lists a page, both counted:
// PDFium lists no page below more (it counts it and cannot load it), so
// listing, inheriting, counting and writing pages all stop here, and a page
// operation on a deeper tree is refused rather than write pages that some
// reader loses.
inline constexpr int kMaxPageTreeDepth = 1024;
inline constexpr const char* kLabelPageTreeDepth = "profondeur de l'arbre des pages";
// A Parent chain is at most this many dictionaries: a page and the nodes
// above it. Loops end here too.
inline constexpr int kMaxParentChain = kMaxPageTreeDepth + 1;
// A page with more top-level objects is judged on these alone.
inline constexpr int kMaxScanObjects = 20'000;
// Documents numbered beyond this are renumbered on load, so that the number of
// new objects stays far from the 32-bit limit and tables stay dense.
inline constexpr std::uint32_t kRenumberAbove = 8'000'000;
// Characters of the target's name kept in a temporary file's name.
inline constexpr std::size_t kMaxTempNameChars = 40;
// Characters of an Info property kept before trimming.
inline constexpr std::size_t kMaxInfoChars = ipc::kMaxPropertyChars;

// ---- Page operations.
// Crop margins beyond this are not a margin of any real page.
inline constexpr float kMaxCropMargin = 2000;
// A cropped page keeps at least half an inch each way, so it stays a page.
inline constexpr float kMinCroppedSide = 36;
// Pages of a document that an insertion builds.
inline constexpr std::uint32_t kMaxInsertedTotal = kMaxPages;
inline constexpr const char* kLabelPages = "pages";
// Files one split writes.
inline constexpr std::size_t kMaxSplitParts = 500;

// A document file: parts, pages in all, and the cover texts, in characters.
inline constexpr std::size_t kMaxDossierParts = 100;
inline constexpr std::size_t kMaxDossierPages = 20'000;
inline constexpr std::size_t kMaxDossierTitleChars = 200;
inline constexpr std::size_t kMaxDossierSubtitleChars = 300;
inline constexpr std::size_t kMaxDossierAuthorChars = 200;
inline constexpr std::size_t kMaxDossierDateChars = 60;

// ---- Imposition, decorations and image compression.
// Sheets hold forms of every page in memory at once.
inline constexpr std::size_t kMaxImposePages = 2'000;
// One page's content gathered into its form.
inline constexpr std::size_t kMaxFormContentBytes = 268'435'456;
inline constexpr const char* kLabelContent = "contenu";
// Annotations of one page whose appearances are carried onto a sheet.
inline constexpr std::size_t kMaxFlattenedAnnots = 2'000;
// Characters of a stamped text, and the largest first page number.
inline constexpr std::size_t kMaxStampChars = 200;
inline constexpr std::uint32_t kMaxStampStart = 1'000'000;
// An image decoded for recompression: pixels, and the JPEG decoder's memory
// (8 bytes a pixel at most, and its own tables).
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;
inline constexpr std::uint64_t kMaxJpegDecodeBytes = kMaxImagePixels * 8 + 16'777'216;

}  // namespace kavro::pdf
