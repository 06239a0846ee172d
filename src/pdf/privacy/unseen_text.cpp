// Text shown smaller than anybody sees, read from the content of a page and
// of the forms it draws. PDFium's text layer leaves much of it out (text at
// a font size or a horizontal scale of 0, or near it), while other text
// extractors read it all.
#include <charconv>
#include <cmath>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/unicode.h"
#include "pdf/content_scan.h"
#include "pdf/content_use.h"
#include "pdf/matrix.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {
namespace {

// Forms drawn inside forms deeper than this are not read.
constexpr int kMaxFormDepth = 16;
// The decoded content of a page, and of each form it draws, past which it
// is not read.
constexpr std::size_t kMaxContentBytes = 64u << 20;
// Operands kept before an operator: none takes more, and a run of operands
// without one must not hold memory.
constexpr std::size_t kMaxOperands = 8;
// Runs found on a page: the report keeps no more hits than this in all.
constexpr std::size_t kMaxRuns = 500;

// What the operators of a content set that the size of shown text depends on.
struct TextState {
  FsMatrix ctm = kIdentityMatrix;
  std::string font;
  float size = 0;
  float scale = 100;  // horizontal, in per cent
  float leading = 0;
  int mode = 0;
};

float number_of(const ContentObject& object) { return static_cast<float>(content_number(object).value_or(0)); }

class Walker {
 public:
  explicit Walker(std::vector<UnseenText>& out) : out_(out) {}

  // Whether a bound stopped the reading before the end of what is drawn.
  bool cut() const { return cut_; }

  void walk(std::string_view content, QPDFObjectHandle resources, TextState state, int depth) {
    if (!budget_.spend_bytes(content.size())) {
      cut_ = true;
      return;
    }
    Scope scope{resources, {}, {}};
    std::vector<TextState> saved;
    std::vector<ContentObject> operands;
    FsMatrix line = kIdentityMatrix, text = kIdentityMatrix;
    bool joining = false;  // the last show was unseen, and nothing broke the run
    ContentScanner scanner(content);
    for (ContentObject object; scanner.next(object);) {
      if (!budget_.spend_object()) {
        cut_ = true;
        break;
      }
      if (object.kind != ContentObject::Kind::op) {
        if (operands.size() == kMaxOperands) operands.erase(operands.begin());
        operands.push_back(std::move(object));
        continue;
      }
      const std::string_view op = object.text;
      // An operator takes the operands just before it, as readers do, and
      // leaves those before them.
      std::size_t from = 0;
      const auto takes = [&](std::size_t n) {
        from = operands.size() - std::min(n, operands.size());
        return operands.size() >= n;
      };
      const auto number = [&](std::size_t i) { return number_of(operands[from + i]); };
      const auto move_line = [&](float x, float y) {
        line = concat(FsMatrix{1, 0, 0, 1, x, y}, line);
        text = line;
      };
      if (op == "q") {
        saved.push_back(state);
      } else if (op == "Q") {
        if (!saved.empty()) {
          state = std::move(saved.back());
          saved.pop_back();
        }
      } else if (op == "cm" && takes(6)) {
        state.ctm = concat({number(0), number(1), number(2), number(3), number(4), number(5)}, state.ctm);
      } else if (op == "BT") {
        line = text = kIdentityMatrix;
        joining = false;
      } else if (op == "Tf" && takes(2)) {
        state.font = operands[from].text;
        state.size = number(1);
      } else if (op == "Tz" && takes(1)) {
        state.scale = number(0);
      } else if (op == "TL" && takes(1)) {
        state.leading = number(0);
      } else if (op == "Tr" && takes(1)) {
        const float mode = number(0);
        state.mode = mode >= 0 && mode <= 7 ? static_cast<int>(mode) : 0;
      } else if (op == "Td" && takes(2)) {
        move_line(number(0), number(1));
      } else if (op == "TD" && takes(2)) {
        state.leading = -number(1);
        move_line(number(0), number(1));
      } else if (op == "Tm" && takes(6)) {
        line = text = {number(0), number(1), number(2), number(3), number(4), number(5)};
      } else if (op == "T*" || op == "'" || op == "\"") {
        move_line(0, -state.leading);
      } else if (op == "Do" && takes(1) && depth < kMaxFormDepth) {
        draw_form(resources, operands[from].text, state, depth);
        joining = false;
      }
      const auto shown = op == "TJ" ? ContentObject::Kind::array : ContentObject::Kind::string;
      if ((op == "Tj" || op == "TJ" || op == "'" || op == "\"") && !operands.empty() && operands.back().kind == shown) {
        joining = show(scope, state, text, operands.back().text, joining);
      } else if (op != "Tf" && op != "Tz" && op != "Tr" && op != "TL") {
        joining = joining && op != "ET";
      }
      operands.clear();
    }
    if (scope.use.shown.empty()) return;
    const std::vector<std::string> texts = shown_texts(scope.resources, scope.use);
    for (std::size_t i = 0; i < texts.size(); ++i) out_[scope.runs[i]].text = texts[i];
  }

 private:
  // What one content shows unseen, decoded together once it is read.
  struct Scope {
    QPDFObjectHandle resources;
    ContentUse use;
    std::vector<std::size_t> runs;  // the run of out_ each shown entry is
  };

  // Whether the bytes were shown unseen; those joined to the run before
  // when `joining`.
  bool show(Scope& scope, const TextState& state, const FsMatrix& text, const std::string& bytes, bool joining) {
    const FsMatrix placed = concat(text, state.ctm);
    const float seen = std::fabs(state.size) * narrower_scale(concat({state.scale / 100, 0, 0, 1, 0, 0}, placed));
    if (!std::isfinite(seen) || seen >= kMinSeenSize || bytes.empty()) return false;
    if (joining && scope.use.shown.back().font == state.font) {
      scope.use.shown.back().bytes += bytes;
      return true;
    }
    if (out_.size() >= kMaxRuns) return false;
    scope.use.shown.push_back({state.font, bytes});
    scope.runs.push_back(out_.size());
    out_.push_back({{}, placed.e, placed.f, state.mode == 3 || state.mode == 7});
    return true;
  }

  void draw_form(QPDFObjectHandle resources, const std::string& name, const TextState& state, int depth) {
    QPDFObjectHandle forms = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    QPDFObjectHandle form = forms.isDictionary() ? forms.getKey(name) : QPDFObjectHandle::newNull();
    if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return;
    const std::string* content = nullptr;
    if (form.isIndirect()) {
      auto [at, fresh] = forms_.try_emplace(form.getObjGen());
      if (fresh) at->second = decoded_stream_data_within(form, kMaxContentBytes);
      if (at->second) content = &*at->second;
    }
    std::optional<std::string> direct;
    if (!form.isIndirect() && (direct = decoded_stream_data_within(form, kMaxContentBytes))) content = &*direct;
    if (content == nullptr) {
      cut_ = true;
      return;
    }
    QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
    TextState inner = state;
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
      const std::vector<float> m = numbers_to_f32(matrix.getArrayAsVector());
      inner.ctm = concat({m[0], m[1], m[2], m[3], m[4], m[5]}, state.ctm);
    }
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    walk(*content, own.isDictionary() ? own : resources, inner, depth + 1);
  }

  std::vector<UnseenText>& out_;
  std::map<QPDFObjGen, std::optional<std::string>> forms_;
  ContentBudget budget_;
  bool cut_ = false;
};

}  // namespace

UnseenReading unseen_texts(PdfObjects& doc, QPDFObjectHandle page) {
  UnseenReading reading;
  if (!page.isIndirect()) return reading;
  const QPDFObjGen id = page.getObjGen();
  const ipc::ObjectRef ref{static_cast<std::uint32_t>(id.getObj()), static_cast<std::uint16_t>(id.getGen())};
  const auto resources = inherited_page_attr(doc, ref, "Resources");
  const auto content = page_content_data(page, kMaxContentBytes);
  if (!content) {
    reading.complete = false;
    return reading;
  }
  Walker walker(reading.runs);
  walker.walk(*content, resources.value_or(QPDFObjectHandle::newNull()), {}, 0);
  reading.complete = !walker.cut();
  std::erase_if(reading.runs, [](const UnseenText& run) { return base::trim_white_space(run.text).empty(); });
  return reading;
}

}  // namespace kavro::pdf
