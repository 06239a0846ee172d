// The PDFium binding: our own declarations of the few C entry points the
// engine uses, resolved by name from libpdfium.so at run time, and the one
// process-wide lock under which every call is made. Only src/pdf sees this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pdf/handles.h"

namespace kavro::pdf {

// Opaque PDFium handles.
using FPDF_DOCUMENT = fpdf_document_t__*;
using FPDF_PAGE = fpdf_page_t__*;
using FPDF_TEXTPAGE = fpdf_textpage_t__*;
using FPDF_BITMAP = fpdf_bitmap_t__*;
using FPDF_PAGEOBJECT = fpdf_pageobject_t__*;
using FPDF_FONT = fpdf_font_t__*;
using FPDF_FORMHANDLE = fpdf_form_handle_t__*;
// Owned by the caller until FPDFPage_CloseAnnot.
struct fpdf_annotation_t__;
using FPDF_ANNOTATION = fpdf_annotation_t__*;
// Owned by the page object they belong to: never closed by the caller.
struct fpdf_clippath_t__;
// Left incomplete, like the other handle types here: code can pass the pointer on but not look
// inside, and handing over a handle of another kind does not compile. FPDF_PATHSEGMENT points to a
// const one, as segments are only read through the entry points listed below.
struct fpdf_pathsegment_t;
using FPDF_CLIPPATH = fpdf_clippath_t__*;
using FPDF_PATHSEGMENT = const fpdf_pathsegment_t*;
// A marked-content span a page object belongs to; the objects of one span
// share it.
struct fpdf_pageobjectmark_t__;
using FPDF_PAGEOBJECTMARK = fpdf_pageobjectmark_t__*;
// Owned by the document.
struct fpdf_signature_t__;
using FPDF_SIGNATURE = fpdf_signature_t__*;
using FPDF_BOOL = int;

// The file-access record of FPDF_LoadCustomDocument.
struct FpdfFileAccess {
  // Total size in bytes. PDFium reads this record by layout, so the order and types of its three
  // members must stay as they are, while their names are free.
  unsigned long file_length;
  // Must copy `size` bytes, starting `position` bytes from the beginning of the file, into
  // `buffer`, and return nonzero on success or zero on failure. Position 200 with size 100 asks
  // for bytes 200 to 299.
  int (*get_block)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  // Handed back unchanged as the first argument of `get_block`, which is how the callback reaches
  // its source. PDFium reads on demand, so what it points to must stay valid until the document is
  // closed, not just until the load returns.
  void* param;
};

// The write record of FPDF_SaveAsCopy: the library calls `write_block` with
// the record itself, so it must lead any larger structure that carries state.
struct FpdfFileWrite {
  // PDFium expects 1 here. The member comes first because the library reads the record by layout.
  int version;
  // Called repeatedly during one save, with consecutive pieces of the output, so an implementation
  // appends them in the order received. `data` should be consumed or copied before returning.
  // Nonzero means the piece was written, and zero makes the save fail. State is reached by casting
  // `self` back to the larger structure.
  int (*write_block)(FpdfFileWrite* self, const void* data, unsigned long size);
};

// The kinds of page object FPDFPageObj_GetType answers.
inline constexpr int kPageObjectText = 1;
// The FPDFPath_ entry points, for draw mode and segments, are meant for this kind.
inline constexpr int kPageObjectPath = 2;
// The FPDFImageObj_ entry points are meant for this kind.
inline constexpr int kPageObjectImage = 3;
// No entry point in the table below is specific to shadings, which leaves the general FPDFPageObj_
// ones, such as bounds and matrix.
inline constexpr int kPageObjectShading = 4;
// A container with page objects of its own. FPDFPage_CountObjects counts a form as one object, so
// code that must see everything on a page has to descend with FPDFFormObj_CountObjects and
// FPDFFormObj_GetObject, and again for forms inside forms.
inline constexpr int kPageObjectForm = 5;

// The fill mode FPDFPath_SetDrawMode takes for the non-zero winding rule.
inline constexpr int kFillWinding = 2;

// The pixel formats FPDFBitmap_GetFormat answers.
inline constexpr int kBitmapGray = 1;
// Three bytes per pixel, blue first. Rows can be padded, so the next row is found with
// FPDFBitmap_GetStride rather than width times three: 10 pixels fill 30 bytes, but the stride may
// be 32.
inline constexpr int kBitmapBgr = 2;
// Four bytes per pixel, the fourth being filler that must not be read as alpha.
inline constexpr int kBitmapBgrx = 3;
// The same layout as the previous format, except that the fourth byte is alpha. Code that chooses
// by format still needs a default branch, because FPDFBitmap_GetFormat answers 0 for a format it
// does not know.
inline constexpr int kBitmapBgra = 4;

// The pause record of progressive rendering: PDFium asks `need_to_pause_now`
// between steps of its work, with the record itself; `user` is the caller's.
// `version` is 1.
struct FpdfPause {
  // First in the record because PDFium reads it by layout.
  int version;
  // Nonzero asks PDFium to stop at this point and return to the caller, who resumes with
  // FPDF_RenderPage_Continue and finally frees the rendering state with FPDF_RenderPage_Close. It
  // runs inside a PDFium call, on a thread that already holds the process-wide lock, so it should
  // answer quickly: other threads' calls wait meanwhile.
  FPDF_BOOL (*need_to_pause_now)(FpdfPause* self);
  // Not interpreted by PDFium. The callback reads it through `self`, for example to reach a
  // deadline or a cancel flag.
  void* user;
};

// In page coordinates y grows upwards, so `top` is normally the larger value and the height is top
// - bottom: a Letter page has left 0, top 792, right 612, bottom 0. The order differs from the
// entry points that take separate pointers: FPDFPageObj_GetBounds gives left, bottom, right, top,
// and FPDFText_GetCharBox gives left, right, bottom, top.
struct FsRectF {
  float left, top, right, bottom;
};
// Four corners as x, y pairs, which can describe a tilted box. An upright rectangle around it
// needs the minimum and maximum over all four: (0,0), (10,10), (0,20), (-10,10) give x from -10 to
// 10 and y from 0 to 20.
struct FsQuadPointsF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};
// Maps a point as x' = a*x + c*y + e and y' = b*x + d*y + f. With a = 2, d = 3, e = 10, f = 20 and
// b = c = 0, the point (1, 1) lands on (12, 23). FPDFPageObj_SetMatrix replaces an object's matrix
// with such a record, whereas FPDFPageObj_Transform takes the six values as doubles and applies
// them on top of the present one.
struct FsMatrix {
  float a, b, c, d, e, f;
};
// Filled by FPDF_GetPageSizeByIndexF, which takes the document and a page index, so no page has to
// be loaded first. The unit is the point, 1/72 inch: a width of 612 is 8.5 inches.
struct FsSizeF {
  float width, height;
};
// What FPDFImageObj_GetImageMetadata fills in.
struct ImageMetadata {
  // Size in pixels of the image itself, not of the area it covers on the page.
  unsigned int width, height;
  // Depends on how large the image is drawn: 300 pixels spread over one inch give 300, and over
  // two inches 150. The two differ when the image is stretched in one direction.
  float horizontal_dpi, vertical_dpi;
  // Counts all components together, so RGB with 8 bits per component gives 24.
  unsigned int bits_per_pixel;
  // One of PDFium's colour space constants, which have no named counterparts here.
  int colorspace;
  // Links the image to its marked content in a tagged document. It is -1 when there is none, so
  // zero is a real identifier.
  int marked_content_id;
};

// The form-fill information record is only ever handed over zeroed apart from
// its leading version number, so it is kept as a zeroed block comfortably
// larger than the library's record.
struct FormFillInfo {
  // The alignment lets the library treat these bytes as a record with pointers in it. The type
  // does not clear itself: a plain local variable would start with arbitrary bytes, so it has to
  // be created with empty braces before the version is written at the front. PDFium keeps the
  // address it is given, so the block must outlive the form handle, up to
  // FPDFDOC_ExitFormFillEnvironment.
  alignas(std::max_align_t) unsigned char bytes[2048];
};

// name, return type, parameter types
#define KAVRO_PDFIUM_FUNCTIONS(X)                                                                                   \
  X(FPDF_InitLibrary, void, ())                                                                                     \
  X(FPDF_DestroyLibrary, void, ())                                                                                  \
  X(FPDF_LoadCustomDocument, FPDF_DOCUMENT, (FpdfFileAccess*, const char*))                                         \
  X(FPDF_GetLastError, unsigned long, ())                                                                           \
  X(FPDF_GetPageCount, int, (FPDF_DOCUMENT))                                                                        \
  X(FPDF_CloseDocument, void, (FPDF_DOCUMENT))                                                                      \
  X(FPDF_CreateNewDocument, FPDF_DOCUMENT, ())                                                                      \
  X(FPDF_ImportPagesByIndex, FPDF_BOOL, (FPDF_DOCUMENT, FPDF_DOCUMENT, const int*, unsigned long, int))             \
  X(FPDFFont_Close, void, (FPDF_FONT))                                                                              \
  X(FPDF_GetSecurityHandlerRevision, int, (FPDF_DOCUMENT))                                                          \
  X(FPDF_GetMetaText, unsigned long, (FPDF_DOCUMENT, const char*, void*, unsigned long))                            \
  X(FPDF_GetFileVersion, FPDF_BOOL, (FPDF_DOCUMENT, int*))                                                          \
  X(FPDF_GetSignatureCount, int, (FPDF_DOCUMENT))                                                                   \
  X(FPDF_GetSignatureObject, FPDF_SIGNATURE, (FPDF_DOCUMENT, int))                                                  \
  X(FPDFSignatureObj_GetByteRange, unsigned long, (FPDF_SIGNATURE, int*, unsigned long))                            \
  X(FPDFDOC_InitFormFillEnvironment, FPDF_FORMHANDLE, (FPDF_DOCUMENT, void*))                                       \
  X(FPDF_GetFormType, int, (FPDF_DOCUMENT))                                                                         \
  X(FPDFDOC_ExitFormFillEnvironment, void, (FPDF_FORMHANDLE))                                                       \
  X(FPDF_FFLDraw, void, (FPDF_FORMHANDLE, FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int))                    \
  X(FPDF_LoadPage, FPDF_PAGE, (FPDF_DOCUMENT, int))                                                                 \
  X(FPDF_ClosePage, void, (FPDF_PAGE))                                                                              \
  X(FPDF_GetPageWidthF, float, (FPDF_PAGE))                                                                         \
  X(FPDF_GetPageHeightF, float, (FPDF_PAGE))                                                                        \
  X(FPDF_GetPageSizeByIndexF, FPDF_BOOL, (FPDF_DOCUMENT, int, FsSizeF*))                                            \
  X(FPDF_GetPageBoundingBox, FPDF_BOOL, (FPDF_PAGE, FsRectF*))                                                      \
  X(FPDFPage_GetRotation, int, (FPDF_PAGE))                                                                         \
  X(FPDFBitmap_CreateEx, FPDF_BITMAP, (int, int, int, void*, int))                                                  \
  X(FPDFBitmap_FillRect, void, (FPDF_BITMAP, int, int, int, int, unsigned long))                                    \
  X(FPDF_RenderPageBitmap_Start, int, (FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int, FpdfPause*))           \
  X(FPDF_RenderPage_Continue, int, (FPDF_PAGE, FpdfPause*))                                                         \
  X(FPDF_RenderPage_Close, void, (FPDF_PAGE))                                                                       \
  X(FPDFBitmap_GetFormat, int, (FPDF_BITMAP))                                                                       \
  X(FPDFBitmap_GetBuffer, void*, (FPDF_BITMAP))                                                                     \
  X(FPDFBitmap_GetStride, int, (FPDF_BITMAP))                                                                       \
  X(FPDFBitmap_GetWidth, int, (FPDF_BITMAP))                                                                        \
  X(FPDFBitmap_GetHeight, int, (FPDF_BITMAP))                                                                       \
  X(FPDFBitmap_Destroy, void, (FPDF_BITMAP))                                                                        \
  X(FPDFText_LoadPage, FPDF_TEXTPAGE, (FPDF_PAGE))                                                                  \
  X(FPDFText_ClosePage, void, (FPDF_TEXTPAGE))                                                                      \
  X(FPDFText_GetBoundedText, int, (FPDF_TEXTPAGE, double, double, double, double, unsigned short*, int))            \
  X(FPDFText_CountChars, int, (FPDF_TEXTPAGE))                                                                      \
  X(FPDFText_GetUnicode, unsigned int, (FPDF_TEXTPAGE, int))                                                        \
  X(FPDFText_GetText, int, (FPDF_TEXTPAGE, int, int, unsigned short*))                                              \
  X(FPDFText_GetLooseCharBox, FPDF_BOOL, (FPDF_TEXTPAGE, int, FsRectF*))                                            \
  X(FPDFText_GetCharOrigin, FPDF_BOOL, (FPDF_TEXTPAGE, int, double*, double*))                                      \
  X(FPDFText_GetTextObject, FPDF_PAGEOBJECT, (FPDF_TEXTPAGE, int))                                                  \
  X(FPDFText_GetCharBox, FPDF_BOOL, (FPDF_TEXTPAGE, int, double*, double*, double*, double*))                       \
  X(FPDFText_IsGenerated, int, (FPDF_TEXTPAGE, int))                                                                \
  X(FPDFPage_GetObject, FPDF_PAGEOBJECT, (FPDF_PAGE, int))                                                          \
  X(FPDFPageObj_GetType, int, (FPDF_PAGEOBJECT))                                                                    \
  X(FPDFPageObj_GetRotatedBounds, FPDF_BOOL, (FPDF_PAGEOBJECT, FsQuadPointsF*))                                     \
  X(FPDFPageObj_GetMatrix, FPDF_BOOL, (FPDF_PAGEOBJECT, FsMatrix*))                                                 \
  X(FPDFPageObj_GetFillColor, FPDF_BOOL,                                                                            \
    (FPDF_PAGEOBJECT, unsigned int*, unsigned int*, unsigned int*, unsigned int*))                                  \
  X(FPDFPageObj_GetStrokeColor, FPDF_BOOL,                                                                          \
    (FPDF_PAGEOBJECT, unsigned int*, unsigned int*, unsigned int*, unsigned int*))                                  \
  X(FPDFPageObj_HasTransparency, FPDF_BOOL, (FPDF_PAGEOBJECT))                                                      \
  X(FPDFPageObj_CountMarks, int, (FPDF_PAGEOBJECT))                                                                 \
  X(FPDFPageObj_GetMark, FPDF_PAGEOBJECTMARK, (FPDF_PAGEOBJECT, unsigned long))                                     \
  X(FPDFPageObjMark_RemoveParam, FPDF_BOOL, (FPDF_PAGEOBJECT, FPDF_PAGEOBJECTMARK, const char*))                    \
  X(FPDFPath_GetDrawMode, FPDF_BOOL, (FPDF_PAGEOBJECT, int*, FPDF_BOOL*))                                           \
  X(FPDFPath_CountSegments, int, (FPDF_PAGEOBJECT))                                                                 \
  X(FPDFPath_GetPathSegment, FPDF_PATHSEGMENT, (FPDF_PAGEOBJECT, int))                                              \
  X(FPDFPageObj_GetClipPath, FPDF_CLIPPATH, (FPDF_PAGEOBJECT))                                                      \
  X(FPDFClipPath_CountPaths, int, (FPDF_CLIPPATH))                                                                  \
  X(FPDFClipPath_CountPathSegments, int, (FPDF_CLIPPATH, int))                                                      \
  X(FPDFClipPath_GetPathSegment, FPDF_PATHSEGMENT, (FPDF_CLIPPATH, int, int))                                       \
  X(FPDFPathSegment_GetPoint, FPDF_BOOL, (FPDF_PATHSEGMENT, float*, float*))                                        \
  X(FPDFPathSegment_GetType, int, (FPDF_PATHSEGMENT))                                                               \
  X(FPDFPathSegment_GetClose, FPDF_BOOL, (FPDF_PATHSEGMENT))                                                        \
  X(FPDFTextObj_GetTextRenderMode, int, (FPDF_PAGEOBJECT))                                                          \
  X(FPDFTextObj_SetTextRenderMode, FPDF_BOOL, (FPDF_PAGEOBJECT, int))                                               \
  X(FPDFTextObj_GetText, unsigned long, (FPDF_PAGEOBJECT, FPDF_TEXTPAGE, unsigned short*, unsigned long))           \
  X(FPDFTextObj_GetFontSize, FPDF_BOOL, (FPDF_PAGEOBJECT, float*))                                                  \
  X(FPDFTextObj_GetFont, FPDF_FONT, (FPDF_PAGEOBJECT))                                                              \
  X(FPDFFont_GetBaseFontName, std::size_t, (FPDF_FONT, char*, std::size_t))                                         \
  X(FPDFFont_GetIsEmbedded, int, (FPDF_FONT))                                                                       \
  X(FPDFPage_CountObjects, int, (FPDF_PAGE))                                                                        \
  X(FPDFFormObj_CountObjects, int, (FPDF_PAGEOBJECT))                                                               \
  X(FPDFFormObj_GetObject, FPDF_PAGEOBJECT, (FPDF_PAGEOBJECT, unsigned long))                                       \
  X(FPDFPageObj_GetBounds, FPDF_BOOL, (FPDF_PAGEOBJECT, float*, float*, float*, float*))                            \
  X(FPDFPage_RemoveObject, FPDF_BOOL, (FPDF_PAGE, FPDF_PAGEOBJECT))                                                 \
  X(FPDFPageObj_Destroy, void, (FPDF_PAGEOBJECT))                                                                   \
  X(FPDFPageObj_NewImageObj, FPDF_PAGEOBJECT, (FPDF_DOCUMENT))                                                      \
  X(FPDFImageObj_SetBitmap, FPDF_BOOL, (FPDF_PAGE*, int, FPDF_PAGEOBJECT, FPDF_BITMAP))                             \
  X(FPDFPageObj_Transform, void, (FPDF_PAGEOBJECT, double, double, double, double, double, double))                 \
  X(FPDFPageObj_SetMatrix, FPDF_BOOL, (FPDF_PAGEOBJECT, const FsMatrix*))                                           \
  X(FPDFPage_InsertObject, void, (FPDF_PAGE, FPDF_PAGEOBJECT))                                                      \
  X(FPDFPage_New, FPDF_PAGE, (FPDF_DOCUMENT, int, double, double))                                                  \
  X(FPDFPage_Delete, void, (FPDF_DOCUMENT, int))                                                                    \
  X(FPDFPage_SetRotation, void, (FPDF_PAGE, int))                                                                   \
  X(FPDFPage_SetMediaBox, void, (FPDF_PAGE, float, float, float, float))                                            \
  X(FPDFPage_SetCropBox, void, (FPDF_PAGE, float, float, float, float))                                             \
  X(FPDFPage_GetMediaBox, FPDF_BOOL, (FPDF_PAGE, float*, float*, float*, float*))                                   \
  X(FPDFPage_GetCropBox, FPDF_BOOL, (FPDF_PAGE, float*, float*, float*, float*))                                    \
  X(FPDFPage_GenerateContent, FPDF_BOOL, (FPDF_PAGE))                                                               \
  X(FPDFPage_GetAnnotCount, int, (FPDF_PAGE))                                                                       \
  X(FPDFPage_RemoveAnnot, FPDF_BOOL, (FPDF_PAGE, int))                                                              \
  X(FPDFPage_GetAnnot, FPDF_ANNOTATION, (FPDF_PAGE, int))                                                           \
  X(FPDFPage_CloseAnnot, void, (FPDF_ANNOTATION))                                                                   \
  X(FPDFAnnot_GetSubtype, int, (FPDF_ANNOTATION))                                                                   \
  X(FPDFAnnot_GetStringValue, unsigned long, (FPDF_ANNOTATION, const char*, unsigned short*, unsigned long))        \
  X(FPDFAnnot_SetStringValue, FPDF_BOOL, (FPDF_ANNOTATION, const char*, const unsigned short*))                     \
  X(FPDF_SaveAsCopy, FPDF_BOOL, (FPDF_DOCUMENT, FpdfFileWrite*, unsigned long))                                     \
  X(FPDFText_LoadFont, FPDF_FONT, (FPDF_DOCUMENT, const std::uint8_t*, std::uint32_t, int, FPDF_BOOL))              \
  X(FPDFText_LoadStandardFont, FPDF_FONT, (FPDF_DOCUMENT, const char*))                                             \
  X(FPDFText_SetText, FPDF_BOOL, (FPDF_PAGEOBJECT, const unsigned short*))                                          \
  X(FPDFPageObj_CreateTextObj, FPDF_PAGEOBJECT, (FPDF_DOCUMENT, FPDF_FONT, float))                                  \
  X(FPDFPageObj_SetFillColor, FPDF_BOOL, (FPDF_PAGEOBJECT, unsigned int, unsigned int, unsigned int, unsigned int)) \
  X(FPDFPageObj_CreateNewRect, FPDF_PAGEOBJECT, (float, float, float, float))                                       \
  X(FPDFPath_SetDrawMode, FPDF_BOOL, (FPDF_PAGEOBJECT, int, FPDF_BOOL))                                             \
  X(FPDFImageObj_GetImageMetadata, FPDF_BOOL, (FPDF_PAGEOBJECT, FPDF_PAGE, ImageMetadata*))                         \
  X(FPDFImageObj_GetBitmap, FPDF_BITMAP, (FPDF_PAGEOBJECT))

// Holds one function pointer per line of the list above. load_pdfium expands the same list to look
// the symbols up, so a new entry point needs just one more line there. Its name must match the
// exported symbol exactly, because it is turned into the lookup string. Its types must match the
// library's too: the looked-up address is cast to them, so neither the compiler nor the loader can
// notice a mismatch.
struct PdfiumApi {
// The parameter types arrive in their own parentheses, so their commas do not split the macro
// argument. The line for FPDF_GetPageCount becomes int(*FPDF_GetPageCount) (FPDF_DOCUMENT) =
// nullptr.
#define KAVRO_PDFIUM_MEMBER(name, ret, args) ret(*name) args = nullptr;
  KAVRO_PDFIUM_FUNCTIONS(KAVRO_PDFIUM_MEMBER)
#undef KAVRO_PDFIUM_MEMBER
};

// Loads the library at `path` (lazy binding, local scope) and resolves every
// entry point. On failure returns the reason ("path : reason") and leaves
// nothing loaded. Once per process.
[[nodiscard]] bool load_pdfium(const std::string& path, std::string& reason);

// FPDF_InitLibrary on the first user, FPDF_DestroyLibrary when the last goes.
void pdfium_acquire();
// Pairs with one pdfium_acquire: after two acquires, the second release is the one that shuts the
// library down. Documents, pages and other handles must be closed before that, since closing them
// is itself a call into PDFium.
void pdfium_release();

// Every call into PDFium goes through one of these: it holds the
// process-wide (recursive) lock for as long as it lives.
class PdfiumCall {
 public:
  // Blocks while another thread holds the lock. A thread that already holds it goes straight
  // through.
  PdfiumCall();
  // In pdfium()->F(...) the temporary lives to the end of the full expression, so the lock covers
  // the call and the evaluation of its arguments. Storing the returned pointer would let it
  // outlive the lock, so calls should go through the object instead.
  const PdfiumApi* operator->() const { return api_; }

 private:
  // Makes the object movable but not copyable. A move hands the lock over, and the moved-from
  // object no longer holds it.
  std::unique_lock<std::recursive_mutex> lock_;
  // Points at the shared table and owns nothing. The entries are null until load_pdfium has
  // succeeded, so no call may be made before that.
  const PdfiumApi* api_;
};

// Used directly, this locks for one expression. Where several calls belong together, keep the
// result in a local variable: between a failed FPDF_LoadCustomDocument and a separately locked
// FPDF_GetLastError, another thread's call could replace the error.
inline PdfiumCall pdfium() { return PdfiumCall(); }

}  // namespace kavro::pdf
