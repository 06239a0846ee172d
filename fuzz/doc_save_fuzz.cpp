// Saves arbitrary documents with the edits the window sends, through the
// engine in-process: annotations of every kind drawn, the first existing
// ones removed and the listed form fields filled in one save; the first
// text blocks retyped, redaction zones burnt in and a field filled in a
// second, which goes through every stage; the zones alone in a third, the
// save that copies the file around the pages it burns. Only the sanitizers
// check the run; every error is an answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine_session.h"

namespace {

using namespace kavro;
using namespace std::string_view_literals;
namespace req = ipc::req;
namespace ann = ipc::ann;

// A 2x2 RGB PNG for the picture annotation.
constexpr std::string_view kPicture =
    "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00\x00\x00\xFD\xD4\x9A\x73"
    "\x00\x00\x00\x12IDAT\x78\x9C\x63\x38\x21\x27\x27\x77\x42\x8E\x01\x42\x01\x00\x1D\xD2\x04\x11\xDF\x3C\x1D\x5B"
    "\x00\x00\x00\x00IEND\xAE\x42\x60\x82"sv;
constexpr std::uint64_t kPictureKey = 7;

// Fields filled and existing annotations removed per save, at most.
constexpr std::size_t kMostFields = 4;
constexpr std::size_t kMostRemoved = 2;

// One annotation of every kind, text in the standard faces and beyond them.
std::vector<ipc::Ann> drawn(std::uint16_t page) {
  return {
      ann::Hl{page, 20, 30, 120, 14, "#ffff00"},
      ann::Pen{page, {{10, 10}, {40, 60}, {80, 20}}, "#0000ff", 2, 0.8F, {0.3F, 0.9F, 0.5F}},
      ann::Tx{page, 30, 200, "Bonjour\ncaf\xC3\xA9", 12, "#000000", "helv", true, false, "#ffffff", 0},
      ann::Tx{page, 60, 250, "\xE2\x9C\x93 \xCE\xA9 \xD7\xA9", 10, "#aa0000", "times", false, true, "", 90},
      ann::Mk{page, "ul", {{{20, 40, 100, 12}}, {{20, 60, 80, 12}}}, "#ff0000"},
      ann::Mk{page, "so", {{{20, 80, 100, 12}}}, "#0000ff"},
      ann::Nt{page, 50, 50, "Une note", "#ffcc00"},
      ann::St{page, 60, 300, "APPROUV\xC3\x89", "ok"},
      ann::Lk{page, 10, 400, 80, 20, "https://example.org/a"},
      ann::Lk{page, 10, 430, 80, 20, "1"},
      ann::Sg{page, 100, 500, 120, 40, {{{0, 0}, {10, 5}, {20, 0}}, {{5, 5}}}},
      ann::Im{page, 200, 100, 40, 40, kPictureKey},
      ann::Sh{page, "rect", 220, 220, 60, 60, "#000000", "#00ff00", 2, 0.7F, "dash", "cross"},
      ann::Sh{page, "arrow", 20, 600, 100, 40, "#000000", "", 1, 1, "", ""},
      ann::Me{page, "area", {{10, 10}, {100, 10}, {50, 90}}, "12 cm\xC2\xB2", 40, 40, "#333333"},
      ann::Me{page, "dist", {{10, 700}, {200, 700}}, "5 cm", 100, 690, ""},
  };
}

// What a person would type into each listed field.
std::vector<ipc::FieldValue> filled(const std::vector<ipc::Field>& fields) {
  std::vector<ipc::FieldValue> values;
  for (const ipc::Field& field : fields) {
    if (values.size() == kMostFields) break;
    std::string value = "Kavro 12 \xC3\xA9";
    if (field.kind == "check") value = field.on.empty() ? "Off" : field.on;
    if (field.kind == "choice" && !field.options.empty()) value = field.options.back();
    if (field.multiline) value += "\nsuite";
    values.push_back({field.oid, std::move(value)});
  }
  return values;
}

void save_document(fuzz::EngineSession& session, std::uint16_t pages, const std::string& picture) {
  const auto last = static_cast<std::uint16_t>(pages - 1);

  std::vector<ipc::ObjectRef> removed;
  if (auto annots = session.reply<ipc::resp::Annots>(req::ListAnnots{})) {
    for (const ipc::Existing& existing : annots->items) {
      if (removed.size() < kMostRemoved) removed.push_back(existing.oid);
    }
  }
  std::vector<ipc::FieldValue> fields;
  if (auto forms = session.reply<ipc::resp::Forms>(req::ListForms{})) fields = filled(forms->items);
  std::vector<ipc::TextEdit> texts;
  std::vector<ipc::Ann> zones;
  if (auto blocks = session.reply<ipc::resp::Blocks>(req::TextBlocks{0}); blocks && !blocks->items.empty()) {
    const ipc::Block& first = blocks->items.front();
    texts.push_back({0, first.ids, "Kavro \xC3\xA9t\xC3\xA9"});
    if (blocks->items.size() > 1) texts.push_back({0, blocks->items.back().ids, ""});
    zones.push_back(ann::Rd{0, first.x, first.y, first.w, first.h, "black"});
  }
  zones.push_back(ann::Rd{last, 30, 30, 150, 80, "erase"});

  std::vector<ipc::Ann> add = drawn(0);
  if (last > 0) add.push_back(ann::Hl{last, 20, 30, 120, 14, "#00ff00"});
  const std::vector<ipc::ImageFile> images = {{kPictureKey, picture}};
  (void)session.run(req::Save{session.output("annotated.pdf"), add, removed, fields, images, {}});
  // A highlight over the first zone, so that the burnt page has an
  // annotation to keep.
  std::vector<ipc::Ann> edited = zones;
  if (const auto* first = std::get_if<ann::Rd>(&zones.front())) {
    edited.push_back(ann::Hl{first->page, first->x, first->y, first->w, first->h, "#ffff00"});
  }
  fields.resize(std::min<std::size_t>(fields.size(), 1));
  (void)session.run(req::Save{session.output("edited.pdf"), edited, {}, fields, {}, texts});
  (void)session.run(req::Save{session.output("redacted.pdf"), zones, {}, {}, {}, {}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::EngineSession session;
  static const std::string picture = session.file("picture.png", kPicture);
  if (const auto pages = session.open(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (*pages > 0) save_document(session, *pages, picture);
    session.close();
  }
  return 0;
}
