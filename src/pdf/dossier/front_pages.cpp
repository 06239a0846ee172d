// Cover and contents pages of a document file, written as fixed content
// templates in Helvetica and Helvetica-Bold with WinAnsi text; text those
// cannot show is set in registry fonts, as converted documents set it.
#include "pdf/dossier/front_pages.h"

#include <charconv>
#include <filesystem>
#include <new>

#include "base/paper.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/registry.h"
#include "fonts/winansi.h"
#include "pdf/fixed_number.h"
#include "pdf/font_embed.h"
#include "pdf/glyph_text.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

// Page measures are in points, with y growing upwards from the bottom edge; 72 points make a
// margin of one inch.
constexpr float kLeft = 72;
constexpr float kRight = base::kA4Width2 - kLeft;
// kRight - kLeft rounded to two places as it has always been written (the
// float difference lies one step above it, which could move a line break).
constexpr float kUsableWidth = 451.28f;
constexpr std::size_t kMaxTitleChars = 200;
// Applies to title and subtitle separately; lines beyond it are not drawn.
constexpr std::size_t kMaxCoverLines = 4;

// Colours are kept as the three operands of the fill operator "rg", ready to be pasted into a
// content stream.
constexpr std::string_view kAccent = "0.122 0.31 0.525";
constexpr std::string_view kText = "0.1 0.1 0.1";
constexpr std::string_view kSecondary = "0.3 0.3 0.3";

// The fewest digits that read back as the same float, whatever the locale: 11 gives "11", without
// a decimal part.
std::string shortest(float value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return {text, written.ptr};
}

std::string two(float value) { return fixed_number(value, 2); }

GlyphStyle glyph_style(bool bold, float size) { return {size, bold, false, fonts::kFamilyHelvetica}; }

// Makes the same choice as text_line_at: a single character outside WinAnsi moves the whole string
// to glyph text. If the two tests differed, line breaks and right alignment would be worked out
// for another font than the one drawn.
float width_of(std::string_view text, bool bold, float size) {
  if (!fonts::winansi_encodable(text)) return glyph_text_width(text, std::nullopt, glyph_style(bold, size));
  return fonts::text_width(text, fonts::kFamilyHelvetica, bold, false, size);
}

// One line of text at (x, y); DB is the bold face.
std::string text_line_at(fonts::FontSubsets& subsets, std::string_view font, std::string_view text,
                         std::string_view colour, float size, float x, float y) {
  if (!fonts::winansi_encodable(text)) {
    std::string out;
    // Also records the glyphs used in subsets, which write_front_pages needs to embed the fonts.
    emit_glyph_text(out, subsets, text, std::nullopt, glyph_style(font == "DB", size), colour, x, y);
    return out;
  }
  std::string out(colour);
  out += " rg BT /";
  out += font;
  out += ' ' + shortest(size) + " Tf " + two(x) + ' ' + two(y) + " Td (";
  // Parentheses and backslashes have a meaning inside a literal string, so the text cannot go in
  // raw.
  out += fonts::escape_literal_string(text);
  out += ") Tj ET\n";
  return out;
}

std::string text_line_ops(fonts::FontSubsets& subsets, std::string_view font, std::string_view text,
                          std::string_view colour, float size, float y) {
  return text_line_at(subsets, font, text, colour, size, kLeft, y);
}

// The size is "width height" as text. The q and Q pair keeps the accent colour from reaching
// whatever is drawn next.
std::string bar(float x, float y, std::string_view size) {
  return "q " + std::string(kAccent) + " rg " + two(x) + ' ' + two(y) + ' ' + std::string(size) + " re f Q\n";
}

// Drops only the last extension: "a.b.pdf" gives "a.b", while ".pdf" and ".." stay whole. File
// names need not be valid UTF-8, hence the lossy conversion.
std::string file_stem(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return base::lossy_utf8(name);
  return base::lossy_utf8(name.substr(0, dot));
}

}  // namespace

// Gives one title per part, in order, so that indexes match the list of starts. A title that is
// blank after cleaning falls back to the file name.
std::vector<std::string> clean_part_titles(const std::vector<ipc::Part>& parts) {
  std::vector<std::string> titles;
  titles.reserve(parts.size());
  for (const auto& part : parts) {
    std::string title(base::trim_white_space(base::clean_text(part.title, kMaxTitleChars)));
    titles.push_back(title.empty() ? file_stem(part.path) : std::move(title));
  }
  return titles;
}

std::vector<TocEntry> toc_entries(const std::vector<std::string>& titles, const std::vector<std::size_t>& starts) {
  std::vector<TocEntry> entries;
  entries.reserve(titles.size());
  for (std::size_t i = 0; i < titles.size() && i < starts.size(); ++i) entries.push_back({titles[i], starts[i]});
  return entries;
}

// Used for both the heading and the bookmark. Any language not listed gets the French title.
std::string toc_title(std::string_view lang) {
  if (lang == "de") return "Inhaltsverzeichnis";
  if (lang == "it") return "Indice";
  if (lang == "en") return "Contents";
  if (lang == "es" || lang == "pt") return "Índice";
  return "Sommaire";
}

// Greedy wrapping: a word joins the current line if the two and a space still fit, otherwise it
// starts the next line. Runs of white space count as one space, and blank text gives no lines. A
// single word wider than the page is kept whole on its own line.
std::vector<std::string> wrap_words(std::string_view text, bool bold, float size) {
  std::vector<std::string> lines;
  std::string line;
  std::string word;
  auto close_word = [&] {
    if (word.empty()) return;
    if (line.empty()) {
      line = std::move(word);
    } else if (std::string joined = line + ' ' + word; width_of(joined, bold, size) <= kUsableWidth) {
      line = std::move(joined);
    } else {
      lines.push_back(std::move(line));
      line = std::move(word);
    }
    // Needed after the moves too, since a moved-from string may hold anything.
    word.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, pos);
    // Bytes that are not valid UTF-8 never separate words; they stay in the word as they are.
    if (c.valid && base::is_white_space(c.code)) {
      close_word();
    } else {
      word.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  close_word();
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Measures in the regular face at size 11, the one its callers draw with. Whole code points are
// dropped from the end until the rest fits with the ellipsis. If even that is too wide, the
// ellipsis alone is returned, so the result can exceed a very small width.
std::string truncate_to_width(std::string_view text, float max_width) {
  constexpr float kSize = 11;
  if (width_of(text, false, kSize) <= max_width) return std::string(text);
  std::u32string chars = base::decode_utf8_lossy(text);
  while (!chars.empty()) {
    std::string candidate = base::encode_utf8(chars) + "…";
    if (width_of(candidate, false, kSize) <= max_width) return candidate;
    chars.pop_back();
  }
  return "…";
}

std::string cover_page_content(const ipc::Options& opts, fonts::FontSubsets& subsets) {
  std::string out = bar(kLeft, 529.97f, "48 4");
  const auto title = wrap_words(opts.title, true, 30);
  const std::size_t title_lines = std::min(title.size(), kMaxCoverLines);
  for (std::size_t i = 0; i < title_lines; ++i) {
    out += text_line_ops(subsets, "DB", title[i], kText, 30, 485.97f - 36.0f * static_cast<float>(i));
  }
  const auto subtitle = wrap_words(opts.subtitle, false, 15);
  // The subtitle moves down with the title's drawn lines. Two title lines stand at 485.97 and
  // 449.97, and the subtitle then starts at 479.97 - 72 = 407.97.
  const float first = 479.97f - 36.0f * static_cast<float>(title_lines);
  for (std::size_t i = 0; i < subtitle.size() && i < kMaxCoverLines; ++i) {
    out += text_line_ops(subsets, "DH", subtitle[i], kSecondary, 15, first - 20.0f * static_cast<float>(i));
  }
  const bool has_date = !base::trim_white_space(opts.date).empty();
  if (has_date) out += text_line_ops(subsets, "DH", truncate_to_width(opts.date, kUsableWidth), kSecondary, 11, 120);
  // The author sits 16 points above the date, or takes the date's place at the bottom when there
  // is none.
  if (!base::trim_white_space(opts.author).empty()) {
    out += text_line_ops(subsets, "DH", truncate_to_width(opts.author, kUsableWidth), kSecondary, 11,
                         has_date ? 136 : 120);
  }
  return out;
}

// Lays out entries from the top down, 24 points apart, starting a new page after
// kTocEntriesPerPage. Each link records its page among the contents pages only, without the cover,
// and the index of its entry; add_toc_links turns both into real pages.
TocPages toc_page_content(const std::vector<TocEntry>& entries, std::string_view lang, fonts::FontSubsets& subsets) {
  TocPages pages;
  for (std::size_t first = 0; first < entries.size(); first += kTocEntriesPerPage) {
    const std::size_t page = pages.contents.size();
    std::string out;
    float y = 731.89f;
    // Only the first page has the heading, so its entries begin 50 points lower, at 681.89 instead
    // of 731.89.
    if (page == 0) {
      out += text_line_ops(subsets, "DB", toc_title(lang), kText, 20, y);
      out += bar(kLeft, y - 14, "32 3");
      y -= 50;
    }
    for (std::size_t i = first; i < entries.size() && i < first + kTocEntriesPerPage; ++i) {
      // Starts count from 0, printed page numbers from 1.
      const std::string number = std::to_string(entries[i].start + 1);
      const float wn = width_of(number, false, 11);
      // 425.28 is the room from the title's left edge at 98 to the right margin at 523.28. A
      // number 6 points wide leaves 425.28 - 6 - 24 = 395.28 for the title.
      const std::string title = truncate_to_width(entries[i].title, 425.28f - wn - 24);
      const float wt = width_of(title, false, 11);
      out += text_line_at(subsets, "DB", std::to_string(i + 1) + ".", kAccent, 11, kLeft, y);
      out += text_line_at(subsets, "DH", title, kText, 11, 98, y);
      // The dotted leader keeps 6 points clear of title and number. A title that fills its width
      // still leaves 24 - 12 = 12 points for it.
      const float xa = 98 + wt + 6;
      const float xb = kRight - wn - 6;
      if (xb > xa + 6) {
        // Dots are a dashed line, 0.6 on and 2.4 off, so one every 3 points. The line is 0.6 thick
        // and centred at y + 0.3, which fills the clip rectangle's height exactly.
        out += "q 0.6 g " + two(xa) + ' ' + two(y) + ' ' + two(xb - xa) + " 0.6 re W n [0.6 2.4] 0 d 0.6 w 0.6 G " +
               two(xa) + ' ' + two(y + 0.3f) + " m " + two(xb) + ' ' + two(y + 0.3f) + " l S Q\n";
      }
      out += text_line_at(subsets, "DH", number, kText, 11, kRight - wn, y);
      // The clickable area is 16 points high in a row of 24, so neighbouring entries do not
      // overlap.
      pages.links.push_back({70, y - 4, 525.28f, y + 12, page, i});
      y -= 24;
    }
    pages.contents.push_back(std::move(out));
  }
  return pages;
}

// Object numbers are fixed by the order of the add calls: 1 the page tree, 2 and 3 the fonts, then
// a content stream and its page for each text, and the catalog last. Two pages give streams 4 and
// 6, pages 5 and 7, catalog 8. Adding an object in between would break the references written as
// numbers.
Status write_front_pages(const std::vector<std::string>& texts, const fonts::FontSubsets& subsets,
                         const std::string& out) {
  fonts::PreparedFonts prepared;
  std::vector<std::string> contents = texts;
  if (!subsets.empty()) {
    prepared = fonts::prepare_embedding(fonts::font_registry(), subsets);
    // Done before the file is built, because a changed content also changes its /Length and all
    // offsets after it.
    for (std::string& content : contents) content = remap_glyph_codes(content, prepared);
  }
  // A plain file with its cross-reference table, read into the object model
  // so that the save compresses the streams.
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  auto add = [&](const std::string& body) {
    // The offset is taken before the object is appended, and the list's new size is then its
    // number.
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < contents.size(); ++i) {
    add("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] + "\nendstream");
    add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 " + two(base::kA4Width2) + " " + two(base::kA4Height2) +
        "] /Contents " + std::to_string(4 + 2 * i) + " 0 R /Resources << /Font << /DH 2 0 R /DB 3 0 R >> >> >>");
  }
  add("<< /Type /Catalog /Pages 1 0 R >>");
  const std::size_t xref = pdf.size();
  // The extra entry is object 0, the head of the free list, which the table must begin with.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    // Table entries have a fixed width of 20 bytes, so offset 1234 is written as 0000001234.
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root " + std::to_string(offsets.size()) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto doc = parse_pdf_bytes(std::move(pdf));
  if (!doc) return fail(model_load_error(doc.error(), ErrorCode::io));
  try {
    // Registry fonts become objects of the parsed document, so they can only be added now, not in
    // the text above.
    if (auto added = add_page_fonts(*doc, embed_text_fonts(prepared, subsets.missing, *doc)); !added) return added;
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  } catch (const std::exception& error) {
    return fail(EngineError::internal(error.what()));
  }
  return write_pdf_objects(*doc, out, WriteForm{.compress = true});
}

}  // namespace kavro::pdf
