#include "pdf/field_appearance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/winansi.h"
#include "pdf/fixed_number.h"
#include "pdf/font_embed.h"
#include "pdf/glyph_text.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

// Room left between the box and its text, in points.
constexpr float kPadding = 2;
// The size a value is drawn at: the box's height less 4, within these.
constexpr float kMinSize = 6;
constexpr float kMaxSize = 12;
// An automatic size shrinks the text to fit down to this size, in steps of
// half a point on several lines; below it the text would not be read.
constexpr float kMinAutoSize = 4;
constexpr float kAutoSizeStep = 0.5f;
// Baseline of a multi-line box's first line below its padding, the distance
// between lines and the depth below the baseline, in font sizes.
constexpr float kFirstBaseline = 0.8f;
constexpr float kLineSpacing = 1.15f;
constexpr float kDescent = 0.22f;

// Where a character of `text` that starts at `at` ends, marks that follow it
// kept with it.
std::size_t character_end(std::string_view text, std::size_t at) {
  base::next_utf8(text, at);
  for (std::size_t next = at; next < text.size();) {
    const char32_t c = base::next_utf8(text, next);
    if (c < 0x300 || c > 0x36F) break;
    at = next;
  }
  return at;
}

// U+2588, with which a redaction masks a value: drawn as a box of the
// text's colour rather than a glyph, so that a masked value needs no face
// embedded. Its advance, bottom and top, in font sizes, as the provided
// faces draw it.
constexpr std::string_view kBlock = "\xE2\x96\x88";
constexpr float kBlockAdvance = 0.6f, kBlockBottom = -0.24f, kBlockTop = 0.76f;

// The text without its blocks, and how many it held.
std::pair<std::string, std::size_t> blocks_apart(std::string_view text) {
  std::string rest;
  std::size_t blocks = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t found = std::min(text.find(kBlock, at), text.size());
    rest.append(text.substr(at, found - at));
    if (found == text.size()) break;
    ++blocks;
    at = found + kBlock.size();
  }
  return {std::move(rest), blocks};
}

// One piece of text and where its baseline starts in the box.
struct Placed {
  std::string_view text;
  float x = 0, y = 0;
};

// The text's face: Helvetica where WinAnsi holds it (its blocks aside),
// else the faces of the font registry; widths at size 1, which scale with
// the size.
struct Face {
  bool standard = true;
  float width(std::string_view text) const {
    if (!standard) return glyph_text_width(text, std::nullopt, GlyphStyle{1, false, false, fonts::kFamilyHelvetica});
    const auto [rest, blocks] = blocks_apart(text);
    return fonts::text_width(rest, fonts::kFamilyHelvetica, false, false, 1) +
           static_cast<float>(blocks) * kBlockAdvance;
  }
};

float base_size(float h) { return std::min(kMaxSize, std::max(kMinSize, h - 4)); }

// Rounded down to hundredths, so that content streams stay short.
float size_below(float size) { return std::max(kMinAutoSize, std::floor(size * 100) / 100); }

float single_line_baseline(float h, float size) { return size * kDescent + (h - size) * 0.5f; }

std::vector<Placed> one_line(const Face& face, float w, float h, std::string_view text, bool auto_size, float& size) {
  size = base_size(h);
  const float width = face.width(text);
  if (auto_size && width * size > w - 2 * kPadding) size = size_below((w - 2 * kPadding) / width);
  return {{text, kPadding, single_line_baseline(h, size)}};
}

// One character in each of the field's cells, centred.
std::vector<Placed> comb_cells(const Face& face, float w, float h, std::string_view text, std::size_t cells,
                               bool auto_size, float& size) {
  const float cell = w / static_cast<float>(cells);
  std::vector<std::pair<std::string_view, float>> characters;
  float widest = 0;
  for (std::size_t at = 0; at < text.size() && characters.size() < cells;) {
    const std::size_t end = character_end(text, at);
    const std::string_view character = text.substr(at, end - at);
    characters.emplace_back(character, face.width(character));
    widest = std::max(widest, characters.back().second);
    at = end;
  }
  size = base_size(h);
  if (auto_size && widest * size > cell - 1) size = size_below((cell - 1) / widest);
  std::vector<Placed> placed;
  const float baseline = single_line_baseline(h, size);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const float x = static_cast<float>(i) * cell + (cell - characters[i].second * size) * 0.5f;
    placed.push_back({characters[i].first, x, baseline});
  }
  return placed;
}

// Whether n lines at `size` fit the height, from the first baseline to the
// last line's descent, padding at both ends.
bool lines_fit(std::size_t n, float h, float size) {
  const float needed =
      2 * kPadding + (kFirstBaseline + kDescent) * size + static_cast<float>(n > 0 ? n - 1 : 0) * kLineSpacing * size;
  return needed <= h;
}

// Lines from the top; an automatic size is the largest step at which every
// line fits. Lines wholly below the box are not drawn.
std::vector<Placed> several_lines(const Face& face, float w, float h, std::string_view text, bool auto_size,
                                  float& size) {
  const WordWrap wrap(text, [&face](std::string_view piece) { return face.width(piece); });
  const float limit = w - 2 * kPadding;
  size = base_size(h);
  if (auto_size) {
    // Steps from the floor (0) to the usual size; the largest that fits.
    const auto steps = static_cast<int>((size - kMinAutoSize) / kAutoSizeStep);
    const auto step_size = [&](int step) { return kMinAutoSize + static_cast<float>(step) * kAutoSizeStep; };
    if (!lines_fit(wrap.lines(limit / size).size(), h, size)) {
      int low = 0, high = steps;
      while (low < high) {
        const int middle = (low + high + 1) / 2;
        const float tried = step_size(middle);
        if (lines_fit(wrap.lines(limit / tried).size(), h, tried)) {
          low = middle;
        } else {
          high = middle - 1;
        }
      }
      size = step_size(low);
    }
  }
  std::vector<Placed> placed;
  const float step = kLineSpacing * size;
  float baseline = h - kPadding - kFirstBaseline * size;
  for (const std::string_view line : wrap.lines(limit / size)) {
    if (baseline <= -kFirstBaseline * size) break;
    placed.push_back({line, kPadding, baseline});
    baseline -= step;
  }
  return placed;
}

QPDFObjectHandle standard_font_resources() {
  QPDFObjectHandle helvetica = QPDFObjectHandle::newDictionary();
  helvetica.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  helvetica.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  helvetica.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
  helvetica.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/Helv", helvetica);
  return fonts;
}

// Each piece's start as a move from the one before, in thousandths of a
// point, from where the moves before it really led, so that none drifts.
// Its blocks are left as room in the text and given as boxes.
void append_moves(std::string& content, std::string& boxes, const Face& face, const std::vector<Placed>& placed,
                  float size) {
  float x = 0, y = 0;
  for (const Placed& piece : placed) {
    const float dx = std::round((piece.x - x) * 1000) / 1000;
    const float dy = std::round((piece.y - y) * 1000) / 1000;
    content += ' ' + shortest_number(dx) + ' ' + shortest_number(dy) + " Td";
    x += dx;
    y += dy;
    const std::string_view text = piece.text;
    if (text.find(kBlock) == std::string_view::npos) {
      content += " (" + fonts::escape_literal_string(text) + ") Tj";
      continue;
    }
    content += " [";
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t found = std::min(text.find(kBlock, at), text.size());
      if (found > at) content += '(' + fonts::escape_literal_string(text.substr(at, found - at)) + ')';
      if (found == text.size()) break;
      std::size_t end = found;
      while (text.substr(end).starts_with(kBlock)) end += kBlock.size();
      const auto run = static_cast<float>((end - found) / kBlock.size());
      content += ' ' + shortest_number(-run * kBlockAdvance * 1000) + ' ';
      boxes += ' ' + shortest_number(x + face.width(text.substr(0, found)) * size) + ' ' +
               shortest_number(y + kBlockBottom * size) + ' ' + shortest_number(run * kBlockAdvance * size) + ' ' +
               shortest_number((kBlockTop - kBlockBottom) * size) + " re";
      at = end;
    }
    content += "] TJ";
  }
}

// The appearance of `text` in a w x h box, its face embedded for this widget
// alone where WinAnsi does not hold it.
QPDFObjectHandle text_appearance(PdfObjects& doc, float w, float h, const std::string& text, const FieldLook& look) {
  QPDF& qpdf = doc.qpdf();
  const Face face{fonts::winansi_encodable(blocks_apart(text).first)};
  float size = 0;
  const std::vector<Placed> placed = look.comb && look.max_length
                                         ? comb_cells(face, w, h, text, *look.max_length, look.auto_size, size)
                                     : look.multiline ? several_lines(face, w, h, text, look.auto_size, size)
                                                      : one_line(face, w, h, text, look.auto_size, size);

  std::string content = "/Tx BMC q ";
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  if (face.standard) {
    content += "BT /Helv " + shortest_number(size) + " Tf 0 g";
    std::string boxes;
    append_moves(content, boxes, face, placed, size);
    content += " ET";
    if (!boxes.empty()) content += boxes + " f";
    content += " Q EMC";
    fonts = standard_font_resources();
  } else {
    // Each block of glyphs starts a line of its own, as the codes' rewriting expects.
    content += '\n';
    fonts::FontSubsets subsets;
    const GlyphStyle style{size, false, false, fonts::kFamilyHelvetica};
    for (const Placed& piece : placed) {
      emit_glyph_text(content, subsets, piece.text, std::nullopt, style, "0 0 0", piece.x, piece.y);
    }
    content += "Q EMC";
    GlyphDrawing drawn = finish_glyph_text(content, subsets);
    content = std::move(drawn.content);
    enter_fonts(doc, fonts, embed_text_fonts(drawn.prepared, drawn.missing, doc));
  }
  QPDFObjectHandle stream = qpdf.newStream(content);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray({real_of(0), real_of(0), real_of(w), real_of(h)}));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  dict.replaceKey("/Resources", resources);
  return qpdf.makeIndirectObject(stream);
}

bool has_normal_appearance(QPDFObjectHandle widget) {
  QPDFObjectHandle appearance = widget.getKey("/AP");
  if (!appearance.isDictionary()) return false;
  QPDFObjectHandle normal = appearance.getKey("/N");
  return normal.isStream() || normal.isDictionary();
}

bool needs_appearances(PdfObjects& doc) {
  QPDFObjectHandle form = doc.qpdf().getTrailer().getKey("/Root").getKey("/AcroForm");
  if (!form.isDictionary()) return false;
  QPDFObjectHandle need = form.getKey("/NeedAppearances");
  return need.isBool() && need.getBoolValue();
}

}  // namespace

WordWrap::WordWrap(std::string_view text, Measure width) : text_(text), width_(std::move(width)) {
  space_ = width_(" ");
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    words_.push_back({at, end, width_(text.substr(at, end - at)), at == 0 || text[at - 1] == '\n'});
    if (end == text.size()) break;
    at = end + 1;
  }
}

std::size_t WordWrap::longest_fit(std::size_t at, std::size_t end, float limit, float& width) const {
  // ends[i]: where the first i + 1 characters from `at` end. The prefixes
  // tried double in length until one is too wide, then halve the gap, so a
  // piece costs about its own length measured a few times over.
  std::vector<std::size_t> ends;
  std::size_t fits = 0, fails = 0;
  width = 0;
  const auto prefix_width = [&](std::size_t count) { return width_(text_.substr(at, ends[count - 1] - at)); };
  for (std::size_t count = 1;; count *= 2) {
    while (ends.size() < count && (ends.empty() ? at : ends.back()) < end) {
      ends.push_back(character_end(text_, ends.empty() ? at : ends.back()));
    }
    const float tried = prefix_width(ends.size());
    if (tried > limit) {
      fails = ends.size();
      break;
    }
    fits = ends.size();
    width = tried;
    if (ends.back() >= end) return end;
  }
  while (fails > fits + 1) {
    const std::size_t middle = (fits + fails) / 2;
    const float tried = prefix_width(middle);
    if (tried <= limit) {
      fits = middle;
      width = tried;
    } else {
      fails = middle;
    }
  }
  if (fits == 0) {
    fits = 1;
    width = prefix_width(1);
  }
  return ends[fits - 1];
}

std::vector<std::string_view> WordWrap::lines(float limit) const {
  std::vector<std::string_view> lines;
  std::size_t start = 0, end = 0;
  float width = 0;
  const auto end_line = [&] { lines.push_back(text_.substr(start, end - start)); };
  // A new line starts with the word; the pieces of it that fill whole lines
  // go before it.
  const auto start_line = [&](const Word& word) {
    start = word.start;
    end = word.end;
    width = word.width;
    if (width <= limit || start >= end) return;
    for (;;) {
      const std::size_t fit = longest_fit(start, end, limit, width);
      if (fit >= end) return;
      lines.push_back(text_.substr(start, fit - start));
      start = fit;
    }
  };
  for (const Word& word : words_) {
    if (word.opens_paragraph) {
      if (word.start > 0) end_line();
      start_line(word);
    } else if (width + space_ + word.width <= limit) {
      end = word.end;
      width += space_ + word.width;
    } else {
      end_line();
      start_line(word);
    }
  }
  end_line();
  return lines;
}

void draw_field_widget(PdfObjects& doc, QPDFObjectHandle widget, const std::string& text, const FieldLook& look) {
  const auto rect = read_rect(widget);
  if (!rect) return;
  QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
  normal.replaceKey("/N", text_appearance(doc, (*rect)[2] - (*rect)[0], (*rect)[3] - (*rect)[1], text, look));
  widget.replaceKey("/AP", normal);
}

std::vector<ShownValue> shown_field_values(PdfObjects& doc) {
  std::vector<ShownValue> values;
  auto pages = document_pages(doc);
  if (!pages) return values;
  constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  for (const auto& page : *pages) {
    const auto page_ref = ref_of(page);
    if (!page_ref) continue;
    for (const ipc::ObjectRef ref : list_form_widgets(doc, *page_ref)) {
      const auto type = inherited_page_attr(doc, ref, "FT");
      const auto name = type ? name_of(*type) : std::nullopt;
      if (!name || (*name != "Tx" && *name != "Ch")) continue;
      const auto value = inherited_page_attr(doc, ref, "V");
      if (!value) continue;
      const FieldLook look = field_look(doc, ref);
      if (look.password) continue;
      std::string text = pdf_text_to_string(*value);
      if (*name == "Ch") text = choice_label(choice_options(doc, ref), text);
      text = look.multiline ? base::clean_lines(text, kWhole) : base::clean_text(text, kWhole);
      values.push_back({ref, std::move(text), look});
    }
  }
  return values;
}

void draw_viewer_made_appearances(PdfObjects& doc) {
  try {
    const bool all = needs_appearances(doc);
    for (const ShownValue& value : shown_field_values(doc)) {
      QPDFObjectHandle widget = object_at(doc, value.ref);
      if (value.text.empty() || (!all && has_normal_appearance(widget))) continue;
      draw_field_widget(doc, widget, value.text, value.look);
    }
  } catch (const std::exception&) {
    // A form the model cannot read keeps the appearances it has.
  }
}

}  // namespace kavro::pdf
