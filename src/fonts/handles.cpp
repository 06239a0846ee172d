/*
 * Forwards each overload to the release call of its library, which lets one deleter type serve
 * every handle; unique_ptr does not call it for a null pointer.
 */
#include "fonts/handles.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-subset.h>
#include <hb.h>

namespace kavro::fonts {

void FontHandleDeleter::operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
void FontHandleDeleter::operator()(hb_face_t* face) const { hb_face_destroy(face); }
void FontHandleDeleter::operator()(hb_font_t* font) const { hb_font_destroy(font); }
void FontHandleDeleter::operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
void FontHandleDeleter::operator()(hb_set_t* set) const { hb_set_destroy(set); }
void FontHandleDeleter::operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
void FontHandleDeleter::operator()(hb_subset_plan_t* plan) const { hb_subset_plan_destroy(plan); }
// FT_Done_FreeType also destroys the faces opened from the library, so a face's handle must be
// released before its library's.
void FontHandleDeleter::operator()(FT_LibraryRec_* library) const { FT_Done_FreeType(library); }
void FontHandleDeleter::operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }

}  // namespace kavro::fonts
