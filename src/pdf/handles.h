// Owners of PDFium handles. The handle types are opaque here, so headers
// outside the binding can hold pages and bitmaps without PDFium declarations.
#pragma once

#include <memory>

namespace kavro::pdf {

struct fpdf_document_t__;
struct fpdf_page_t__;
struct fpdf_textpage_t__;
struct fpdf_bitmap_t__;
struct fpdf_pageobject_t__;
struct fpdf_font_t__;
struct fpdf_form_handle_t__;

// Each closer takes the process-wide PDFium lock.
struct PageCloser {
  void operator()(fpdf_page_t__* page) const;
};
struct TextPageCloser {
  void operator()(fpdf_textpage_t__* text) const;
};
struct BitmapCloser {
  void operator()(fpdf_bitmap_t__* bitmap) const;
};
using PageHandle = std::unique_ptr<fpdf_page_t__, PageCloser>;
using TextPageHandle = std::unique_ptr<fpdf_textpage_t__, TextPageCloser>;
using BitmapHandle = std::unique_ptr<fpdf_bitmap_t__, BitmapCloser>;

}  // namespace kavro::pdf
