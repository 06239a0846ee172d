// Owners of the HarfBuzz and FreeType handles: std::unique_ptr with one
// deleter overload per handle type. Only forward declarations here, so the
// libraries' headers stay in the files that call them.
#pragma once

#include <memory>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;
struct hb_set_t;
struct hb_subset_input_t;
struct hb_subset_plan_t;
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace kavro::fonts {

struct FontHandleDeleter {
  void operator()(hb_blob_t* blob) const;
  void operator()(hb_face_t* face) const;
  void operator()(hb_font_t* font) const;
  void operator()(hb_buffer_t* buffer) const;
  void operator()(hb_set_t* set) const;
  void operator()(hb_subset_input_t* input) const;
  void operator()(hb_subset_plan_t* plan) const;
  void operator()(FT_LibraryRec_* library) const;
  void operator()(FT_FaceRec_* face) const;
};

template <class Handle>
using FontHandle = std::unique_ptr<Handle, FontHandleDeleter>;

using HbBlob = FontHandle<hb_blob_t>;
using HbFace = FontHandle<hb_face_t>;
using HbFont = FontHandle<hb_font_t>;
using HbBuffer = FontHandle<hb_buffer_t>;
using HbSet = FontHandle<hb_set_t>;
using HbSubsetInput = FontHandle<hb_subset_input_t>;
using HbSubsetPlan = FontHandle<hb_subset_plan_t>;
using FtLibrary = FontHandle<FT_LibraryRec_>;
using FtFace = FontHandle<FT_FaceRec_>;

}  // namespace kavro::fonts
