// Crafted files that cost a reader far more than their size: built in code
// for the table of crafted inputs (tests/engine) and its benchmark (bench/).
// Header-only; needs zlib and pdf_builder.cpp.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.h"
#include "png_chunks.h"

namespace kavro::test {

// `data` deflated, as a stream object with `entries` in its dictionary.
inline std::string deflated_stream(const std::string& data, const std::string& entries = "") {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string deflated(size, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
  deflated.resize(size);
  return "<< /Length " + std::to_string(size) + " /Filter /FlateDecode " + entries + " >>\nstream\n" + deflated +
         "\nendstream";
}

// One page of `count` text objects of one letter each, in rows of 600.
inline std::string one_letter_objects_pdf(int count) {
  std::string content;
  content.reserve(static_cast<std::size_t>(count) * 32);
  for (int i = 0; i < count; ++i) {
    content += "BT /F1 1 Tf " + std::to_string(i % 600) + " " + std::to_string(790 - i / 600 % 790) + " Td (a) Tj ET\n";
  }
  PageSpec page;
  page.content = std::move(content);
  return simple_pdf({page});
}

// One page of `rows` rows of `columns` one-letter words, 2.8 points apart in
// a row and 8 points apart from row to row: a table of thousands of narrow
// columns to the office writers.
inline std::string word_grid_pdf(int rows, int columns) {
  std::string content;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      content += "BT /F1 1 Tf " + std::to_string(20 + c * 2.8) + " " + std::to_string(20 + r * 8) + " Td (a) Tj ET\n";
    }
  }
  PageSpec page;
  page.content = std::move(content);
  return simple_pdf({page});
}

// One page showing "Public" and "Secret" (object 5) in Helvetica (object 4);
// objects 6 and 7 are used by nothing. `stream_of` places the seven objects
// as build_pdf_with_object_streams does, each object in a stream followed by
// `padding` spaces.
inline std::string padded_object_streams_pdf(const std::vector<int>& stream_of, std::size_t padding) {
  const std::string content = "BT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Secret) Tj ET";
  return build_pdf_with_object_streams(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
       "/Contents 5 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Unused (first) >>", "<< /Unused (second) >>"},
      stream_of, padding);
}

// A file of about 2 MB whose two unused objects lie in object streams that
// inflate to a gibibyte each.
inline std::string unused_gibibyte_streams_pdf() {
  return padded_object_streams_pdf({-1, -1, -1, -1, -1, 0, 1}, std::size_t{1} << 30);
}

// The redaction zone over "Secret" of padded_object_streams_pdf, as a Save's
// list of annotations to add.
inline constexpr const char* kZoneOverSecret = R"([{"k":"rd","page":0,"x":290,"y":70,"w":120,"h":90,"mode":"black"}])";

// One page that draws `images` different pictures of `side` x `side` pixels
// `draws` times in all, each 20 points square: every drawing decodes its
// picture again where the decoded pictures do not all stay in memory.
inline std::string repeated_pictures_pdf(int images, int draws, int side) {
  std::string content;
  for (int i = 0; i < draws; ++i) {
    content += "q 20 0 0 20 " + std::to_string(i * 7 % 580) + " " + std::to_string(i * 13 % 760) + " cm /I" +
               std::to_string(i % images) + " Do Q\n";
  }
  std::string names;
  for (int k = 0; k < images; ++k) names += "/I" + std::to_string(k) + " " + std::to_string(6 + k) + " 0 R ";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject 5 0 R >> >>",
      deflated_stream(content),
      "<< " + names + ">>",
  };
  const auto row = static_cast<std::size_t>(side) * 3;
  for (int k = 0; k < images; ++k) {
    std::string pixels(row * static_cast<std::size_t>(side), '\0');
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<char>((static_cast<std::size_t>(k) * 37 + i % row / 3) & 0xFF);
    objects.push_back(deflated_stream(pixels, "/Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                                                  " /Height " + std::to_string(side) +
                                                  " /ColorSpace /DeviceRGB /BitsPerComponent 8"));
  }
  return build_pdf(objects);
}

// A scanned page: a picture over the whole page under `count` invisible
// text objects of one letter each, as a recognition layer of one object a
// glyph lays them out.
inline std::string invisible_letters_scan_pdf(int count) {
  std::string content = "q 612 0 0 792 0 0 cm /I0 Do Q\n";
  content.reserve(static_cast<std::size_t>(count) * 40);
  for (int i = 0; i < count; ++i) {
    content += "BT 3 Tr /F1 8 Tf " + std::to_string(20 + i % 100 * 5) + " " + std::to_string(770 - i / 100 % 150 * 5) +
               " Td (a) Tj ET\n";
  }
  const std::string pixels(100 * 100, '\xE0');
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /XObject << /I0 5 0 R >> /Font << /F1 6 0 R >> >> >>",
      deflated_stream(content),
      deflated_stream(pixels,
                      "/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// One page that draws one form `draws` times, each a point lower, the form
// showing `words` one-letter words in white, each under a small black
// square: a page of imposed copies whose hidden and covered text is all
// drawn through the form.
inline std::string words_in_drawn_forms_pdf(int draws, int words) {
  std::string form;
  for (int i = 0; i < words; ++i) {
    const std::string x = std::to_string(10 + i % 60 * 10), y = std::to_string(700 - i / 60 % 60 * 10);
    form += "1 g BT /F1 8 Tf " + x + " " + y + " Td (a) Tj ET 0 g " + x + " " + y + " 7 7 re f\n";
  }
  std::string content;
  for (int i = 0; i < draws; ++i) content += "q 1 0 0 1 0 -" + std::to_string(i % 700) + " cm /Fm Do Q\n";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Fm 5 0 R >> "
      ">> >>",
      deflated_stream(content),
      deflated_stream(form, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// One page that draws, `draws` times, a form of 120 KB holding operands and
// no operator, after a form with one word at no size.
inline std::string operand_form_pdf(int draws) {
  std::string operands;
  for (int i = 0; i < 60'000; ++i) operands += "1 ";
  std::string content = "/Word Do";
  for (int i = 0; i < draws; ++i) content += " /Numbers Do";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Word 5 0 R"
      " /Numbers 6 0 R >> >> >>",
      deflated_stream(content),
      deflated_stream("BT /F1 0 Tf 50 650 Td (Sizeless secret) Tj ET",
                      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >>"),
      deflated_stream(operands, "/Type /XObject /Subtype /Form /BBox [0 0 612 792]"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// One page of a line of text with one note whose text is `bytes` long.
inline std::string long_note_pdf(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 32);
  while (text.size() < bytes) text += "lorem ipsum dolor sit amet ";
  text.resize(bytes);
  PageSpec page;
  page.content = text_at(72, 650, 12, "A page with a long note");
  page.extra =
      "/Annots [<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /T (Someone) /Contents (" + text + ") >>]";
  return simple_pdf({page});
}

// One page whose field "a" is calculated by a script of about `bytes`: half
// of it brackets left open, half getField("a") calls inside them, every one
// a name a join that renames the field must change.
inline std::string nested_script_form_pdf(std::size_t bytes) {
  std::string script(bytes / 2, '[');
  script.reserve(bytes + 16);
  while (script.size() < bytes) script += "getField(\"a\"),";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [10 10 100 30] /P 3 0 R"
      " /AA << /C << /S /JavaScript /JS 5 0 R >> >> >>",
      deflated_stream(script),
  });
}

// A page naming one script `repeats` times in its document scripts, all
// under the key "go": joined after itself, each copy is numbered.
inline std::string repeated_script_names_pdf(int repeats) {
  std::string names;
  names.reserve(static_cast<std::size_t>(repeats) * 12);
  for (int i = 0; i < repeats; ++i) names += "(go) 4 0 R ";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript << /Names [" + names + "] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< /S /JavaScript /JS (app.alert\\(1\\);) >>",
  });
}

// A page drawing a picture stored as a JPEG with camera data, wrapped in
// `layers` Flate layers: unwrapping each whole costs the square of the file.
inline std::string jpeg_under_flate_layers_pdf(int layers) {
  std::string data = std::string(
      "\xFF\xD8\xFF\xE1\x00\x10"
      "Exif\0\0MM\0\x2A\0\0\0\x08",
      18);
  for (int i = 0; i < 4000; ++i) data += static_cast<char>((i * 7919) % 251);
  data += "\xFF\xD9";
  std::string filters;
  for (int i = 0; i < layers; ++i) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), Z_NO_COMPRESSION);
    deflated.resize(size);
    data = std::move(deflated);
    filters += "/FlateDecode ";
  }
  const std::string content = "q 100 0 0 100 50 50 cm /Im0 Do Q";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [" +
          filters + "/DCTDecode] /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
  });
}

// A 300-point page whose form draws itself `draws` times beside a word of
// its own.
// With `listed`, the page's contents are an array kept as an object of its own.
inline std::string self_drawing_form_pdf(int draws, bool listed = false) {
  std::string body = "BT /F1 12 Tf 20 20 Td (Inner) Tj ET";
  for (int i = 0; i < draws; ++i) body += " q 0.5 0 0 0.5 0 0 cm /Me Do Q";
  const std::string page = text_at(20, 260, 12, "Outer") + " /Me Do";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents ") + (listed ? "7" : "4") +
          " 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Me 6 0 R >> >> >>",
      "<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> /XObject << /Me 6 0 "
      "R >> >> /Length " +
          std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream",
      "[4 0 R]",
  });
}

// Forms `levels` deep, each drawing the next twice: 2^levels - 1 forms built.
inline std::string doubling_forms_pdf(int levels) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /F 5 0 R >> "
      ">> >>",
      "<< /Length 5 >>\nstream\n/F Do\nendstream",
  };
  for (int level = 0; level < levels; ++level) {
    const bool last = level + 1 == levels;
    const std::string body = "0 0 1 rg 0 0 10 10 re f" + std::string(last ? "" : " q 0.5 0 0 0.5 0 0 cm /F Do Q /F Do");
    objects.push_back(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] " +
        (last ? std::string() : "/Resources << /XObject << /F " + std::to_string(6 + level) + " 0 R >> >> ") +
        "/Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
  }
  return build_pdf(objects);
}

// A form object drawing itself twice (as /Me of its own resources, or, with
// `own` false, of the page's: its resources then hold no XObjects) beside a
// blue square.
inline std::string self_doubling_form(int number, bool own = true) {
  const std::string body = "0 0 1 rg 0 0 10 10 re f q 0.5 0 0 0.5 0 0 cm /Me Do Q /Me Do";
  const std::string resources =
      own ? "/Resources << /XObject << /Me " + std::to_string(number) + " 0 R >> >>" : "/Resources << /Font << >> >>";
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] " + resources + " /Length " +
         std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

// Where PDFium reaches a form that draws itself twice, beyond the page's
// own content and forms.
enum class Reached {
  pattern_cell,
  type3_glyph,
  // A Type 3 glyph drawing a form whose resources hold no XObjects: PDFium
  // looks its names up in the font's.
  type3_font_resources,
  appearance,
  soft_mask_group,
  page_resources,
  after_inline_image
};

// A 300-point page that reaches, as `how` says, a form drawing itself
// twice: 2^40 forms built the moment it is drawn (or, for a glyph, loaded).
inline std::string reaching_doubling_form_pdf(Reached how) {
  const std::string tiles =
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
      "/YStep 20 /Resources << /XObject << /D 6 0 R >> >>";
  const auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  std::string content, resources, annots, object5;
  std::string object6 = self_doubling_form(6);
  switch (how) {
    case Reached::pattern_cell:
      content = "/Pattern cs /P scn 0 0 300 300 re f";
      resources = "/Pattern << /P 5 0 R >>";
      object5 = stream(tiles, "/D Do");
      break;
    case Reached::type3_glyph:
    case Reached::type3_font_resources:
      content = "BT /T3 12 Tf 20 20 Td (a) Tj ET";
      resources = "/Font << /T3 5 0 R >>";
      object5 =
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
          "/CharProcs << /a 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
          "/LastChar 97 /Widths [1000] /Resources << /XObject << /D 6 0 R /Me 6 0 R >> >> >>";
      if (how == Reached::type3_font_resources) object6 = self_doubling_form(6, false);
      break;
    case Reached::appearance:
      annots = " /Annots [5 0 R]";
      object5 = "<< /Type /Annot /Subtype /Square /Rect [10 10 200 200] /AP << /N 7 0 R >> >>";
      break;
    case Reached::soft_mask_group:
      content = "/GS gs 0 0 1 rg 0 0 300 300 re f";
      resources = "/ExtGState << /GS 5 0 R >>";
      object5 = "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>";
      break;
    case Reached::page_resources:
      content = "/Me Do";
      resources = "/XObject << /Me 6 0 R >>";
      object5 = "<< >>";
      object6 = self_doubling_form(6, false);
      break;
    case Reached::after_inline_image:
      content = "BI /W 1 /H 1 /BPC 8 /CS /G ID A EI /D Do q1 EI";
      resources = "/XObject << /D 6 0 R >>";
      object5 = "<< >>";
      break;
  }
  const std::string form =
      "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency /CS "
      "/DeviceGray >> /Resources << /XObject << /D 6 0 R >> >>";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << " + resources + " >>" +
          annots + " >>",
      stream("", content),
      object5,
      object6,
      how == Reached::type3_glyph || how == Reached::type3_font_resources ? stream("", "1000 0 d0 /D Do")
                                                                          : stream(form, "/D Do"),
  });
}

// A page under `levels` page tree nodes (the root and the node listing it
// both counted) that draws a form drawing itself twice, named only in the
// root's resources. With `counted` false the node under the root has no
// /Count, which PDFium passes over.
inline std::string deep_inherited_doubling_form_pdf(int levels, bool counted = true) {
  const int page = levels + 2;
  const auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int level = 1; level <= levels; ++level) {
    const int self = level + 1;
    std::string node = std::string("<< /Type /Pages") + (counted || level != 2 ? " /Count 1" : "") + " /Kids [" +
                       ref(level < levels ? self + 1 : page) + "]";
    node += level == 1 ? " /MediaBox [0 0 300 300] /Resources << /XObject << /Me " + ref(page + 2) + " >> >>"
                       : " /Parent " + ref(self - 1);
    objects.push_back(node + " >>");
  }
  objects.push_back("<< /Type /Page /Parent " + ref(levels + 1) + " /Contents " + ref(page + 1) + " >>");
  objects.push_back("<< /Length 6 >>\nstream\n/Me Do\nendstream");
  objects.push_back(self_doubling_form(page + 2));
  return build_pdf(objects);
}

// A page filled with a tiling pattern whose cell draws the form that fills
// with it, or (with `mask`) painted under a soft mask whose group sets that
// soft mask again: drawings that reach themselves.
inline std::string drawing_itself_pdf(bool mask) {
  const auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 300 300] ";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  };
  if (mask) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
        "/ExtGState << /GS 5 0 R >> >> >>");
    objects.push_back(stream("", "/GS gs 0 0 1 rg 0 0 300 300 re f"));
    objects.push_back("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>");
    objects.push_back(stream(form + "/Group << /S /Transparency /CS /DeviceGray >> /Resources << /ExtGState << /GS 5 "
                                    "0 R >> >>",
                             "/GS gs 1 g 0 0 300 300 re f"));
  } else {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
        "/XObject << /F 5 0 R >> >> >>");
    objects.push_back(stream("", "/F Do"));
    objects.push_back(stream(form + "/Resources << /Pattern << /P 6 0 R >> >>", "/Pattern cs /P scn 0 0 300 300 re f"));
    objects.push_back(
        stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 300] /XStep "
               "20 /YStep 20 /Matrix [0.1 0 0 0.1 0 0] /Resources << /XObject << /F 5 0 R >> >>",
               "/F Do"));
  }
  return build_pdf(objects);
}

// `levels` tiling patterns, each cell painting twice with the next: 2^levels
// cells drawn.
inline std::string pattern_chain_pdf(int levels) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Pattern << /P 5 0 R >> "
      ">> >>",
      "<< /Length 35 >>\nstream\n/Pattern cs /P scn 0 0 300 300 re f\nendstream",
  };
  for (int level = 0; level < levels; ++level) {
    const bool last = level + 1 == levels;
    const std::string body = last ? "0 0 1 rg 0 0 5 5 re f" : "/Pattern cs /P scn 0 0 10 20 re f 10 0 10 20 re f";
    const std::string resources = last ? "<< >>" : "<< /Pattern << /P " + std::to_string(6 + level) + " 0 R >> >>";
    objects.push_back(
        "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
        "/YStep 20 /Resources " +
        resources + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
  }
  return build_pdf(objects);
}

// One page of `count` one-stroke paths ("0 0 m 1 1 l S"), three operators
// each, deflated: a few hundred kilobytes for millions of operators.
inline std::string stroked_paths_pdf(int count) {
  std::string content;
  content.reserve(static_cast<std::size_t>(count) * 14);
  for (int i = 0; i < count; ++i) content += "0 0 m 1 1 l S\n";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << >> >>",
      deflated_stream(content),
  });
}

// One page that places a block of ten stroked paths `count` times, each
// placement a form drawn: a plan of many symbols.
inline std::string placed_blocks_pdf(int count) {
  std::string block = "0.2 w";
  for (int i = 0; i < 10; ++i) {
    block += " " + std::to_string(i) + " 0 m " + std::to_string(i + 3) + " 5 l " + std::to_string(i) + " 8 l S";
  }
  std::string content;
  for (int i = 0; i < count; ++i) {
    content += "q 0.05 0 0 0.05 " + std::to_string(i % 280) + " " + std::to_string(i / 280 % 280) + " cm /B Do Q\n";
  }
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /B 5 0 R >> "
      ">> >>",
      deflated_stream(content),
      "<< /Type /XObject /Subtype /Form /BBox [0 0 50 10] /Length " + std::to_string(block.size()) + " >>\nstream\n" +
          block + "\nendstream",
  });
}

// One page of `count` square annotations all showing one appearance, which
// draws `drawing`.
inline std::string shared_appearance_pdf(int count, const std::string& drawing = "0 0 1 rg 0 0 10 10 re f") {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> /Annots 6 0 R >>",
      "<< /Length 5 >>\nstream\nBT ET\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " + std::to_string(drawing.size()) + " >>\nstream\n" +
          drawing + "\nendstream",
  };
  std::string annots = "[";
  for (int i = 0; i < count; ++i) annots += std::to_string(7 + i) + " 0 R ";
  objects.push_back(annots + "]");
  for (int i = 0; i < count; ++i) {
    const int x = 10 + i % 250 * 2, y = 10 + i / 250 % 190 * 4;
    objects.push_back("<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                      std::to_string(x + 2) + " " + std::to_string(y + 2) + "] /AP << /N 5 0 R >> >>");
  }
  return build_pdf(objects);
}

// A valid white PNG of `width` x `height` pixels, one bit each: a few
// kilobytes however many pixels.
inline std::string white_png(std::uint32_t width, std::uint32_t height) {
  const std::string row = '\0' + std::string((width + 7) / 8, '\xFF');
  std::string rows;
  rows.reserve(row.size() * height);
  for (std::uint32_t y = 0; y < height; ++y) rows += row;
  return png_start(width, height, 1, 0) + png_finish(rows);
}

// A layer-visibility expression of 20 arrays, objects `first` to
// `first + 19`, each naming the next three times and the last naming the
// group `group` three times: 3^20 paths in a few hundred bytes.
inline std::vector<std::pair<int, std::string>> shared_expression(int first, int group) {
  std::vector<std::pair<int, std::string>> arrays;
  for (int i = 0; i < 20; ++i) {
    const std::string named = std::to_string(i == 19 ? group : first + i + 1) + " 0 R";
    arrays.emplace_back(first + i, std::string(i == 19 ? "[/Or " : "[/And ") + named + " " + named + " " + named + "]");
  }
  return arrays;
}

// `pdf` with an incremental update that puts all of its first page's
// content under a membership (/MC0 of the page's resources, stored or its
// own) whose visibility expression is a shared_expression.
inline std::string under_shared_visibility(const std::string& pdf) {
  static const std::regex page_object(R"((\d+) 0 obj\s*(<<\s*/Type\s*/Page\b[\s\S]*?)\s*endobj)");
  static const std::regex size(R"(/Size\s*(\d+))");
  static const std::regex contents(R"(/Contents\s*(\d+ 0 R))");
  static const std::regex stored_resources(R"(/Resources\s*(\d+) 0 R)");
  std::smatch page, sized, content, stored;
  const std::string trailer = pdf.substr(pdf.rfind("trailer"));
  if (!std::regex_search(pdf, page, page_object) || !std::regex_search(trailer, sized, size)) return {};
  std::string dict = page[2];
  if (!std::regex_search(dict, content, contents)) return {};
  const int first = std::stoi(sized[1]);
  const int open = first, close = first + 1, group = first + 2, membership = first + 3;
  const std::string properties = "/Properties << /MC0 " + std::to_string(membership) + " 0 R >> ";
  dict.replace(
      static_cast<std::size_t>(content.position(0)), static_cast<std::size_t>(content.length(0)),
      "/Contents [" + std::to_string(open) + " 0 R " + content[1].str() + " " + std::to_string(close) + " 0 R]");
  std::vector<std::pair<int, std::string>> objects;
  if (std::regex_search(dict, stored, stored_resources)) {
    const std::string number = stored[1];
    std::smatch resources;
    const std::regex resources_object("\\b" + number + R"( 0 obj\s*<<([\s\S]*?)\s*endobj)");
    if (!std::regex_search(pdf, resources, resources_object)) return {};
    objects.emplace_back(std::stoi(number), "<< " + properties + resources[1].str());
  } else {
    const std::size_t at = dict.find("/Resources");
    if (at == std::string::npos || dict.find("<<", at) == std::string::npos) return {};
    dict.insert(dict.find("<<", at) + 2, " " + properties);
  }
  objects.emplace_back(std::stoi(page[1]), dict);
  objects.emplace_back(open, "<< /Length 13 >>\nstream\n/OC /MC0 BDC\n\nendstream");
  objects.emplace_back(close, "<< /Length 4 >>\nstream\n\nEMC\nendstream");
  objects.emplace_back(group, "<< /Type /OCG /Name (Layer) >>");
  objects.emplace_back(membership, "<< /Type /OCMD /OCGs [" + std::to_string(group) + " 0 R] /VE " +
                                       std::to_string(membership + 1) + " 0 R >>");
  for (auto& array : shared_expression(membership + 1, group)) objects.push_back(std::move(array));
  return with_update(pdf, objects);
}

// One page that draws a form of one line of text ("Inside the form") whose
// own membership (/OC) has a shared_expression for its visibility.
inline std::string form_under_shared_visibility_pdf() {
  const std::string line = "BT /F1 12 Tf 20 100 Td (Inside the form) Tj ET";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
      " /Resources << /XObject << /Fm 5 0 R >> >> >>",
      "<< /Length 6 >>\nstream\n/Fm Do\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /OC 7 0 R /Resources << /Font << /F1 8 0 R >> >>"
      " /Length " +
          std::to_string(line.size()) + " >>\nstream\n" + line + "\nendstream",
      "<< /Type /OCG /Name (Layer) >>",
      "<< /Type /OCMD /OCGs [6 0 R] /VE 9 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  for (const auto& array : shared_expression(9, 6)) objects.push_back(array.second);
  return build_pdf(objects);
}

}  // namespace kavro::test
