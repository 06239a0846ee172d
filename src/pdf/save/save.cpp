#include "pdf/save/save.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <system_error>

#include "pdf/document.h"
#include "pdf/objects.h"
#include "pdf/save/copy_redaction.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/redact_render.h"
#include "pdf/save/redaction_parts.h"
#include "pdf/save/text_edits.h"
#include "pdf/text.h"
#include "pdf/unicode.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

constexpr const char* kLabelZones = "zones biffées";
// Characters read per zone page when checking that nothing is left under it.
constexpr std::uint64_t kMaxCheckedChars = 5'000'000;
// A character whose centre is this close to a zone's edge may belong beside it.
constexpr float kZoneEdgeSlack = 0.5f;

// Removes the save's temporaries when the save ends, however it ends
// (errors, exceptions, memory running out); "part" only when it was not
// moved onto the destination.
class Temporaries {
 public:
  explicit Temporaries(const std::string& out)
      : temps_{temp_sibling_path(out, "part"), temp_sibling_path(out, "edit"), temp_sibling_path(out, "redact")} {}
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;
  ~Temporaries() {
    ::unlink(temps_.edit.c_str());
    ::unlink(temps_.redact.c_str());
    if (!moved_) ::unlink(temps_.part.c_str());
  }
  const SaveTemps& paths() const { return temps_; }
  void moved() { moved_ = true; }

 private:
  SaveTemps temps_;
  bool moved_ = false;
};

std::u32string without_white_space(std::string_view utf8) {
  std::u32string out;
  for (char32_t c : decode_utf8_lossy(utf8)) {
    if (!is_white_space(c)) out.push_back(c);
  }
  return out;
}

bool centred_inside(const ipc::Ch& ch, const RedactZone& zone) {
  const float cx = ch.x + ch.w / 2;
  const float cy = ch.y + ch.h / 2;
  return cx > zone.x + kZoneEdgeSlack && cx < zone.x + zone.w - kZoneEdgeSlack && cy > zone.y + kZoneEdgeSlack &&
         cy < zone.y + zone.h - kZoneEdgeSlack;
}

// Whether the retyped text of `edit` is in page `edit.page` of `doc`.
Result<bool> shows_edit(const PdfiumDocument& doc, const ipc::TextEdit& edit) {
  const std::u32string wanted = without_white_space(edit.text);
  if (wanted.empty()) return true;
  auto text = page_text(doc, edit.page);
  if (!text) return fail(text.error());
  return without_white_space(*text).find(wanted) != std::u32string::npos;
}

// `edited` is the file the text edits were written into, before the zones
// were burnt.
Status verify(const std::string& part, const std::string& edited, const SaveRequest& request) {
  auto doc = open_with_pdfium(part, std::nullopt);
  if (!doc) return fail(doc.error());
  if (page_count(*doc) != request.expected_pages) return fail(ErrorCode::unsupported);
  // Each zone page's characters are read once, for all its zones, and only
  // when some text lies near enough to one of them.
  const auto by_page = zones_by_page(request.zones);
  for (std::size_t first = 0; first < by_page.size();) {
    std::size_t end = first;
    while (end < by_page.size() && by_page[end]->page == by_page[first]->page) ++end;
    const std::vector<const RedactZone*> zones(by_page.begin() + static_cast<std::ptrdiff_t>(first),
                                               by_page.begin() + static_cast<std::ptrdiff_t>(end));
    first = end;
    auto page = load_page(*doc, zones.front()->page);
    if (!page) return fail(page.error());
    if (!zones_may_cover_text(page->get(), zones)) continue;
    auto chars = page_chars(page->get(), kMaxCheckedChars);
    if (!chars) return fail(chars.error());
    for (const RedactZone* zone : zones) {
      for (const ipc::Ch& ch : *chars) {
        if (!trim_white_space(ch.c).empty() && centred_inside(ch, *zone)) {
          return fail(EngineError::internal("texte encore présent sous une zone biffée"));
        }
      }
    }
  }
  // A retyped line that a zone of the same save meets went with the zone,
  // whole or in part (text a zone touches becomes a picture): it is looked
  // for as the text edits wrote it, where it must lie under a zone.
  std::optional<PdfiumDocument> before_zones;
  for (const ipc::TextEdit& edit : request.texts) {
    auto shown = shows_edit(*doc, edit);
    if (!shown) return fail(shown.error());
    if (*shown) continue;
    std::vector<const RedactZone*> zones;
    for (const RedactZone& zone : request.zones) {
      if (zone.page == edit.page) zones.push_back(&zone);
    }
    if (zones.empty()) return fail(ErrorCode::edit_failed);
    if (!before_zones) {
      auto opened = open_with_pdfium(edited, std::nullopt);
      if (!opened) return fail(opened.error());
      before_zones.emplace(std::move(*opened));
    }
    auto page = load_page(*before_zones, edit.page);
    if (!page) return fail(page.error());
    if (!zones_take_text(page->get(), without_white_space(edit.text), zones)) return fail(ErrorCode::edit_failed);
  }
  return {};
}

// Frees the documents on a thread of their own, done when the result is
// dropped: the model of a large document takes as long to free as the check
// of the written file takes.
std::future<void> free_aside(std::vector<PdfObjects>& docs) {
  if (docs.empty()) return {};
  try {
    return std::async(std::launch::async, [held = std::move(docs)]() mutable { held.clear(); });
  } catch (const std::system_error&) {
    return {};  // no thread: they are freed here
  }
}

}  // namespace

std::vector<RedactZone> burn_zones(const std::vector<ipc::Ann>& add) {
  std::vector<RedactZone> zones;
  for (const ipc::Ann& item : add) {
    const auto* rd = std::get_if<ipc::ann::Rd>(&item);
    if (rd == nullptr) continue;
    if (!std::isfinite(rd->x) || !std::isfinite(rd->y) || !std::isfinite(rd->w) || !std::isfinite(rd->h)) continue;
    zones.push_back(RedactZone{std::min(rd->x, rd->x + rd->w), std::min(rd->y, rd->y + rd->h), std::fabs(rd->w),
                               std::fabs(rd->h), rd->page, rd->mode == "erase"});
  }
  return zones;
}

const SaveStages& real_save_stages() {
  static const SaveStages stages{apply_text_edits, redact_by_rendering, write_object_edits};
  return stages;
}

Result<SaveNotes> run_save_pipeline(const SaveRequest& request, const SaveTemps& temps, const SaveStages& stages) {
  std::string working = request.source;
  if (!request.texts.empty()) {
    if (auto edited = stages.text_edits(working, temps.edit, request.texts); !edited) return fail(edited.error());
    working = temps.edit;
  }
  SaveNotes notes;
  RedactionTerms terms;
  ZonePictures pictures;
  // The object-model stage reads the working file and takes the burnt pages
  // from the redaction's file, which holds them alone.
  const std::vector<PageJpeg> no_page_images;
  ObjectEdits edits{
      request.add,    request.remove, request.fields, no_page_images,
      request.images, request.zones,  terms,          request.zones.empty() ? std::string() : temps.redact};
  edits.pictures = &pictures;
  // The whole object model reads the working file while PDFium burns the
  // zones: reading a large document costs as much as the burning. A save of
  // zones alone reads only what it needs, below.
  std::future<Result<PdfObjects>> ahead;
  if (!request.zones.empty() && !only_redaction(edits)) {
    try {
      ahead = std::async(std::launch::async, read_edit_source, working);
    } catch (const std::system_error&) {
      // No thread: the object-model stage reads the file itself.
    }
  }
  // A save of zones alone reads its source for copying before the zones are
  // burnt: what the zone pages draw tells the burning which pages need no
  // check of how PDFium wrote them again.
  PageContents contents;
  if (only_redaction(edits)) {
    auto source = read_copy_source(working);
    if (!source) return fail(source.error());
    if (*source) contents = [held = *source](std::uint16_t page) { return page_content(*held, page); };
    edits.copy_source = std::move(*source);
  }
  if (!request.zones.empty()) {
    auto burnt = stages.redaction(working, temps.redact, request.zones, contents, &pictures);
    if (!burnt) return fail(burnt.error());
    terms = std::move(burnt->terms);
    notes.unread = burnt->unread;
  }
  if (ahead.valid()) edits.read_ahead = [&ahead] { return ahead.get(); };
  std::vector<PdfObjects> spent;
  edits.spent = [&spent](PdfObjects doc) { spent.push_back(std::move(doc)); };
  if (auto written = stages.object_edits(working, temps.part, edits); !written) return fail(written.error());
  const auto freeing = free_aside(spent);
  if (auto verified = verify(temps.part, temps.edit, request); !verified) return fail(verified.error());
  if (auto moved = move_into_place(temps.part, request.out); !moved) return fail(moved.error());
  return notes;
}

Result<SaveNotes> save_with_edits(const SaveRequest& request, const SaveStages& stages) {
  if (request.zones.size() > kMaxRedactZones) return fail(EngineError::too_large(kLabelZones));
  Temporaries temps(request.out);
  auto result = run_save_pipeline(request, temps.paths(), stages);
  if (result) temps.moved();
  return result;
}

}  // namespace kavro::pdf
