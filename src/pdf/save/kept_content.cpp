#include "pdf/save/kept_content.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string_view>

#include "base/inflate.h"
#include "base/io.h"
#include "fonts/standard_widths.h"
#include "pdf/affine.h"
#include "pdf/content_scan.h"
#include "pdf/content_walk.h"
#include "pdf/fixed_number.h"
#include "pdf/glyph_names.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"
#include "pdf/save/container_cut.h"
#include "pdf/save/glyph_ink.h"
#include "pdf/save/mesh_cut.h"
#include "pdf/save/path_cut.h"
#include "pdf/save/zoned_pictures.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {
namespace {

// The content written again is compressed as the burning's own.
constexpr int kContentLevel = 6;

bool near(double x, double y) { return std::fabs(x - y) <= 1e-3 * std::max({1.0, std::fabs(x), std::fabs(y)}); }

bool near(const Affine& m, const FsMatrix& p, bool linear_only) {
  return near(m.a, p.a) && near(m.b, p.b) && near(m.c, p.c) && near(m.d, p.d) &&
         (linear_only || (near(m.e, p.e) && near(m.f, p.f)));
}

// A number small enough to stand for a mode or a kind.
std::optional<int> small_int(const std::optional<double>& value) {
  if (!value || std::fabs(*value) > 1e6) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<double> number_of(const ContentObject& object) { return content_number(object); }

// What PDFium follows of the graphics state to tell which objects a content
// draws and where; its saved states hold the text matrix too.
struct State {
  Affine ctm, tm;
  // The resources the objects drawn in this state take their look from:
  // the font, the fill and stroke colour spaces and patterns, the graphics
  // states set so far.
  std::string font;
  std::array<std::string, 4> colours;  // fill space, fill pattern, stroke space, stroke pattern
  std::vector<std::string> states;
  bool has_font = false;  // text can be shown
  bool vertical = false;  // written top to bottom
  double size = 0, scale = 1, rise = 0, char_space = 0, word_space = 0;
  int mode = 0;  // text rendering mode
  int cap = 0;   // line cap
  // How strokes are drawn: what their ink reaches around a path, and where
  // their dashes fall.
  double line_width = 1, miter = 10, phase = 0;
  int join = 0;
  std::vector<double> dash;
};

// A byte range of the content and what it becomes.
struct Edit {
  std::size_t begin = 0, end = 0;
  std::string text;
};

// One operator and its operands.
struct Operation {
  ContentObject op;
  std::vector<ContentObject> operands;
  std::size_t begin = 0;  // of its first operand, else of the operator
};

// The operators of content streams. What another word stands for draws
// nothing, and goes with its operands: what they hold (a word, say) would
// stay in the file unseen.
constexpr std::array<std::string_view, 73> kOperators = {
    "b",  "B",  "b*", "B*", "BDC", "BI",  "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
    "d1", "Do", "DP", "EI", "EMC", "ET",  "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
    "ID", "j",  "J",  "K",  "k",   "l",   "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
    "ri", "s",  "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
    "TL", "Tm", "Tr", "Ts", "Tw",  "Tz",  "v",   "w",  "W",  "W*", "y",  "'",  "\""};

// What an operation is among PDFium's objects.
constexpr int kNoObject = -1;
constexpr int kMover = -2;  // shows nothing but moves the next glyphs

// The kinds of resources that operations set the look of later objects
// with.
enum class Look : std::uint8_t { font, space, pattern, state };

// An operation that sets a look from a resource.
struct LookSet {
  std::size_t operation = 0;
  Look kind = Look::font;
  std::string name;
};

// An object PDFium lists, as the content draws it.
struct Drawn {
  int type = 0;
  std::size_t operation = 0;
  State state;
  double kerning = 0;              // a TJ's numbers before its first glyphs
  bool line = false;               // ' or ": on to the next line first
  bool clip = false;               // a path that clips as well
  std::vector<std::size_t> path;   // the operations that built a path
  std::size_t first = 0;           // an inline image's BI
  std::vector<std::size_t> spans;  // the marked-content spans around it
};

// The points of the path PDFium builds, as far as they tell whether
// painting it makes an object: how many, whether the last is a move and
// closes, where the figure starts and where the path stands.
struct PathPoints {
  std::size_t count = 0;
  bool move = false, closed = false;
  double sx = 0, sy = 0, x = 0, y = 0;
  std::vector<std::size_t> operations;

  void move_to(double px, double py) {
    if (count > 0 && move && !closed && x == px && y == py) return;
    x = sx = px, y = sy = py;
    if (count > 0 && move && !closed) return;  // the open move moves
    ++count;
    move = true, closed = false;
  }
  void add(double px, double py) {
    x = px, y = py;
    if (count == 0) return;
    ++count;
    move = closed = false;
  }
  void add_closing(double px, double py) {
    x = px, y = py;
    if (count == 0) return;
    ++count;
    move = false, closed = true;
  }
  void close() {
    if (count == 0) return;
    if (sx != x || sy != y) {
      add_closing(sx, sy);
    } else {
      closed = true;
    }
  }
  // A lone point is drawn only as a round dot.
  bool paints(int cap) const { return count >= 2 || (count == 1 && move && closed && cap == 1); }
};

// Where a text starts on its line before its first numbers move it: its
// origin (as PDFium gives it) taken back through the text matrix and the
// transformation, in the text space of the matrix `m` it was shown in.
struct LineSpot {
  double x = 0, y = 0;
  Affine m;
};

std::optional<LineSpot> line_spot(const Drawn& text, const FsMatrix& listed) {
  const State& s = text.state;
  if (s.vertical) return std::nullopt;
  const Affine m = then(s.tm, s.ctm);
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double px = listed.e - m.e, py = listed.f - m.f;
  const double tx = (px * m.d - py * m.c) / det, ty = (py * m.a - px * m.b) / det;
  return LineSpot{tx + text.kerning * s.size * s.scale / 1000, ty - s.rise, m};
}

bool all_direct(QPDFObjectHandle value, int depth) {
  if (value.isIndirect() || value.isStream() || depth > 32) return false;
  if (value.isArray()) {
    for (auto item : value.aitems()) {
      if (!all_direct(item, depth + 1)) return false;
    }
  } else if (value.isDictionary()) {
    for (auto& [key, item] : value.ditems()) {
      if (!all_direct(item, depth + 1)) return false;
    }
  }
  return true;
}

// The property list without the texts readers take in place of its glyphs;
// nothing when it has none.
std::optional<std::string> without_span_texts(QPDFObjectHandle list) {
  if (!list.isDictionary()) return std::nullopt;
  QPDFObjectHandle copy = list.shallowCopy();
  bool changed = false;
  for (const char* key : kSpanTextKeys) {
    const std::string entry = std::string("/") + key;
    if (!copy.hasKey(entry)) continue;
    copy.removeKey(entry);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return copy.unparse();
}

// The glyph names a simple font's encoding gives its codes.
std::array<std::string, 256> glyph_names(QPDFObjectHandle font) {
  std::array<std::string, 256> names;
  if (!font.isDictionary() || font.getKey("/Subtype").isNameAndEquals("/Type0")) return names;
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  QPDFObjectHandle differences = encoding.isDictionary() ? encoding.getKey("/Differences") : encoding;
  if (!differences.isArray()) return names;
  long long code = -1;
  for (auto item : differences.aitems()) {
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code >= 0 && code < 256) {
      names[static_cast<std::size_t>(code++)] = item.getName().substr(1);
    }
  }
  return names;
}

bool is_control(unsigned code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// How far a font's codes move the pen, per unit of font size, as its
// dictionary gives their widths (PDFium takes them from there too).
class Advances {
 public:
  // Nothing for a font whose widths take its program (a standard face
  // aside), or whose codes take a character map other than the identity.
  static std::optional<Advances> of(QPDFObjectHandle font);
  std::size_t bytes() const { return bytes_; }
  double width(unsigned code) const { return code < widths_.size() ? widths_[code] : missing_; }
  // The width PDFium places the next glyph by: it takes widths in whole
  // thousandths, cut (rounded in a Type 3 font), so that over a run of
  // spaces it reads as one, the rest of a line lies where it says.
  double read_width(unsigned code) const { return as_read(width(code)); }

 private:
  // A standard face given without widths: those of its metrics, NaN for a
  // code they do not tell.
  static std::optional<Advances> standard(QPDFObjectHandle font);

  double as_read(double width) const {
    const double thousandths = width * 1000;
    return (type3_ ? std::round(thousandths) : std::trunc(thousandths)) / 1000;
  }

  std::size_t bytes_ = 1;
  std::vector<double> widths_;  // by code; past its end, the missing width
  double missing_ = 0;
  bool type3_ = false;
};

// Farther from the page's origin than any page reaches: the region the
// zones are cut out of when a path is clipped out of them.
constexpr double kFarOut = 1e6;

// Paths are cut out of the zones as closely as this, in page points: a
// curve is followed this near, and what stays keeps this far from a zone.
constexpr double kCutTolerance = 0.01;

// Codes in a row that PDFium may read no character for (spaces after the
// first of a run) and still be placed by their advance.
constexpr std::size_t kMaxUnreadCodes = 256;

// Codes a composite font's widths may give, one range after another: a
// longer list costs more than its text is worth.
constexpr std::size_t kMaxWidthsGiven = 1 << 20;
std::optional<double> number_in(QPDFObjectHandle value) {
  if (!value.isNumber()) return std::nullopt;
  const double number = value.getNumericValue();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// A Type 3 font's matrix, from its glyphs' space to text space.
std::optional<Affine> font_matrix(QPDFObjectHandle font) {
  QPDFObjectHandle matrix = font.isDictionary() ? font.getKey("/FontMatrix") : font;
  if (!matrix.isArray() || matrix.getArrayNItems() != 6) return std::nullopt;
  std::array<double, 6> n{};
  for (int i = 0; i < 6; ++i) {
    const auto value = number_in(matrix.getArrayItem(i));
    if (!value) return std::nullopt;
    n[static_cast<std::size_t>(i)] = *value;
  }
  return Affine{n[0], n[1], n[2], n[3], n[4], n[5]};
}

// The lengths of a dash array's text (without its brackets); nothing when
// one is no number.
std::optional<std::vector<double>> dash_of(std::string_view items) {
  std::vector<double> lengths;
  ContentScanner scanner(items);
  for (ContentObject item; scanner.next(item);) {
    const auto length = content_number(item);
    if (!length) return std::nullopt;
    lengths.push_back(*length);
  }
  if (scanner.damaged()) return std::nullopt;
  return lengths;
}

std::optional<Advances> Advances::standard(QPDFObjectHandle font) {
  // The faces whose widths every reader knows, by the names writers give
  // them (a subset prefix aside, which these are never given).
  static constexpr std::pair<std::string_view, const std::array<std::uint16_t, 256>*> kFaces[] = {
      {"/Helvetica", &fonts::kHelvetica},
      {"/Helvetica-Oblique", &fonts::kHelvetica},
      {"/Helvetica-Bold", &fonts::kHelveticaBold},
      {"/Helvetica-BoldOblique", &fonts::kHelveticaBold},
      {"/Times-Roman", &fonts::kTimesRoman},
      {"/Times-Bold", &fonts::kTimesBold},
      {"/Times-Italic", &fonts::kTimesItalic},
      {"/Times-BoldItalic", &fonts::kTimesBoldItalic},
      {"/Courier", nullptr},
      {"/Courier-Oblique", nullptr},
      {"/Courier-Bold", nullptr},
      {"/Courier-BoldOblique", nullptr},
  };
  QPDFObjectHandle base = font.getKey("/BaseFont");
  if (!font.getKey("/Subtype").isNameAndEquals("/Type1") || !base.isName()) return std::nullopt;
  const auto face = std::find_if(std::begin(kFaces), std::end(kFaces),
                                 [&](const auto& known) { return base.getName() == known.first; });
  if (face == std::end(kFaces)) return std::nullopt;
  // The tables follow WinAnsiEncoding; under the face's own encoding only
  // the printable ASCII codes that both give the same glyph are known.
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  const bool win_ansi = encoding.isNameAndEquals("/WinAnsiEncoding");
  if (!win_ansi && !encoding.isNull()) return std::nullopt;
  Advances out;
  out.missing_ = std::numeric_limits<double>::quiet_NaN();
  out.widths_.assign(256, out.missing_);
  for (unsigned code = 32; code < 256; ++code) {
    if (!win_ansi && (code > 126 || code == '\'' || code == '`')) continue;
    const std::uint16_t width = face->second != nullptr ? (*face->second)[code] : 600;
    if (width != 0) out.widths_[code] = width / 1000.0;
  }
  return out;
}

std::optional<Advances> Advances::of(QPDFObjectHandle font) {
  if (!font.isDictionary()) return std::nullopt;
  Advances out;
  const auto set = [&](unsigned code, double width) {
    if (code >= out.widths_.size()) out.widths_.resize(code + 1, out.missing_);
    out.widths_[code] = width;
  };
  if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!font.getKey("/Encoding").isNameAndEquals("/Identity-H") || !descendants.isArray() ||
        descendants.getArrayNItems() != 1) {
      return std::nullopt;
    }
    QPDFObjectHandle cid = descendants.getArrayItem(0);
    if (!cid.isDictionary()) return std::nullopt;
    out.bytes_ = 2;
    out.missing_ = number_in(cid.getKey("/DW")).value_or(1000) / 1000;
    QPDFObjectHandle w = cid.getKey("/W");
    if (w.isNull()) return out;
    if (!w.isArray()) return std::nullopt;
    auto items = w.getArrayAsVector();
    std::size_t given = 0;
    for (std::size_t i = 0; i + 1 < items.size();) {
      const auto first = number_in(items[i]);
      if (!first || *first < 0 || *first > 0xFFFF) return std::nullopt;
      if (items[i + 1].isArray()) {
        auto code = static_cast<unsigned>(*first);
        for (auto item : items[i + 1].aitems()) {
          const auto width = number_in(item);
          if (!width || code > 0xFFFF || ++given > kMaxWidthsGiven) return std::nullopt;
          set(code++, *width / 1000);
        }
        i += 2;
      } else {
        const auto last = number_in(items[i + 1]);
        const auto width = i + 2 < items.size() ? number_in(items[i + 2]) : std::nullopt;
        if (!last || !width || *last < *first || *last > 0xFFFF) return std::nullopt;
        given += static_cast<std::size_t>(*last - *first) + 1;
        if (given > kMaxWidthsGiven) return std::nullopt;
        for (auto code = static_cast<unsigned>(*first); code <= static_cast<unsigned>(*last); ++code) {
          set(code, *width / 1000);
        }
        i += 3;
      }
    }
    return out;
  }
  QPDFObjectHandle widths = font.getKey("/Widths");
  if (widths.isNull()) return standard(font);
  const auto first = number_in(font.getKey("/FirstChar"));
  if (!widths.isArray() || !first || *first < 0 || *first > 255) return std::nullopt;
  // A Type 3 font's widths are in its glyphs' space.
  double scale = 1.0 / 1000;
  if (font.getKey("/Subtype").isNameAndEquals("/Type3")) {
    QPDFObjectHandle matrix = font.getKey("/FontMatrix");
    if (!matrix.isArray() || matrix.getArrayNItems() != 6) return std::nullopt;
    const auto a = number_in(matrix.getArrayItem(0)), b = number_in(matrix.getArrayItem(1));
    if (!a || !b || *b != 0) return std::nullopt;
    scale = *a;
    out.type3_ = true;
  }
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  if (descriptor.isDictionary()) out.missing_ = number_in(descriptor.getKey("/MissingWidth")).value_or(0) * scale;
  auto code = static_cast<unsigned>(*first);
  for (auto item : widths.aitems()) {
    const auto width = number_in(item);
    if (!width) return std::nullopt;
    if (code < 256) set(code, *width * scale);
    ++code;
  }
  return out;
}

// A text's replacement with only its glyphs under a zone gone, each in
// place by a move as long as it was, so that the glyphs left, and those
// after them, stay where they were; nothing to write when none goes.
struct Split {
  std::optional<std::string> text;
  std::vector<bool> taken;  // by glyph listed: whether it went
};

// What an object paints with of its state: its fill colour, its stroke
// colour, its font.
struct Paint {
  bool fill = false, stroke = false, font = false;
};

// A path as its operators build it: its subpaths, the text that writes each
// as it was, and the clip it sets.
struct BuiltPath {
  std::vector<Subpath> subpaths;
  // By subpath, the operations that write it (indexes into the content's);
  // one that starts where the last closed one did has no move of its own.
  std::vector<std::vector<std::size_t>> operations;
  std::vector<bool> moved;
  bool clip = false, even_odd_clip = false;
};

// A path PDFium lists no object for: it clips, or draws nothing.
struct Unlisted {
  std::vector<std::size_t> path;
  std::size_t paint = 0;
  State state;
};

class Reader {
 public:
  // A page's content, and its zones (page space).
  Reader(std::string_view content, Scope scope, std::vector<ZoneBox> zones)
      : content_(content), scope_(std::move(scope)), zones_(std::move(zones)) {}

  std::optional<KeptContent> kept(const std::vector<ListedObject>& objects);
  // The objects of a content no listing of PDFium's tells (a pattern's
  // cell, a soft mask's group, a glyph's procedure), as this reading lists
  // them, each cut where what it may paint meets a zone. Nothing when the
  // content cannot be read.
  std::optional<std::vector<ListedObject>> own_listing();
  // A reader of a form drawn by this one's content, `depth` forms down: its
  // content starts in the form's own matrix (PDFium lists its objects with
  // it), which the matrix it is drawn through, `to_page`, takes to the
  // page's space.
  Reader(std::string_view content, Scope scope, int depth, std::vector<ZoneBox> zones, const Affine& own,
         const Affine& to_page)
      : content_(content),
        scope_(std::move(scope)),
        depth_(depth),
        zones_(std::move(zones)),
        to_page_(to_page),
        own_(own) {
    state_.ctm = own;
  }

 private:
  bool read();
  bool operate(const Operation& operation);
  bool meets(const Affine& to_page, double x0, double y0, double x1, double y1) const;
  bool matches(const std::vector<ListedObject>& objects) const;
  bool cut_out(const std::vector<ListedObject>& objects);
  bool strip_span(const Operation& operation);
  bool cut_inside(const Operation& operation, std::size_t role, const ListedObject& listed);
  bool paint_inside(const Operation& operation, std::size_t role, const ListedObject& listed);
  bool clip_out(const Drawn& drawn, std::size_t role, const ListedObject& listed);
  bool cut_sh(const Operation& operation, const Drawn& drawn, std::size_t role, const ListedObject& listed);
  bool cut_mesh_patterns();
  std::string free_resource_name(std::size_t kind, const char* prefix) const;
  std::optional<BuiltPath> built_path(const std::vector<std::size_t>& path) const;
  std::string written(const BuiltPath& path, std::size_t subpath) const;
  bool cut_path(const std::vector<std::size_t>& path, std::size_t paint, const State& state, bool& paints);
  std::string free_xobject_name(const char* prefix, std::size_t serial) const;
  std::optional<Split> split(const Operation& operation, const Drawn& text, const ListedObject& listed) const;
  std::optional<InkBox> type3_ink(const std::string& font, unsigned code) const;
  bool move_back(const Operation& operation, const Drawn& text, const ListedObject& listed,
                 const std::optional<LineSpot>& from);
  Paint paint_of(const Drawn& drawn) const;
  void drop_unused_looks(const std::vector<ListedObject>& objects);
  std::vector<NamedGlyph> named_glyphs(const std::vector<ListedObject>& objects) const;
  std::optional<std::string> applied() const;
  QPDFObjectHandle resource(std::size_t kind, const std::string& name) const;
  std::string text_of(const ContentObject& object) const {
    return std::string(content_.substr(object.begin, object.end - object.begin));
  }
  void erase(std::size_t begin, std::size_t end, std::string text = " ") {
    edits_.push_back({begin, end, std::move(text)});
  }

  std::string_view content_;
  // Where its names are looked up, as PDFium looks them up.
  Scope scope_;
  std::vector<Operation> operations_;
  std::vector<int> roles_;  // by operation: an index into drawn_, or kNoObject, kMover
  std::vector<Drawn> drawn_;
  std::vector<std::size_t> span_starts_;  // by span: its BDC or BMC
  std::vector<LookSet> looks_;
  std::vector<std::pair<std::size_t, std::string>> movers_;  // by operation, with their font
  std::vector<Edit> edits_;
  std::vector<bool> split_;        // by object
  std::vector<InsideCut> inside_;  // by object
  std::vector<FormCopy> forms_;
  std::vector<bool> in_place_;  // by object
  std::vector<PictureCopy> pictures_;
  int depth_ = 0;  // of forms cut inside
  std::vector<ZoneBox> zones_;
  Affine to_page_;  // from the space of the content to the page's
  Affine own_;      // the space the content starts in (a form's matrix)
  std::vector<MeshCopy> meshes_;
  std::vector<Unlisted> unlisted_;
  // The widths of the fonts texts are cut in, by resource name.
  mutable std::map<std::string, std::optional<Advances>, std::less<>> advances_;
  // Where the glyphs of Type 3 fonts paint, by resource name and code.
  mutable std::map<std::pair<std::string, unsigned>, std::optional<InkBox>> inks_;
  std::vector<std::vector<bool>> taken_;  // by object
  // The comments between the objects of the content: what they say goes.
  std::vector<std::pair<std::size_t, std::size_t>> comments_;

  // The reading as it goes.
  State state_;
  std::vector<State> saved_;
  std::vector<std::size_t> open_spans_;
  PathPoints path_;
  bool clip_ = false, text_open_ = false, path_open_ = false;
  std::size_t image_start_ = 0;
};

QPDFObjectHandle Reader::resource(std::size_t kind, const std::string& name) const {
  return look_up(scope_, kind, name);
}

// Follows one operation as PDFium's content parser does, as far as which
// objects it lists and where; false where this reading cannot be sure.
bool Reader::operate(const Operation& operation) {
  const std::size_t at = roles_.size();
  roles_.push_back(kNoObject);
  const std::string& op = operation.op.text;
  const auto& operands = operation.operands;
  if (std::find(kOperators.begin(), kOperators.end(), op) == kOperators.end()) {
    erase(operation.begin, operation.op.end);
    return true;
  }
  const auto last = [&](std::size_t back) -> const ContentObject* {
    return operands.size() > back ? &operands[operands.size() - 1 - back] : nullptr;
  };
  const auto last_number = [&]() { return operands.empty() ? std::nullopt : number_of(operands.back()); };
  const auto numbers = [&](std::size_t count) -> std::optional<std::vector<double>> {
    if (operands.size() != count) return std::nullopt;
    std::vector<double> values;
    for (const auto& operand : operands) {
      const auto value = number_of(operand);
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    return values;
  };
  const auto draw = [&](int type) -> Drawn& {
    roles_.back() = static_cast<int>(drawn_.size());
    drawn_.push_back(Drawn{type, at, state_, 0, false, false, {}, 0, open_spans_});
    return drawn_.back();
  };

  if (op == "q") {
    saved_.push_back(state_);
  } else if (op == "Q") {
    if (saved_.empty()) {
      // Nothing to restore: PDFium passes over it, and it must not end the
      // state the kept content is drawn in.
      erase(operation.begin, operation.op.end);
    } else {
      state_ = std::move(saved_.back());
      saved_.pop_back();
    }
  } else if (op == "cm" || op == "Tm") {
    const auto m = numbers(6);
    if (!m) return false;
    const Affine given{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
    if (op == "cm") {
      state_.ctm = then(given, state_.ctm);
    } else {
      state_.tm = given;
    }
  } else if (op == "BT") {
    state_.tm = Affine{};
    text_open_ = true;
  } else if (op == "ET") {
    text_open_ = false;
  } else if (op == "Tf") {
    const ContentObject* name = last(1);
    const auto size = last_number();
    if (name == nullptr || name->kind != ContentObject::Kind::name || !size) return false;
    state_.size = *size;
    // A font the resources lack is shown in a stand-in font.
    state_.has_font = true;
    state_.font = name->text;
    looks_.push_back({at, Look::font, name->text});
    state_.vertical = false;
    QPDFObjectHandle font = resource(kFont, name->text);
    if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type0")) {
      QPDFObjectHandle encoding = font.getKey("/Encoding");
      QPDFObjectHandle mode = encoding.isStream() ? encoding.getDict().getKey("/WMode") : QPDFObjectHandle::newNull();
      state_.vertical =
          (encoding.isName() && encoding.getName().ends_with("-V")) || (mode.isInteger() && mode.getIntValue() == 1);
    }
  } else if (op == "Tz") {
    if (operands.size() == 1) {
      const auto value = number_of(operands[0]);
      if (!value) return false;
      state_.scale = *value / 100;
    }
  } else if (op == "Ts" || op == "Tr" || op == "J" || op == "Tc" || op == "Tw" || op == "w" || op == "j" || op == "M") {
    const auto value = last_number();
    if (!value || ((op == "Tr" || op == "J" || op == "j") && !small_int(value))) return false;
    if (op == "Tc") state_.char_space = *value;
    if (op == "Tw") state_.word_space = *value;
    if (op == "Ts") state_.rise = *value;
    if (op == "Tr") state_.mode = *small_int(value);
    if (op == "J") state_.cap = *small_int(value);
    if (op == "w") state_.line_width = std::fabs(*value);
    if (op == "j") state_.join = *small_int(value);
    if (op == "M") state_.miter = *value;
  } else if (op == "d") {
    const ContentObject* array = last(1);
    const auto phase = last_number();
    if (array == nullptr || array->kind != ContentObject::Kind::array || !phase) return false;
    auto dash = dash_of(content_.substr(array->begin + 1, array->end - array->begin - 2));
    if (!dash) return false;
    state_.dash = std::move(*dash);
    state_.phase = *phase;
  } else if (op == "gs") {
    const ContentObject* name = last(0);
    QPDFObjectHandle gs = name != nullptr && name->kind == ContentObject::Kind::name ? resource(kExtGState, name->text)
                                                                                     : QPDFObjectHandle::newNull();
    if (name != nullptr && name->kind == ContentObject::Kind::name) {
      auto& states = state_.states;
      if (std::find(states.begin(), states.end(), name->text) == states.end()) states.push_back(name->text);
      looks_.push_back({at, Look::state, name->text});
    }
    if (gs.isDictionary()) {
      if (gs.hasKey("/Font")) return false;
      QPDFObjectHandle cap = gs.getKey("/LC");
      if (cap.isInteger()) state_.cap = small_int(static_cast<double>(cap.getIntValue())).value_or(0);
      QPDFObjectHandle join = gs.getKey("/LJ");
      if (join.isInteger()) state_.join = small_int(static_cast<double>(join.getIntValue())).value_or(0);
      if (const auto width = number_in(gs.getKey("/LW"))) state_.line_width = std::fabs(*width);
      if (const auto miter = number_in(gs.getKey("/ML"))) state_.miter = *miter;
      QPDFObjectHandle dash = gs.getKey("/D");
      if (dash.isArray() && dash.getArrayNItems() == 2 && dash.getArrayItem(0).isArray()) {
        std::vector<double> lengths;
        for (auto item : dash.getArrayItem(0).aitems()) {
          const auto length = number_in(item);
          if (!length) return false;
          lengths.push_back(*length);
        }
        const auto phase = number_in(dash.getArrayItem(1));
        if (!phase) return false;
        state_.dash = std::move(lengths);
        state_.phase = *phase;
      }
    }
  } else if (op == "cs" || op == "CS" || op == "scn" || op == "SCN") {
    // A colour space or a pattern named: the colour that follows is taken
    // from it.
    const std::size_t fill = op == "cs" || op == "scn" ? 0 : 2;
    const ContentObject* name = last(0);
    const bool space = op == "cs" || op == "CS";
    state_.colours[fill + 1].clear();
    if (space) state_.colours[fill].clear();
    if (name != nullptr && name->kind == ContentObject::Kind::name) {
      state_.colours[fill + (space ? 0 : 1)] = name->text;
      looks_.push_back({at, space ? Look::space : Look::pattern, name->text});
    }
  } else if (op == "g" || op == "rg" || op == "k" || op == "G" || op == "RG" || op == "K") {
    const std::size_t fill = op == "g" || op == "rg" || op == "k" ? 0 : 2;
    state_.colours[fill].clear();
    state_.colours[fill + 1].clear();
  } else if (op == "Tj" || op == "'" || op == "\"") {
    if (op == "\"" && operands.size() != 3) return false;
    if (op == "\"") {
      const auto word = number_of(operands[0]), character = number_of(operands[1]);
      if (!word || !character) return false;
      state_.word_space = *word;
      state_.char_space = *character;
    }
    const ContentObject* shown = last(0);
    if (shown != nullptr && shown->kind == ContentObject::Kind::string && !shown->text.empty()) {
      if (state_.has_font) {
        draw(kPageObjectText).line = op != "Tj";
      } else {
        // Shown in no font, it draws nothing.
        erase(operation.begin, operation.op.end, op == "Tj" ? " " : " T* ");
      }
    }
  } else if (op == "TJ") {
    const ContentObject* array = last(0);
    if (array != nullptr && array->kind == ContentObject::Kind::array && !state_.has_font && !array->text.empty()) {
      erase(operation.begin, operation.op.end);  // shown in no font
    } else if (array != nullptr && array->kind == ContentObject::Kind::array && state_.has_font) {
      // Its numbers before the first glyphs, and whether it moves at all.
      double kerning = 0;
      bool glyphs = false, moves = false;
      ContentScanner items(content_.substr(array->begin + 1, array->end - array->begin - 2));
      for (ContentObject item; items.next(item);) {
        if (item.kind == ContentObject::Kind::string && !item.text.empty()) {
          glyphs = true;
        } else if (const auto value = number_of(item); value && *value != 0) {
          moves = true;
          if (!glyphs) kerning += *value;
        }
      }
      if (glyphs) {
        draw(kPageObjectText).kerning = kerning;
      } else if (moves) {
        roles_.back() = kMover;
        movers_.emplace_back(at, state_.font);
      }
    }
  } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re" || op == "h") {
    path_.operations.push_back(at);
    path_open_ = true;
    if (op == "h") {
      path_.close();
    } else if (op == "m" || op == "l") {
      const auto p = numbers(2);
      if (!p) return false;
      if (op == "m") {
        path_.move_to((*p)[0], (*p)[1]);
      } else {
        path_.add((*p)[0], (*p)[1]);
      }
    } else if (op == "re") {
      const auto r = numbers(4);
      if (!r) return false;
      const double x = (*r)[0], y = (*r)[1], w = (*r)[2], h = (*r)[3];
      path_.move_to(x, y);
      path_.add(x + w, y);
      path_.add(x + w, y + h);
      path_.add(x, y + h);
      path_.add_closing(x, y);
      path_.sx = x, path_.sy = y;
    } else {
      const std::size_t count = op == "c" ? 6 : 4;
      const auto p = numbers(count);
      if (!p) return false;
      for (int i = 0; i < 3; ++i) path_.add((*p)[count - 2], (*p)[count - 1]);
    }
  } else if (op == "W" || op == "W*") {
    path_.operations.push_back(at);
    clip_ = true;
  } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
             op == "b*" || op == "n") {
    if (op == "s" || op == "b") path_.close();
    if (op == "b*") path_.add_closing(path_.sx, path_.sy);
    if (op != "n" && path_.paints(state_.cap)) {
      Drawn& painted = draw(kPageObjectPath);
      painted.clip = clip_;
      painted.path = path_.operations;
    } else if (!path_.operations.empty()) {
      unlisted_.push_back({path_.operations, at, state_});
    }
    path_.count = 0;
    path_.move = path_.closed = false;
    path_.operations.clear();
    clip_ = path_open_ = false;
  } else if (op == "Do") {
    const ContentObject* name = last(0);
    QPDFObjectHandle xobject = name != nullptr && name->kind == ContentObject::Kind::name
                                   ? resource(kXObject, name->text)
                                   : QPDFObjectHandle::newNull();
    if (xobject.isStream()) {
      QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
      if (subtype.isNameAndEquals("/Form")) draw(kPageObjectForm);
      if (subtype.isNameAndEquals("/Image")) draw(kPageObjectImage);
    }
  } else if (op == "BI") {
    image_start_ = at;
  } else if (op == "EI") {
    draw(kPageObjectImage).first = image_start_;
  } else if (op == "sh") {
    const ContentObject* name = last(0);
    QPDFObjectHandle shading = name != nullptr && name->kind == ContentObject::Kind::name
                                   ? resource(kShading, name->text)
                                   : QPDFObjectHandle::newNull();
    QPDFObjectHandle dict = shading.isStream() ? shading.getDict() : shading;
    if (dict.isDictionary() && dict.getKey("/ShadingType").isInteger()) draw(kPageObjectShading);
  } else if (op == "BDC" || op == "BMC") {
    open_spans_.push_back(span_starts_.size());
    span_starts_.push_back(at);
  } else if (op == "EMC") {
    if (!open_spans_.empty()) open_spans_.pop_back();
  }
  return true;
}

bool Reader::matches(const std::vector<ListedObject>& objects) const {
  if (objects.size() != drawn_.size()) return false;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const ListedObject& listed = objects[i];
    const Drawn& drawn = drawn_[i];
    if (listed.type != drawn.type) return false;
    if (drawn.type == kPageObjectShading) continue;
    if (!listed.matrix) return false;
    if (drawn.type == kPageObjectText) {
      // Its matrix is the text matrix, stretched, through the transformation;
      // its place depends on the glyphs before it.
      const Affine m = then(then(Affine{drawn.state.scale, 0, 0, 1, 0, 0}, drawn.state.tm), drawn.state.ctm);
      if (!near(m, *listed.matrix, true) || !near(drawn.state.size, listed.font_size)) return false;
    } else if (!near(drawn.state.ctm, *listed.matrix, false)) {
      return false;
    }
  }
  return true;
}

// The glyphs of a text shown after texts taken out whole start where they
// did: a move from where the first of those started takes their place.
bool Reader::move_back(const Operation& operation, const Drawn& text, const ListedObject& listed,
                       const std::optional<LineSpot>& from) {
  const auto to = line_spot(text, *listed.matrix);
  if (!from || !to) return false;
  const State& s = text.state;
  const double dx = to->x - from->x, dy = to->y - from->y;
  const Affine &a = from->m, &b = to->m;
  const bool same_line = near(a.a, b.a) && near(a.b, b.b) && near(a.c, b.c) && near(a.d, b.d) && near(a.e, b.e) &&
                         near(a.f, b.f) && std::fabs(dy) <= 1e-3 * std::max(1.0, std::fabs(s.size));
  if (!same_line || s.size * s.scale == 0) return false;
  const double move = -dx * 1000 / (s.size * s.scale);
  if (!std::isfinite(move)) return false;
  if (std::fabs(move) >= 1e-3) {
    edits_.push_back({operation.begin, operation.begin, " [" + shortest_number(static_cast<float>(move)) + "] TJ "});
  }
  return true;
}

// The glyphs of a text are told apart by where PDFium reads its characters:
// each code's place, from the widths of its font, must be where PDFium has
// a character of it. Nothing when that cannot be told.
std::optional<Split> Reader::split(const Operation& operation, const Drawn& text, const ListedObject& listed) const {
  const State& s = text.state;
  if (s.size == 0 || s.scale == 0 || !listed.matrix || listed.glyphs.empty()) return std::nullopt;
  auto known = advances_.find(s.font);
  if (known == advances_.end()) known = advances_.emplace(s.font, Advances::of(resource(kFont, s.font))).first;
  const std::optional<Advances>& advances = known->second;
  const auto start = line_spot(text, *listed.matrix);
  if (!advances || !start) return std::nullopt;

  // The strings and numbers shown, in order.
  struct Element {
    bool number = false;
    double value = 0;
    std::string written, bytes;
  };
  std::vector<Element> elements;
  const ContentObject& shown = operation.operands.back();
  if (operation.op.text == "TJ") {
    ContentScanner items(content_.substr(shown.begin + 1, shown.end - shown.begin - 2));
    for (ContentObject item; items.next(item);) {
      if (item.kind == ContentObject::Kind::string) {
        elements.push_back({false, 0, {}, item.text});
      } else if (const auto value = number_of(item)) {
        elements.push_back({true, *value, item.text, {}});
      } else {
        return std::nullopt;
      }
    }
  } else {
    elements.push_back({false, 0, {}, shown.text});
  }

  // Each code, how far the numbers before it and itself move the pen (text
  // space).
  struct Code {
    std::string bytes;
    double gap = 0, advance = 0;
    double step = 0;  // its advance as PDFium reads it
    double x = 0;     // where PDFium reads it
    bool seen = false, under = false;
    bool unread = false;  // PDFium reads no character for it
  };
  std::vector<Code> codes;
  double gap = 0;
  for (const Element& element : elements) {
    if (element.number) {
      gap -= element.value * s.size * s.scale / 1000;
      continue;
    }
    const std::size_t width = advances->bytes();
    if (element.bytes.size() % width != 0) return std::nullopt;
    for (std::size_t at = 0; at < element.bytes.size(); at += width) {
      unsigned code = 0;
      for (std::size_t i = 0; i < width; ++i) code = code * 256 + static_cast<unsigned char>(element.bytes[at + i]);
      const double spacing = s.char_space + (width == 1 && code == 32 ? s.word_space : 0);
      codes.push_back({element.bytes.substr(at, width), gap, (advances->width(code) * s.size + spacing) * s.scale,
                       (advances->read_width(code) * s.size + spacing) * s.scale});
      gap = 0;
    }
  }
  if (codes.empty()) return std::nullopt;
  // PDFium reads one character or more from each code, in order, all where
  // its glyph starts: each code is looked for from where the one before it
  // was read.
  const Affine& m = start->m;
  const double det = m.a * m.d - m.b * m.c;
  const double line = start->y + s.rise;
  const double slack = 0.002 * std::fabs(s.size * s.scale) + 1e-3;
  const auto expected = [&](std::size_t k) {
    return k == 0 ? start->x + codes[0].gap : codes[k - 1].x + codes[k - 1].step + codes[k].gap;
  };
  // Codes PDFium reads no character for (a run of spaces reads as one)
  // are placed by their advance alone, as many as kMaxUnreadCodes in a row:
  // from `from` on, the first code that lies at `tx`.
  const auto reach = [&](std::size_t from, double tx) -> std::optional<std::size_t> {
    for (std::size_t j = from; j < codes.size() && j < from + kMaxUnreadCodes; ++j) {
      if (std::fabs(expected(j) - tx) <= slack) return j;
      codes[j].x = expected(j);
      codes[j].unread = true;
    }
    return std::nullopt;
  };
  // A Type 3 glyph goes where what it paints meets a zone, not its box.
  const auto ink_under = [&](const Code& code) -> std::optional<bool> {
    if (listed.zones.empty() || code.bytes.size() != 1) return std::nullopt;
    const auto ink = type3_ink(s.font, static_cast<unsigned char>(code.bytes[0]));
    if (!ink) return std::nullopt;
    if (ink->empty) return false;
    const auto fm = font_matrix(resource(kFont, s.font));
    if (!fm) return std::nullopt;
    double left = INFINITY, bottom = INFINITY, right = -INFINITY, top = -INFINITY;
    for (const auto& [gx, gy] : {std::pair{ink->left, ink->bottom},
                                 {ink->right, ink->bottom},
                                 {ink->left, ink->top},
                                 {ink->right, ink->top}}) {
      const double fx = fm->a * gx + fm->c * gy + fm->e, fy = fm->b * gx + fm->d * gy + fm->f;
      const double tx = code.x + fx * s.size * s.scale, ty = line + fy * s.size;
      const double px = m.a * tx + m.c * ty + m.e, py = m.b * tx + m.d * ty + m.f;
      left = std::min(left, px), right = std::max(right, px), bottom = std::min(bottom, py), top = std::max(top, py);
    }
    if (!std::isfinite(left + right + bottom + top)) return std::nullopt;
    return std::any_of(listed.zones.begin(), listed.zones.end(), [&](const ZoneBox& zone) {
      const auto& [x0, y0, x1, y1] = zone.box;
      return right - kInkGrazing > x0 && x1 > left + kInkGrazing && top - kInkGrazing > y0 && y1 > bottom + kInkGrazing;
    });
  };
  // Where each glyph listed lies along the line (text space).
  std::vector<double> along;
  for (const GlyphSpot& spot : listed.glyphs) {
    const double px = spot.x - m.e, py = spot.y - m.f;
    const double tx = (px * m.d - py * m.c) / det, ty = (py * m.a - px * m.b) / det;
    if (std::fabs(ty - line) > slack) return std::nullopt;
    along.push_back(tx);
  }
  std::vector<std::size_t> code_of(listed.glyphs.size(), 0);  // by glyph listed
  std::size_t k = 0;
  // Each glyph, taken in `order`, is the code at its place from the one
  // before on, or with `look_back`, a code passed over at its place.
  const auto match = [&](const std::vector<std::size_t>& order, bool look_back) {
    bool started = false;
    for (const std::size_t g : order) {
      const double tx = along[g];
      const auto at_code = [&](std::size_t j) { return j < codes.size() && std::fabs(expected(j) - tx) <= slack; };
      std::size_t at = k;
      if (!started || at_code(k + 1) || std::fabs(codes[k].x - tx) > slack) {
        if (const auto next = reach(started ? k + 1 : 0, tx)) {
          k = at = *next;
          codes[k].x = tx;
          started = true;
        } else {
          const auto passed = codes.begin() + static_cast<std::ptrdiff_t>(k);
          const auto back = std::find_if(codes.begin(), passed,
                                         [&](const Code& c) { return c.unread && std::fabs(c.x - tx) <= slack; });
          if (!look_back || !started || back == passed) return false;
          at = static_cast<std::size_t>(back - codes.begin());
          codes[at].unread = false;
        }
      }
      codes[at].seen = true;
      const GlyphSpot& spot = listed.glyphs[g];
      const auto inked = spot.centred ? std::optional(true) : ink_under(codes[at]);
      codes[at].under = codes[at].under || inked.value_or(spot.under);
      code_of[g] = at;
    }
    return true;
  };
  std::vector<std::size_t> order(listed.glyphs.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
  const std::vector<Code> unmatched = codes;
  if (!match(order, false)) {
    // PDFium reads right-to-left words in the order they are read, not
    // drawn. Where no code moves the pen back, the codes' order is the
    // order of their places on the line.
    bool moves_back = false;
    double at = start->x + codes[0].gap;
    for (std::size_t j = 1; j < codes.size() && !moves_back; ++j) {
      const double next = at + codes[j - 1].step + codes[j].gap;
      moves_back = next < at - slack;
      at = next;
    }
    codes = unmatched;
    k = 0;
    // Where one does (a space set left of the colon before it in a
    // right-to-left line), PDFium may read the code it moves back to first.
    if (!moves_back) {
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return along[a] < along[b]; });
    }
    if (!match(order, moves_back)) return std::nullopt;
  }
  for (std::size_t j = k + 1; j < codes.size(); ++j) {
    codes[j].x = expected(j);
    codes[j].unread = true;
  }
  // A code read as nothing goes where a code beside it goes: it lies
  // between them.
  for (std::size_t j = 0; j < codes.size(); ++j) {
    if (!codes[j].unread) continue;
    const auto before = std::find_if(codes.rbegin() + static_cast<std::ptrdiff_t>(codes.size() - j), codes.rend(),
                                     [](const Code& code) { return code.seen; });
    const auto after = std::find_if(codes.begin() + static_cast<std::ptrdiff_t>(j), codes.end(),
                                    [](const Code& code) { return code.seen; });
    codes[j].under = (before != codes.rend() && before->under) || (after != codes.end() && after->under);
  }
  std::vector<bool> taken;
  for (const std::size_t at : code_of) taken.push_back(codes[at].under);
  if (std::none_of(codes.begin(), codes.end(), [](const Code& code) { return code.under; })) {
    return Split{std::nullopt, std::move(taken)};
  }
  // A text gone whole goes as such: its font may then go too.
  if (std::all_of(codes.begin(), codes.end(), [](const Code& code) { return code.under; })) return std::nullopt;

  std::string out = " ";
  if (operation.op.text == "'") out += "T* ";
  if (operation.op.text == "\"") {
    out += text_of(operation.operands[0]) + " Tw " + text_of(operation.operands[1]) + " Tc T* ";
  }
  out += "[";
  std::string run;
  const auto flush = [&] {
    if (run.empty()) return;
    out += '<';
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char byte : run) {
      const auto b = static_cast<unsigned char>(byte);
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    out += '>';
    run.clear();
  };
  std::size_t next = 0;
  for (const Element& element : elements) {
    if (element.number) {
      flush();
      out += " " + element.written + " ";
      continue;
    }
    for (std::size_t at = 0; at < element.bytes.size(); at += advances->bytes(), ++next) {
      const Code& code = codes[next];
      if (!code.under) {
        run += code.bytes;
        continue;
      }
      flush();
      const double move = -code.advance * 1000 / (s.size * s.scale);
      if (!std::isfinite(move)) return std::nullopt;
      out += " " + shortest_number(static_cast<float>(move)) + " ";
    }
  }
  flush();
  out += "] TJ ";
  return Split{std::move(out), std::move(taken)};
}

std::optional<InkBox> Reader::type3_ink(const std::string& font, unsigned code) const {
  const auto key = std::pair{font, code};
  if (const auto known = inks_.find(key); known != inks_.end()) return known->second;
  std::optional<InkBox>& ink = inks_[key];
  QPDFObjectHandle face = resource(kFont, font);
  if (!face.isDictionary() || !face.getKey("/Subtype").isNameAndEquals("/Type3") || code > 255) return ink;
  const std::string name = glyph_names(face)[code];
  QPDFObjectHandle procs = face.getKey("/CharProcs");
  QPDFObjectHandle procedure = procs.isDictionary() && !name.empty() ? procs.getKey("/" + name) : procs;
  if (!procedure.isStream()) return ink;
  const auto data = decoded_stream_data_within(procedure, kMaxKeptContentBytes);
  if (!data) return ink;
  // Its pictures looked up where PDFium looks them up for a glyph.
  const auto glyphs = drawings_of(face, kFont);
  const Scope scope = glyphs.empty() ? scope_ : scope_of(glyphs.front(), scope_);
  const auto is_image = [&](const std::string& xobject) {
    QPDFObjectHandle picture = look_up(scope, kXObject, xobject);
    return picture.isStream() && picture.getDict().getKey("/Subtype").isNameAndEquals("/Image");
  };
  ink = glyph_ink(*data, is_image);
  return ink;
}

// The edits that take the cut objects out. A text that goes leaves the
// glyphs after it on its line where they were: a move as long as it was
// takes its place before them.
bool Reader::cut_out(const std::vector<ListedObject>& objects) {
  split_.assign(objects.size(), false);
  taken_.assign(objects.size(), {});
  inside_.assign(objects.size(), InsideCut{});
  in_place_.assign(objects.size(), false);
  // Set from the first text taken out whole since the line was set; where
  // it started, when that can be told.
  bool pending = false;
  std::optional<LineSpot> from;
  std::vector<bool> lost(span_starts_.size(), false);
  for (std::size_t at = 0; at < operations_.size(); ++at) {
    const Operation& operation = operations_[at];
    const std::string& op = operation.op.text;
    if (op == "BT" || op == "ET" || op == "Td" || op == "TD" || op == "T*" || op == "Tm") pending = false;
    const int role = roles_[at];
    if (role == kMover) {
      // Its move is part of the one written before the next glyphs.
      if (pending) erase(operation.begin, operation.op.end);
      continue;
    }
    if (role < 0) continue;
    const Drawn& drawn = drawn_[static_cast<std::size_t>(role)];
    const ListedObject& listed = objects[static_cast<std::size_t>(role)];
    bool lost_glyphs = listed.cut;
    if (drawn.type == kPageObjectText) {
      if (drawn.line) pending = false;
      // Glyphs that clip what follows cannot go alone.
      if (listed.cut && drawn.state.mode >= 4) return false;
      const auto parted = listed.cut ? split(operation, drawn, listed) : std::nullopt;
      if (listed.cut && !parted) {
        std::string instead = " ";
        if (op == "'") instead = " T* ";
        if (op == "\"") {
          instead = " " + text_of(operation.operands[0]) + " Tw " + text_of(operation.operands[1]) + " Tc T* ";
        }
        erase(operation.begin, operation.op.end, std::move(instead));
        if (!pending) from = line_spot(drawn, *listed.matrix);
        pending = true;
        for (const std::size_t span : drawn.spans) lost[span] = true;
        continue;
      }
      if (pending && !move_back(operation, drawn, listed, from)) return false;
      pending = false;
      if (parted) {
        split_[static_cast<std::size_t>(role)] = true;
        taken_[static_cast<std::size_t>(role)] = parted->taken;
        lost_glyphs = parted->text.has_value();
        if (parted->text) erase(operation.begin, operation.op.end, *parted->text);
      }
    } else if (listed.cut && drawn.type == kPageObjectForm &&
               cut_inside(operation, static_cast<std::size_t>(role), listed)) {
      // Drawn as a copy cut inside.
    } else if (listed.cut && drawn.type == kPageObjectImage &&
               paint_inside(operation, static_cast<std::size_t>(role), listed)) {
      // Drawn as a copy painted under the zones.
    } else if (bool paints = false; listed.cut && drawn.type == kPageObjectPath &&
                                    cut_path(drawn.path, drawn.operation, drawn.state, paints)) {
      // Its geometry cut out of the zones; cut to nothing, it is gone (and
      // its colours with it).
      in_place_[static_cast<std::size_t>(role)] = paints;
    } else if (drawn.type == kPageObjectShading && cut_sh(operation, drawn, static_cast<std::size_t>(role), listed)) {
      // A mesh: its patches under the zones gone.
    } else if (listed.cut && clip_out(drawn, static_cast<std::size_t>(role), listed)) {
      // Drawn clipped out of the zones.
    } else if (listed.cut) {
      if (drawn.type == kPageObjectPath && drawn.clip) {
        // The path still clips what follows; it paints nothing.
        erase(operation.begin, operation.op.end, " n ");
      } else if (drawn.type == kPageObjectPath) {
        for (const std::size_t part : drawn.path) erase(operations_[part].begin, operations_[part].op.end);
        erase(operation.begin, operation.op.end);
      } else if (drawn.type == kPageObjectImage && op == "EI") {
        erase(operations_[drawn.first].begin, operation.op.end);
      } else {
        erase(operation.begin, operation.op.end);
      }
    }
    if (lost_glyphs) {
      for (const std::size_t span : drawn.spans) lost[span] = true;
    }
  }
  for (std::size_t span = 0; span < lost.size(); ++span) {
    if (lost[span] && !strip_span(operations_[span_starts_[span]])) return false;
  }
  // A clip left as it was, where it is too large to cut, hides nothing it
  // did not hide before.
  for (const Unlisted& path : unlisted_) {
    bool paints = false;
    cut_path(path.path, path.paint, path.state, paints);
  }
  return true;
}

// A form a zone touches is cut inside as a page is, where its own content
// can be told to draw its objects: the page then draws a copy of it under a
// new name, and the glyphs around the zone stay text (a recognised text
// layer is often one form for the whole page). False where it must go whole.
bool Reader::cut_inside(const Operation& operation, std::size_t role, const ListedObject& listed) {
  if (listed.inner.empty() || depth_ >= kMaxCutFormDepth || operation.op.text != "Do") return false;
  const ContentObject& name = operation.operands.back();
  QPDFObjectHandle form = resource(kXObject, name.text);
  if (!form.isStream()) return false;
  const auto content = decoded_stream_data_within(form, kMaxKeptContentBytes);
  if (!content) return false;
  const Affine to_page = then(Affine{listed.matrix->a, listed.matrix->b, listed.matrix->c, listed.matrix->d,
                                     listed.matrix->e, listed.matrix->f},
                              to_page_);
  Affine own;
  QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
  if (matrix.isArray() && matrix.getArrayNItems() == 6) {
    std::array<double, 6> m{};
    for (int i = 0; i < 6; ++i) {
      const auto value = number_in(matrix.getArrayItem(i));
      if (!value) return false;
      m[static_cast<std::size_t>(i)] = *value;
    }
    own = Affine{m[0], m[1], m[2], m[3], m[4], m[5]};
  }
  // Its names looked up where PDFium looks them up: its own resources, those
  // of what draws it when it has none, the page's for a kind they lack.
  const auto drawings = drawings_of(form, kXObject);
  Reader inner(*content, drawings.empty() ? scope_ : scope_of(drawings.front(), scope_), depth_ + 1, zones_, own,
               to_page);
  auto kept = inner.kept(listed.inner);
  if (!kept) return false;
  const std::string copy = free_xobject_name("/KvF", forms_.size());
  erase(name.begin, name.end, " " + copy + " ");
  forms_.push_back({copy, name.text, std::move(kept->content), std::move(kept->forms), std::move(kept->pictures),
                    std::move(kept->meshes)});
  // Its objects cut in part: texts that lost glyphs, paths drawn around the
  // zones, pictures painted under them.
  for (std::size_t i = 0; i < kept->split.size() && i < kept->in_place.size(); ++i) {
    if (kept->in_place[i]) kept->split[i] = true;
  }
  inside_[role] = InsideCut{true, std::move(kept->split), std::move(kept->taken), std::move(kept->inside)};
  return true;
}

std::string Reader::free_xobject_name(const char* prefix, std::size_t serial) const {
  for (;; ++serial) {
    std::string name = prefix + std::to_string(serial);
    if (resource(kXObject, name).isNull()) return name;
  }
}

// A picture a zone touches stays where it is drawn, as a copy whose samples
// under the zones are painted over in its own data: nothing of what they
// showed stays in the file, and the rest of the picture is not drawn again
// as a picture of the page. False where it must go whole (a stencil, a
// colour key, an inline picture). Inside a form, the form's copy draws its
// copy.
bool Reader::paint_inside(const Operation& operation, std::size_t role, const ListedObject& listed) {
  if (!listed.matrix || operation.op.text != "Do" || (depth_ == 0 && listed.zones.empty())) return false;
  const ContentObject& name = operation.operands.back();
  QPDFObjectHandle picture = resource(kXObject, name.text);
  const auto size = paintable_picture(picture);
  if (!size) return false;
  // Where it lies on the page: the zones that touch it are among all of
  // them.
  const FsMatrix& own = *listed.matrix;
  const Affine m = then(Affine{own.a, own.b, own.c, own.d, own.e, own.f}, to_page_);
  const FsMatrix placed{static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                        static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
  std::vector<SampleArea> areas;
  for (const ZoneBox& zone : depth_ == 0 ? listed.zones : zones_) {
    if (auto area = picture_samples_in(placed, zone.box, size->first, size->second)) {
      // A picture the zone covers whole goes whole.
      if (covers_all(*area, size->first, size->second)) return false;
      area->white = zone.white;
      areas.push_back(*area);
    }
  }
  if (areas.empty()) return false;
  const std::string copy = free_xobject_name("/KvI", pictures_.size());
  erase(name.begin, name.end, " " + copy + " ");
  pictures_.push_back({copy, name.text, std::move(areas)});
  in_place_[role] = true;
  return true;
}

// A shading a zone touches stays drawn, clipped out of the zones: its
// colours hold nothing of what lay under them, and the zone's box covers the
// rest. One inside a form goes whole.
bool Reader::clip_out(const Drawn& drawn, std::size_t role, const ListedObject& listed) {
  if (listed.zones.empty() || depth_ > 0 || drawn.type != kPageObjectShading) return false;
  // The zones in the space the object is drawn in.
  const Affine& m = drawn.state.ctm;
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  const auto user = [&](double x, double y) {
    const double px = x - m.e, py = y - m.f;
    return std::pair{(px * m.d - py * m.c) / det, (py * m.a - px * m.b) / det};
  };
  const auto quad = [&](double x0, double y0, double x1, double y1) -> std::optional<std::string> {
    std::string out;
    const std::pair<double, double> corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto [ux, uy] = user(corners[i].first, corners[i].second);
      if (!std::isfinite(ux) || !std::isfinite(uy)) return std::nullopt;
      out += shortest_number(static_cast<float>(ux)) + " " + shortest_number(static_cast<float>(uy)) +
             (i == 0 ? " m " : " l ");
    }
    return out + "h ";
  };
  // Each zone cut out of a region far larger than any page: the clips add
  // up to what lies outside every zone.
  std::string clips = " q ";
  for (const ZoneBox& zone : listed.zones) {
    const auto outer = quad(-kFarOut, -kFarOut, kFarOut, kFarOut);
    const auto inner = quad(zone.box[0], zone.box[1], zone.box[2], zone.box[3]);
    if (!outer || !inner) return false;
    clips += *outer + *inner + "W* n ";
  }
  const std::size_t first = operations_[drawn.operation].begin;
  erase(first, first, clips);
  const std::size_t end = operations_[drawn.operation].op.end;
  erase(end, end, " Q ");
  in_place_[role] = true;
  return true;
}

std::string Reader::free_resource_name(std::size_t kind, const char* prefix) const {
  for (std::size_t serial = meshes_.size();; ++serial) {
    std::string name = prefix + std::to_string(serial);
    const bool taken = std::any_of(meshes_.begin(), meshes_.end(), [&](const MeshCopy& m) { return m.name == name; });
    if (!taken && resource(kind, name).isNull()) return name;
  }
}

// A mesh drawn by `sh` holds its drawing in its data: it is drawn as a copy
// without its patches under the zones (on the page, clipped out of them as
// well). One that cannot be read goes whole where a zone touches it. False
// for a shading of a colour function.
bool Reader::cut_sh(const Operation& operation, const Drawn& drawn, std::size_t role, const ListedObject& listed) {
  const ContentObject& name = operation.operands.back();
  QPDFObjectHandle shading = resource(kShading, name.text);
  if (!mesh_layout(shading)) {
    QPDFObjectHandle dict = shading.isStream() ? shading.getDict() : shading;
    QPDFObjectHandle type = dict.isDictionary() ? dict.getKey("/ShadingType") : QPDFObjectHandle::newNull();
    const bool mesh = type.isInteger() && type.getIntValue() >= 4 && type.getIntValue() <= 7;
    if (!mesh) return false;
    if (listed.cut) erase(operation.begin, operation.op.end);
    return true;
  }
  const auto cut = cut_mesh(shading, then(drawn.state.ctm, to_page_), zones_);
  if (!cut) {
    if (listed.cut) erase(operation.begin, operation.op.end);
    return true;
  }
  if (cut->meets) {
    const std::string copy = free_resource_name(kShading, "/KvM");
    erase(name.begin, name.end, " " + copy + " ");
    meshes_.push_back({copy, name.text, false, std::move(*cut)});
  }
  if (listed.cut && !clip_out(drawn, role, listed)) in_place_[role] = true;
  return true;
}

// A shading pattern of a mesh is drawn from a copy without its patches
// under the zones: its space is the content's own, wherever it fills, so one
// copy serves every fill and stroke of the content. False where a mesh
// cannot be read: the page then goes as PDFium writes it again.
bool Reader::cut_mesh_patterns() {
  std::set<std::size_t> erased;
  for (const Edit& edit : edits_) erased.insert(edit.begin);
  std::map<std::string, std::optional<std::string>, std::less<>> copies;
  for (const LookSet& look : looks_) {
    const Operation& operation = operations_[look.operation];
    if (look.kind != Look::pattern || erased.contains(operation.begin)) continue;
    auto known = copies.find(look.name);
    if (known == copies.end()) {
      std::optional<std::string> copy;
      QPDFObjectHandle pattern = resource(kPattern, look.name);
      QPDFObjectHandle shading = pattern.isDictionary() && pattern.getKey("/PatternType").isInteger() &&
                                         pattern.getKey("/PatternType").getIntValue() == 2
                                     ? pattern.getKey("/Shading")
                                     : QPDFObjectHandle::newNull();
      QPDFObjectHandle dict = shading.isStream() ? shading.getDict() : shading;
      QPDFObjectHandle type = dict.isDictionary() ? dict.getKey("/ShadingType") : QPDFObjectHandle::newNull();
      if (type.isInteger() && type.getIntValue() >= 4 && type.getIntValue() <= 7) {
        Affine matrix;
        QPDFObjectHandle m = pattern.getKey("/Matrix");
        if (m.isArray()) {
          if (m.getArrayNItems() != 6) return false;
          std::array<double, 6> n{};
          for (int i = 0; i < 6; ++i) {
            const auto value = number_in(m.getArrayItem(i));
            if (!value) return false;
            n[static_cast<std::size_t>(i)] = *value;
          }
          matrix = Affine{n[0], n[1], n[2], n[3], n[4], n[5]};
        }
        auto cut = cut_mesh(shading, then(then(matrix, own_), to_page_), zones_);
        if (!cut) return false;
        if (cut->meets) {
          copy = free_resource_name(kPattern, "/KvM");
          meshes_.push_back({*copy, look.name, true, std::move(*cut)});
        }
      }
      known = copies.emplace(look.name, std::move(copy)).first;
    }
    if (!known->second) continue;
    const ContentObject& name = operation.operands.back();
    if (name.kind != ContentObject::Kind::name) return false;
    erase(name.begin, name.end, " " + *known->second + " ");
  }
  return true;
}

// The subpaths a path's operators build, as PDFium builds them (a move
// after a move takes its place), and the operations of each; nothing where
// an operator does not read.
std::optional<BuiltPath> Reader::built_path(const std::vector<std::size_t>& path) const {
  BuiltPath out;
  PathPoint at;
  // Whether a subpath is open to take steps, and whether the last one was
  // closed: a step then starts a new one where it started.
  bool open = false, after_close = false;
  const auto lone_move = [&] { return open && out.subpaths.back().steps.empty() && !out.subpaths.back().closed; };
  std::vector<double> v;
  for (const std::size_t index : path) {
    const Operation& operation = operations_[index];
    const std::string& op = operation.op.text;
    if (op == "W" || op == "W*") {
      out.clip = true;
      out.even_odd_clip = op == "W*";
      continue;
    }
    v.clear();
    for (const ContentObject& operand : operation.operands) {
      const auto value = number_of(operand);
      if (!value) return std::nullopt;
      v.push_back(*value);
    }
    if (op == "m" || op == "re") {
      if (v.size() != (op == "m" ? 2u : 4u)) return std::nullopt;
      if (lone_move()) {
        out.subpaths.pop_back();
        out.operations.pop_back();
        out.moved.pop_back();
      }
      Subpath begun{{v[0], v[1]}, {}, false};
      if (op == "re") {
        const double x = v[0], y = v[1], w = v[2], h = v[3];
        begun.steps = {{false, {}, {}, {x + w, y}}, {false, {}, {}, {x + w, y + h}}, {false, {}, {}, {x, y + h}}};
        begun.closed = true;
      }
      out.subpaths.push_back(std::move(begun));
      out.operations.push_back({index});
      out.moved.push_back(true);
      at = {v[0], v[1]};
      open = true;
      after_close = op == "re";
      continue;
    }
    if (op == "h") {
      if (!open) continue;
      out.subpaths.back().closed = true;
      out.operations.back().push_back(index);
      at = out.subpaths.back().start;
      after_close = true;
      continue;
    }
    if (!open) return std::nullopt;  // a step from nowhere
    if (after_close) {
      out.subpaths.push_back(Subpath{at, {}, false});
      out.operations.emplace_back();
      out.moved.push_back(false);
      after_close = false;
    }
    PathStep step;
    if (op == "l" && v.size() == 2) {
      step = {false, {}, {}, {v[0], v[1]}};
    } else if (op == "c" && v.size() == 6) {
      step = {true, {v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}};
    } else if (op == "v" && v.size() == 4) {
      step = {true, at, {v[0], v[1]}, {v[2], v[3]}};
    } else if (op == "y" && v.size() == 4) {
      step = {true, {v[0], v[1]}, {v[2], v[3]}, {v[2], v[3]}};
    } else {
      return std::nullopt;
    }
    out.subpaths.back().steps.push_back(step);
    out.operations.back().push_back(index);
    at = step.to;
  }
  return out;
}

// A subpath as it was written, operator by operator (what lay between them
// left out), closed where its path's painting closed it.
std::string Reader::written(const BuiltPath& path, std::size_t subpath) const {
  std::string out;
  const Subpath& built = path.subpaths[subpath];
  if (!path.moved[subpath]) {
    out = shortest_number(static_cast<float>(built.start.x)) + " " +
          shortest_number(static_cast<float>(built.start.y)) + " m ";
  }
  bool closed = false;
  for (const std::size_t index : path.operations[subpath]) {
    const Operation& operation = operations_[index];
    for (const ContentObject& operand : operation.operands) {
      out.append(content_, operand.begin, operand.end - operand.begin);
      out += ' ';
    }
    out += operation.op.text;
    out += ' ';
    closed = closed || operation.op.text == "h" || operation.op.text == "re";
  }
  if (built.closed && !closed) out += "h ";
  return out;
}

// A path a zone touches keeps what lies outside the zones and nothing of
// what lies under them: a stroke loses the parts whose ink reaches into a
// zone, a filled region and a clip become the region less the zones (a
// background or a table's rules stay vector). Subpaths no zone touches are
// written as they were. False where the path cannot be cut (it then goes
// whole). `paints` tells whether it still paints anything.
bool Reader::cut_path(const std::vector<std::size_t>& path, std::size_t paint, const State& state, bool& paints) {
  paints = true;
  auto built = built_path(path);
  if (!built) return false;
  // The zones in the space the path is drawn in.
  const Affine m = then(state.ctm, to_page_);
  const double det = m.a * m.d - m.b * m.c;
  const double norm = std::sqrt(m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(norm)) return false;
  const auto user = [&](float x, float y) {
    const double px = x - m.e, py = y - m.f;
    return PathPoint{(px * m.d - py * m.c) / det, (py * m.a - px * m.b) / det};
  };
  // What stays keeps this far from the zones, and curves are followed this
  // closely, whatever the path's scale.
  const double tolerance = kCutTolerance / norm;
  std::vector<Convex> zones, close_by;
  for (const ZoneBox& zone : zones_) {
    const auto& b = zone.box;
    Convex corners{user(b[0], b[1]), user(b[2], b[1]), user(b[2], b[3]), user(b[0], b[3])};
    Convex near = widened(corners, tolerance);
    if (near.empty()) continue;  // a zone without area covers nothing
    zones.push_back(std::move(corners));
    close_by.push_back(std::move(near));
  }
  if (zones.empty()) return true;

  std::vector<Subpath>& subpaths = built->subpaths;
  const std::string& op = operations_[paint].op.text;
  if ((op == "s" || op == "b" || op == "b*") && !subpaths.empty()) subpaths.back().closed = true;
  // What PDFium lists no object for paints nothing, whatever its operator.
  const bool listed = roles_[paint] >= 0;
  const bool fills = listed && op != "S" && op != "s" && op != "n";
  const bool strokes = listed && (op == "S" || op == "s" || op.starts_with('B') || op.starts_with('b'));
  bool touched = false;
  paints = false;
  std::string out = " ";
  const auto region = [&](bool even_odd) -> std::optional<std::string> {
    const auto cut = cut_region(subpaths, close_by, even_odd, tolerance);
    if (!cut) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
      if (cut->kept[i]) text += written(*built, i);
      touched = touched || !cut->kept[i];
    }
    return text + path_operators(cut->added);
  };
  if (fills) {
    const bool even_odd = op.ends_with('*');
    const auto filled = region(even_odd);
    if (!filled) return false;
    if (!filled->empty()) out += *filled + (even_odd ? " f* " : " f ");
    paints = paints || !filled->empty();
  }
  if (strokes) {
    // The thinnest line is a point wide at the least.
    const StrokeStyle style{state.line_width > 0 ? state.line_width : norm / std::fabs(det), state.cap, state.join,
                            state.miter};
    const bool dashed = std::any_of(state.dash.begin(), state.dash.end(), [](double d) { return d != 0; });
    std::string dash;
    for (const double length : state.dash) dash += shortest_number(static_cast<float>(length)) + " ";
    std::string whole, pieces;
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
      const double reach = stroke_reach(subpaths[i], style) + 2 * tolerance;
      std::vector<Convex> inked;
      for (const Convex& zone : zones) inked.push_back(widened(zone, reach));
      const auto cut = cut_stroke(subpaths[i], inked, tolerance, !dashed);
      if (!cut) {
        whole += written(*built, i);
        continue;
      }
      touched = true;
      for (const StrokePiece& piece : *cut) {
        if (!dashed) {
          whole += path_operators({piece.path});
          continue;
        }
        // Each piece takes up the dashes where they stood along it.
        pieces += "q [" + dash + "] " + shortest_number(static_cast<float>(state.phase + piece.from)) + " d " +
                  path_operators({piece.path}) + "S Q ";
      }
    }
    if (!whole.empty()) out += whole + " S ";
    out += pieces;
    paints = paints || !whole.empty() || !pieces.empty();
  }
  if (built->clip) {
    const auto clip = region(built->even_odd_clip);
    if (!clip) return false;
    // Nothing left clips everything away.
    out += (clip->empty() ? std::string("0 0 0 0 re") : *clip) + (built->even_odd_clip ? " W* n " : " W n ");
  }
  if (!listed && !built->clip) {
    // A path that draws nothing goes where a zone meets it.
    for (const Subpath& subpath : subpaths) touched = touched || cut_stroke(subpath, close_by, tolerance, true);
  }
  if (!touched) {
    paints = listed;
    return true;
  }
  // Runs of operations one after the other go in one edit.
  for (std::size_t i = 0; i < path.size();) {
    std::size_t j = i + 1;
    while (j < path.size() && path[j] == path[j - 1] + 1) ++j;
    erase(operations_[path[i]].begin, operations_[path[j - 1]].op.end, "");
    i = j;
  }
  erase(operations_[paint].begin, operations_[paint].op.end, out);
  return true;
}

// A span that lost objects to a zone told readers of them in its texts: the
// objects left keep their span without them, and read as drawn. A property
// list named from the resources is written in place without them.
bool Reader::strip_span(const Operation& operation) {
  if (operation.op.text != "BDC" || operation.operands.empty()) return true;
  const ContentObject& list = operation.operands.back();
  std::optional<std::string> stripped;
  if (list.kind == ContentObject::Kind::name) {
    QPDFObjectHandle named = resource(kProperties, list.text);
    stripped = without_span_texts(named);
    if (stripped && !all_direct(named.shallowCopy(), 0)) return false;
  } else if (list.kind == ContentObject::Kind::other && content_.substr(list.begin, 2) == "<<") {
    try {
      stripped = without_span_texts(QPDFObjectHandle::parse(text_of(list)));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // Readers make no span of what does not read as a dictionary.
    }
  }
  if (stripped) erase(list.begin, list.end, " " + *stripped + " ");
  return true;
}

Paint Reader::paint_of(const Drawn& drawn) const {
  const Operation& operation = operations_[drawn.operation];
  const std::string& op = operation.op.text;
  switch (drawn.type) {
    case kPageObjectText: {
      const int mode = drawn.state.mode;
      return {mode == 0 || mode == 2 || mode == 4 || mode == 6, mode == 1 || mode == 2 || mode == 5 || mode == 6, true};
    }
    case kPageObjectPath:
      return {op != "S" && op != "s", op == "S" || op == "s" || op.starts_with('B') || op.starts_with('b'), false};
    case kPageObjectImage: {
      // A stencil mask paints in the fill colour; an inline one is taken as
      // one.
      if (op != "Do") return {true, false, false};
      QPDFObjectHandle image = resource(kXObject, operation.operands.back().text);
      QPDFObjectHandle mask = image.isStream() ? image.getDict().getKey("/ImageMask") : QPDFObjectHandle::newNull();
      return {mask.isBool() && mask.getBoolValue(), false, false};
    }
    case kPageObjectShading:
      return {};
    default:  // a form draws in the state it is placed in
      return {true, true, true};
  }
}

// The operations that set a look from a resource that no object left paints
// with go too: the resource is then no longer used (what it holds, a Type 3
// font's glyphs or a pattern's cell, may show what the zone hid), and no
// object left looks otherwise for it. A colour set and then painted only
// under a zone goes with the painting, even where the state it was set in
// lasts to the end of the page.
void Reader::drop_unused_looks(const std::vector<ListedObject>& objects) {
  std::array<std::set<std::string, std::less<>>, 4> used;
  const auto use = [&](const Drawn& drawn) {
    const State& state = drawn.state;
    const Paint paint = paint_of(drawn);
    if (paint.font) used[static_cast<std::size_t>(Look::font)].insert(state.font);
    const auto colour = [&](std::size_t at) {
      used[static_cast<std::size_t>(Look::space)].insert(state.colours[at]);
      used[static_cast<std::size_t>(Look::pattern)].insert(state.colours[at + 1]);
    };
    if (paint.fill) colour(0);
    if (paint.stroke) colour(2);
    used[static_cast<std::size_t>(Look::state)].insert(state.states.begin(), state.states.end());
  };
  // A text cut in part still shows, or moves, in its font; a path or a
  // picture drawn around the zones still paints in its colours; a form cut
  // inside draws in the state it was placed in (its soft mask above all).
  for (std::size_t i = 0; i < drawn_.size(); ++i) {
    if (!objects[i].cut || split_[i] || in_place_[i] || inside_[i].cut) use(drawn_[i]);
  }
  // A move left in place moves by the size of its font.
  std::set<std::size_t> erased;
  for (const Edit& edit : edits_) erased.insert(edit.begin);
  for (const auto& [at, font] : movers_) {
    if (!erased.contains(operations_[at].begin)) used[static_cast<std::size_t>(Look::font)].insert(font);
  }
  for (const LookSet& look : looks_) {
    if (used[static_cast<std::size_t>(look.kind)].contains(look.name)) continue;
    const Operation& operation = operations_[look.operation];
    erase(operation.begin, operation.op.end);
  }
}

std::vector<NamedGlyph> Reader::named_glyphs(const std::vector<ListedObject>& objects) const {
  std::vector<NamedGlyph> named;
  std::string font;
  std::array<std::string, 256> names;
  for (std::size_t i = 0; i < drawn_.size(); ++i) {
    const Drawn& drawn = drawn_[i];
    if (drawn.type != kPageObjectText || !objects[i].cut) continue;
    if (drawn.state.font != font || i == 0) {
      font = drawn.state.font;
      names = glyph_names(resource(kFont, font));
    }
    for (const char byte : operations_[drawn.operation].operands.back().text) {
      const auto code = static_cast<unsigned char>(byte);
      if (!is_control(code) || names[code].empty()) continue;
      auto text = glyph_name_text(names[code]);
      if (!text || text->empty()) continue;
      const bool known =
          std::any_of(named.begin(), named.end(), [&](const NamedGlyph& g) { return g.object == i && g.code == code; });
      if (!known) named.push_back({i, code, std::move(*text)});
    }
  }
  return named;
}

// The content with the edits made, and closed as it was opened: the kept
// content leaves the state as it found it for what is drawn after it.
std::optional<std::string> Reader::applied() const {
  std::vector<Edit> edits = edits_;
  std::sort(edits.begin(), edits.end(),
            [](const Edit& x, const Edit& y) { return x.begin != y.begin ? x.begin < y.begin : x.end < y.end; });
  std::string out = "q\n";
  out.reserve(content_.size() + 64);
  // Copies what lies between `from` and `to` as it is, its comments left out.
  auto comment = comments_.begin();
  const auto copy = [&](std::size_t from, std::size_t to) {
    while (comment != comments_.end() && comment->second <= from) ++comment;
    for (; comment != comments_.end() && comment->first < to; ++comment) {
      if (comment->first > from) out.append(content_.substr(from, comment->first - from));
      out += '\n';
      from = std::min(comment->second, to);
      if (comment->second > to) break;
    }
    if (to > from) out.append(content_.substr(from, to - from));
  };
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    if (edit.begin < copied) return std::nullopt;
    copy(copied, edit.begin);
    out += edit.text;
    copied = edit.end;
  }
  copy(copied, content_.size());
  if (path_open_) out += "\nn";
  if (text_open_) out += "\nET";
  for (std::size_t i = 0; i < open_spans_.size(); ++i) out += "\nEMC";
  for (std::size_t i = 0; i < saved_.size(); ++i) out += "\nQ";
  out += "\nQ\n";
  return out;
}

bool Reader::read() {
  ContentScanner scanner(content_);
  std::vector<ContentObject> operands;
  for (ContentObject object; scanner.next(object);) {
    if (object.kind != ContentObject::Kind::op) {
      operands.push_back(std::move(object));
      continue;
    }
    const std::size_t begin = operands.empty() ? object.begin : operands.front().begin;
    operations_.push_back(Operation{std::move(object), std::move(operands), begin});
    operands.clear();
  }
  if (scanner.damaged()) return false;
  // Operands that no operator takes draw nothing.
  if (!operands.empty()) erase(operands.front().begin, operands.back().end);
  // Comments lie between the objects (an inline image's data aside).
  std::size_t after = 0;
  bool image_data = false;
  const auto gap = [&](std::size_t until) {
    if (!image_data && until > after && content_.substr(after, until - after).find('%') != std::string_view::npos) {
      comments_.emplace_back(after, until);
    }
    image_data = false;
  };
  for (const Operation& operation : operations_) {
    for (const ContentObject& operand : operation.operands) {
      gap(operand.begin);
      after = operand.end;
    }
    gap(operation.op.begin);
    after = operation.op.end;
    image_data = operation.op.text == "ID";
  }
  for (const ContentObject& operand : operands) {
    gap(operand.begin);
    after = operand.end;
  }
  gap(content_.size());
  for (const Operation& operation : operations_) {
    if (!operate(operation)) return false;
  }
  return true;
}

bool Reader::meets(const Affine& to_page, double x0, double y0, double x1, double y1) const {
  return box_meets_zones({x0, y0, x1, y1}, to_page, zones_);
}

std::optional<std::vector<ListedObject>> Reader::own_listing() {
  if (!read()) return std::nullopt;
  std::vector<ListedObject> out;
  out.reserve(drawn_.size());
  for (const Drawn& drawn : drawn_) {
    ListedObject listed;
    listed.type = drawn.type;
    listed.zones = zones_;
    const Affine& ctm = drawn.state.ctm;
    const Affine placed = then(ctm, to_page_);
    listed.matrix = FsMatrix{static_cast<float>(ctm.a), static_cast<float>(ctm.b), static_cast<float>(ctm.c),
                             static_cast<float>(ctm.d), static_cast<float>(ctm.e), static_cast<float>(ctm.f)};
    const Operation& operation = operations_[drawn.operation];
    switch (drawn.type) {
      case kPageObjectText: {
        // Where its glyphs lie is not told here: it goes whole.
        const Affine m = then(then(Affine{drawn.state.scale, 0, 0, 1, 0, 0}, drawn.state.tm), ctm);
        listed.matrix = FsMatrix{static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                                 static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
        listed.font_size = static_cast<float>(drawn.state.size);
        listed.cut = true;
        break;
      }
      case kPageObjectPath: {
        const auto built = built_path(drawn.path);
        if (!built) {
          listed.cut = true;
          break;
        }
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        const auto add = [&](const PathPoint& p) {
          x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        };
        for (const Subpath& subpath : built->subpaths) {
          add(subpath.start);
          for (const PathStep& step : subpath.steps) {
            if (step.curve) add(step.c1), add(step.c2);
            add(step.to);
          }
        }
        // A stroke's ink reaches past its points, miters farthest.
        const double reach =
            std::max(drawn.state.line_width, 1.0) * std::max(drawn.state.miter, 1.5) + kCutTolerance / placed.reach();
        listed.cut = meets(placed, x0 - reach, y0 - reach, x1 + reach, y1 + reach);
        break;
      }
      case kPageObjectImage:
        listed.cut = meets(placed, 0, 0, 1, 1);
        break;
      case kPageObjectShading:
        listed.cut = true;
        break;
      default: {
        QPDFObjectHandle form = resource(kXObject, operation.operands.back().text);
        QPDFObjectHandle dict = form.isStream() ? form.getDict() : QPDFObjectHandle::newDictionary();
        Affine own;
        QPDFObjectHandle matrix = dict.getKey("/Matrix");
        if (matrix.isArray() && matrix.getArrayNItems() == 6) {
          std::array<double, 6> m{};
          for (int i = 0; i < 6; ++i) m[static_cast<std::size_t>(i)] = number_in(matrix.getArrayItem(i)).value_or(0);
          own = Affine{m[0], m[1], m[2], m[3], m[4], m[5]};
        }
        QPDFObjectHandle bbox = dict.getKey("/BBox");
        std::array<double, 4> b{};
        bool boxed = bbox.isArray() && bbox.getArrayNItems() == 4;
        for (int i = 0; boxed && i < 4; ++i) {
          const auto value = number_in(bbox.getArrayItem(i));
          boxed = value.has_value();
          if (boxed) b[static_cast<std::size_t>(i)] = *value;
        }
        listed.cut = !boxed || meets(then(own, placed), std::min(b[0], b[2]), std::min(b[1], b[3]),
                                     std::max(b[0], b[2]), std::max(b[1], b[3]));
        const auto content = form.isStream() && listed.cut && depth_ < kMaxCutFormDepth
                                 ? decoded_stream_data_within(form, kMaxKeptContentBytes)
                                 : std::nullopt;
        if (content) {
          const auto drawings = drawings_of(form, kXObject);
          Reader inner(*content, drawings.empty() ? scope_ : scope_of(drawings.front(), scope_), depth_ + 1, zones_,
                       own, placed);
          if (auto listing = inner.own_listing()) listed.inner = std::move(*listing);
        }
        break;
      }
    }
    out.push_back(std::move(listed));
  }
  return out;
}

std::optional<KeptContent> Reader::kept(const std::vector<ListedObject>& objects) {
  if (!read() || !matches(objects) || !cut_out(objects)) return std::nullopt;
  drop_unused_looks(objects);
  if (!cut_mesh_patterns()) return std::nullopt;
  auto content = applied();
  if (!content) return std::nullopt;
  return KeptContent{std::move(*content),   split_,
                     named_glyphs(objects), std::move(inside_),
                     std::move(forms_),     std::move(in_place_),
                     std::move(pictures_),  std::move(taken_),
                     std::move(meshes_)};
}

}  // namespace

struct WrittenPages::Impl {
  PdfObjects doc;
  std::vector<QPDFObjectHandle> pages;
};

WrittenPages::WrittenPages(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WrittenPages::WrittenPages(WrittenPages&&) noexcept = default;
WrittenPages& WrittenPages::operator=(WrittenPages&&) noexcept = default;
WrittenPages::~WrittenPages() = default;

std::optional<WrittenPages> WrittenPages::read(std::string pdf) {
  auto doc = parse_pdf_bytes(std::move(pdf));
  if (!doc) {
    if (doc.error().kind == ModelError::Kind::memory) throw std::bad_alloc();
    return std::nullopt;
  }
  auto pages = document_pages(*doc);
  if (!pages) return std::nullopt;
  return WrittenPages(std::make_unique<Impl>(Impl{std::move(*doc), std::move(*pages)}));
}

std::optional<KeptContent> WrittenPages::kept(std::size_t index, const std::vector<ListedObject>& objects,
                                              const std::vector<ZoneBox>& zones) const {
  if (index >= impl_->pages.size()) return std::nullopt;
  try {
    QPDFObjectHandle page = impl_->pages[index];
    const auto content = page_content_data(page, kMaxKeptContentBytes);
    if (!content) return std::nullopt;
    QPDFObjectHandle resources = page_resources(page);
    return Reader(*content, {resources, resources}, zones).kept(objects);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// A name for a picture that the XObject resources do not hold yet.
std::string free_name(QPDFObjectHandle listed, std::size_t& serial) {
  for (;; ++serial) {
    std::string name = "/KvZ" + std::to_string(serial);
    if (!listed.hasKey(name)) return name;
  }
}

QPDFObjectHandle picture_object(QPDF& qpdf, const KeptPicture& picture) {
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf);
  image.replaceStreamData(picture.data,
                          picture.stand_in ? QPDFObjectHandle::newNull() : QPDFObjectHandle::newName("/FlateDecode"),
                          QPDFObjectHandle::newNull());
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(picture.grey ? "/DeviceGray" : "/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  return image;
}

Status put_copies(QPDF& qpdf, QPDFObjectHandle listed, QPDFObjectHandle resources, const std::vector<FormCopy>& forms,
                  const std::vector<PictureCopy>& pictures);

// A copy of the form `listed` names, its content cut, into `listed`; forms
// and pictures within it copied into resources of its own. A form without
// resources of its own takes `inherited`.
Status put_form_copy(QPDF& qpdf, QPDFObjectHandle listed, QPDFObjectHandle inherited, const FormCopy& copy) {
  QPDFObjectHandle original = listed.getKey(copy.original);
  if (!original.isStream()) return fail(EngineError::internal("pages biffées illisibles"));
  QPDFObjectHandle form = content_copy(qpdf, original, copy.content);
  QPDFObjectHandle dict = form.getDict();
  if (!copy.forms.empty() || !copy.pictures.empty() || !copy.meshes.empty()) {
    QPDFObjectHandle own = original.getDict().getKey("/Resources");
    QPDFObjectHandle resources = own.isDictionary() ? own : inherited;
    resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle within = resources.getKey("/XObject");
    within = within.isDictionary() ? within.shallowCopy() : QPDFObjectHandle::newDictionary();
    if (auto put = put_copies(qpdf, within, resources, copy.forms, copy.pictures); !put) return put;
    resources.replaceKey("/XObject", within);
    for (const MeshCopy& mesh : copy.meshes) {
      if (!put_mesh_copy(qpdf, resources, inherited, mesh)) {
        return fail(EngineError::internal("dégradé sous une zone impossible à couper"));
      }
    }
    dict.replaceKey("/Resources", resources);
  }
  listed.replaceKey(copy.name, form);
  return {};
}

// The copies of forms cut inside and of pictures painted under the zones
// into `listed`, the XObject dictionary of `resources`.
Status put_copies(QPDF& qpdf, QPDFObjectHandle listed, QPDFObjectHandle resources, const std::vector<FormCopy>& forms,
                  const std::vector<PictureCopy>& pictures) {
  for (const FormCopy& copy : forms) {
    if (auto put = put_form_copy(qpdf, listed, resources, copy); !put) return put;
  }
  for (const PictureCopy& copy : pictures) {
    auto painted = painted_copy(qpdf, listed.getKey(copy.original), copy.areas);
    if (!painted) return fail(EngineError::internal("image sous une zone impossible à masquer"));
    listed.replaceKey(copy.name, *painted);
  }
  return {};
}

Status keep_page(QPDF& qpdf, QPDFObjectHandle page, const KeptPage& kept, const std::string& scratch) {
  if (!page.isDictionary()) return fail(EngineError::internal("pages biffées illisibles"));
  QPDFObjectHandle resources = page_resources(page);
  resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
  QPDFObjectHandle listed = resources.getKey("/XObject");
  listed = listed.isDictionary() ? listed.shallowCopy() : QPDFObjectHandle::newDictionary();
  if (auto put = put_copies(qpdf, listed, resources, kept.forms, kept.painted); !put) return put;
  resources.replaceKey("/XObject", listed);
  for (const MeshCopy& mesh : kept.meshes) {
    if (!put_mesh_copy(qpdf, resources, resources, mesh)) {
      return fail(EngineError::internal("dégradé sous une zone impossible à couper"));
    }
  }
  std::string content = kept.content;
  // What it draws through patterns, masks and glyphs, cut too.
  if (auto cut = cut_page_containers(qpdf, content, resources, kept.box, kept.zones, scratch); !cut) return cut;
  listed = resources.getKey("/XObject");
  std::size_t serial = 0;
  for (const KeptPicture& picture : kept.pictures) {
    const std::string name = free_name(listed, serial);
    listed.replaceKey(name, picture_object(qpdf, picture));
    content += "q " + shortest_number(picture.right - picture.left) + " 0 0 " +
               shortest_number(picture.top - picture.bottom) + " " + shortest_number(picture.left) + " " +
               shortest_number(picture.bottom) + " cm " + name + " Do Q\n";
  }
  // A box of one colour says in a few bytes what a picture of it did.
  for (const KeptBox& box : kept.boxes) {
    const auto level = [](std::uint8_t v) { return shortest_number(static_cast<float>(v) / 255.0f); };
    const auto& [r, g, b] = box.rgb;
    content += "q " + (r == g && g == b ? level(r) + " g " : level(r) + " " + level(g) + " " + level(b) + " rg ") +
               shortest_number(box.left) + " " + shortest_number(box.bottom) + " " +
               shortest_number(box.right - box.left) + " " + shortest_number(box.top - box.bottom) + " re f Q\n";
  }
  resources.replaceKey("/XObject", listed);
  page.replaceKey("/Resources", resources);
  auto deflated = base::deflate(content, kContentLevel);
  if (!deflated) return fail(EngineError::out_of_memory());
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf);
  stream.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  // In an array, as PDFium leaves a page it wrote again: a save that writes
  // the burnt file's objects from there gives the page an array of its own.
  page.replaceKey("/Contents", QPDFObjectHandle::newArray(std::vector{stream}));
  return {};
}

}  // namespace

Status write_kept_pages(const std::string& path, const std::vector<KeptPage>& pages) {
  if (pages.empty()) return {};
  auto bytes = base::read_regular_file(path, {.follow_links = true, .max_bytes = kMaxInputFileBytes});
  if (!bytes) return fail(EngineError::internal("pages biffées illisibles"));
  auto doc = parse_pdf_bytes(std::move(*bytes));
  if (!doc) {
    if (doc.error().kind == ModelError::Kind::memory) return fail(EngineError::out_of_memory());
    return fail(EngineError::internal("pages biffées illisibles"));
  }
  try {
    auto written = document_pages(*doc);
    if (!written) return fail(written.error());
    for (const KeptPage& kept : pages) {
      if (kept.index >= written->size()) return fail(EngineError::internal("pages biffées introuvables"));
      // A drawing that goes as a picture is drawn alone from a file beside it.
      if (auto done = keep_page(doc->qpdf(), (*written)[kept.index], kept, path + ".drawn"); !done) return done;
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, path);
}

bool box_meets_zones(const std::array<double, 4>& box, const Affine& m, const std::vector<ZoneBox>& zones) {
  double left = std::numeric_limits<double>::infinity(), bottom = left, right = -left, top = -left;
  for (const double x : {box[0], box[2]}) {
    for (const double y : {box[1], box[3]}) {
      const auto [px, py] = m.apply(x, y);
      left = std::min(left, px), right = std::max(right, px);
      bottom = std::min(bottom, py), top = std::max(top, py);
    }
  }
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top)) return true;
  return std::any_of(zones.begin(), zones.end(), [&](const ZoneBox& zone) {
    return left < zone.box[2] && zone.box[0] < right && bottom < zone.box[3] && zone.box[1] < top;
  });
}

QPDFObjectHandle content_copy(QPDF& qpdf, QPDFObjectHandle original, std::string_view content) {
  auto deflated = base::deflate(content, kContentLevel);
  if (!deflated) throw std::bad_alloc();
  QPDFObjectHandle copy = QPDFObjectHandle::newStream(&qpdf);
  copy.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  QPDFObjectHandle dict = copy.getDict();
  for (const auto& [key, value] : original.getDict().ditems()) {
    if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") dict.replaceKey(key, value);
  }
  return copy;
}

std::optional<QPDFObjectHandle> cut_drawing(QPDF& qpdf, QPDFObjectHandle stream, const Scope& scope,
                                            const Affine& to_page, const std::vector<ZoneBox>& zones) {
  try {
    if (!stream.isStream()) return std::nullopt;
    const auto content = decoded_stream_data_within(stream, kMaxKeptContentBytes);
    if (!content) return std::nullopt;
    auto listing = Reader(*content, scope, 0, zones, Affine{}, to_page).own_listing();
    if (!listing) return std::nullopt;
    if (std::none_of(listing->begin(), listing->end(), [](const ListedObject& o) { return o.cut; })) {
      // Nothing it paints meets a zone; a clip alone may still, and is cut.
      bool clips = false;
      ContentScanner scanner(*content);
      for (ContentObject object; !clips && scanner.next(object);) {
        clips = object.kind == ContentObject::Kind::op && (object.text == "W" || object.text == "W*");
      }
      if (!clips) return QPDFObjectHandle::newNull();
    }
    auto kept = Reader(*content, scope, 0, zones, Affine{}, to_page).kept(*listing);
    if (!kept) return std::nullopt;
    QPDFObjectHandle copy = content_copy(qpdf, stream, kept->content);
    QPDFObjectHandle dict = copy.getDict();
    if (!kept->forms.empty() || !kept->pictures.empty()) {
      QPDFObjectHandle own = stream.getDict().getKey("/Resources");
      QPDFObjectHandle resources = own.isDictionary() ? own.shallowCopy() : QPDFObjectHandle::newDictionary();
      // Names it found in the page's resources stay found there.
      QPDFObjectHandle within = resources.getKey("/XObject");
      QPDFObjectHandle page = scope.page;
      if (!within.isDictionary() && page.isDictionary()) within = page.getKey("/XObject");
      within = within.isDictionary() ? within.shallowCopy() : QPDFObjectHandle::newDictionary();
      for (const FormCopy& form : kept->forms) {
        if (!within.hasKey(form.original)) within.replaceKey(form.original, look_up(scope, kXObject, form.original));
      }
      for (const PictureCopy& picture : kept->pictures) {
        if (!within.hasKey(picture.original)) {
          within.replaceKey(picture.original, look_up(scope, kXObject, picture.original));
        }
      }
      if (!put_copies(qpdf, within, resources, kept->forms, kept->pictures)) return std::nullopt;
      resources.replaceKey("/XObject", within);
      dict.replaceKey("/Resources", resources);
    }
    return copy;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kavro::pdf
