#include "pdf/save/copy_redaction.h"

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_map>
#include <unordered_set>

#include "base/io.h"
#include "pdf/copy_writer.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/save/burnt_pages.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/redaction_parts.h"
#include "pdf/save/span_texts.h"
#include "pdf/save/text_scrub.h"
#include "pdf/save/zone_cleanup.h"
#include "pdf/save/zoned_pictures.h"
#include "pdf/stored_objects.h"
#include "pdf/syntax_chars.h"
#include "pdf/used_resources.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

constexpr int kMaxTreeDepth = 64;

// An array of references and nothing else.
std::optional<std::vector<StoredObjects::Ref>> kids_of(std::string_view text) {
  if (text.empty() || text.front() != '[') return std::nullopt;
  if (text.find_first_not_of("0123456789R[] \t\r\n") != std::string_view::npos) return std::nullopt;
  return StoredObjects::refs_in(text);
}

// The page tree read from the file, in the model's page order, when it is
// plain: nodes typed as nodes, pages as pages, each met once, and no node
// holding Resources for its pages (the whole-model stage would move them
// onto every page).
class PageTree {
 public:
  explicit PageTree(const StoredObjects& stored) : stored_(stored) {}

  std::optional<PageMap> read(QPDF& qpdf) {
    QPDFObjectHandle root = qpdf.getTrailer().getKey("/Root");
    if (!root.isIndirect()) return std::nullopt;
    const auto* catalog = stored_.find(static_cast<std::uint32_t>(root.getObjGen().getObj()));
    if (catalog == nullptr || catalog->is_stream) return std::nullopt;
    const auto entries = StoredObjects::entries(catalog->body);
    if (!entries) return std::nullopt;
    const auto pages =
        StoredObjects::entry(*entries, "Pages").and_then([](std::string_view v) { return StoredObjects::refs_in(v); });
    if (!pages || pages->size() != 1 || !node((*pages)[0], 0)) return std::nullopt;
    return std::move(map_);
  }

 private:
  bool node(StoredObjects::Ref ref, int depth) {
    if (depth > kMaxTreeDepth || !seen_.insert(ref.number).second || ref.generation > 65535) return false;
    const auto* object = stored_.find(ref.number);
    if (object == nullptr || object->generation != ref.generation || object->is_stream) return false;
    const auto entries = StoredObjects::entries(object->body);
    if (!entries) return false;
    const auto type = StoredObjects::entry(*entries, "Type");
    if (type == "/Page") {
      if (StoredObjects::entry(*entries, "Kids")) return false;
      map_.push_back({ref.number, static_cast<std::uint16_t>(ref.generation)});
      return map_.size() <= kMaxPages;
    }
    if (type != "/Pages" || StoredObjects::entry(*entries, "Resources")) return false;
    const auto kids = StoredObjects::entry(*entries, "Kids").and_then(kids_of);
    if (!kids) return false;
    return std::all_of(kids->begin(), kids->end(), [&](const auto& kid) { return node(kid, depth + 1); });
  }

  const StoredObjects& stored_;
  std::unordered_set<std::uint32_t> seen_;
  PageMap map_;
};

// What the file's text shows of the scrub's concerns, object by object.
struct Concerns {
  bool attachment = false;  // a file attachment somewhere: its pages are the scrub's to go through
  std::vector<ipc::ObjectRef> objects;
};

// The bytes of the two strings of a Limits array, and nothing else in it.
std::optional<std::pair<std::string, std::string>> limits_of(std::string_view value) {
  const auto texts = StoredObjects::texts_in(value);
  if (!texts || texts->size() != 2 || value.front() != '[' || value.back() != ']') return std::nullopt;
  std::size_t at = 1;
  for (const auto& text : *texts) {
    // Each string's delimiters lie just around it.
    if (text.kind == StoredObjects::Text::Kind::name || syntax::skip_space(value, at) + 1 != text.at) {
      return std::nullopt;
    }
    at = text.at + text.size + 1;
  }
  if (syntax::skip_space(value, at) + 1 != value.size()) return std::nullopt;
  return std::pair{StoredObjects::string_bytes(value.substr((*texts)[0].at, (*texts)[0].size), (*texts)[0].kind),
                   StoredObjects::string_bytes(value.substr((*texts)[1].at, (*texts)[1].size), (*texts)[1].kind)};
}

// The name tree at `root` as the file lays it out; nothing when it is not
// plain: a node that is no dictionary or is met twice, Kids that are not a
// list of references, Names held elsewhere than in the node, Limits other
// than two strings, or nodes deeper than any real tree.
std::optional<NameTreeLayout> name_tree_layout(const StoredObjects& stored, ipc::ObjectRef root,
                                               const std::unordered_set<std::uint32_t>& concerned) {
  NameTreeLayout tree;
  tree.nodes.push_back({.ref = root});
  std::vector<int> depths{0};
  std::unordered_set<std::uint32_t> seen{root.num};
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const ipc::ObjectRef ref = tree.nodes[i].ref;
    const auto* node = stored.find(ref.num);
    if (node == nullptr || node->generation != ref.gen || node->is_stream) return std::nullopt;
    const auto entries = StoredObjects::entries(node->body);
    if (!entries) return std::nullopt;
    tree.nodes[i].may_hold_term = concerned.contains(ref.num);
    if (const auto limits = StoredObjects::entry(*entries, "Limits")) {
      tree.nodes[i].limits = limits_of(*limits);
      if (!tree.nodes[i].limits) return std::nullopt;
    }
    const auto names = StoredObjects::entry(*entries, "Names");
    if (names && !names->starts_with('[')) return std::nullopt;
    const auto kids = StoredObjects::entry(*entries, "Kids");
    if (!kids) continue;
    const auto refs = kids_of(*kids);
    if (names || !refs || depths[i] >= kMaxTreeDepth) return std::nullopt;
    tree.nodes[i].leaf = false;
    for (const auto& kid : *refs) {
      if (!seen.insert(kid.number).second) return std::nullopt;
      tree.nodes[i].kids.push_back(static_cast<std::uint32_t>(tree.nodes.size()));
      tree.nodes.push_back({.ref = {kid.number, static_cast<std::uint16_t>(kid.generation)}});
      depths.push_back(depths[i] + 1);
    }
  }
  return tree;
}

// Whether a name, as written, is the one an attachment's kind is, as the
// model reads escapes.
bool names_attachment(std::string_view written) {
  if (written.find('#') == std::string_view::npos) return written == "FileAttachment";
  return QPDFObjectHandle::parse("/" + std::string(written)).isNameAndEquals("/FileAttachment");
}

// A string, a name or an array: what the scrub masks in the object that
// holds it, or in the one that refers to it (a name looked up), and whose
// masking takes with it what the referring object shows of it.
bool is_text(std::string_view body) {
  const std::size_t at = syntax::skip_space(body, 0);
  const std::string_view first = body.substr(at, 1);
  return first == "(" || first == "/" || first == "[" || (first == "<" && body.substr(at, 2) != "<<");
}

Concerns concerns(const StoredObjects& stored, const TermMatcher& matcher) {
  Concerns out;
  std::vector<bool> concerned(static_cast<std::size_t>(stored.largest_number()) + 1, false);
  std::vector<bool> masked_texts(concerned.size(), false);
  // A file names the same few keys and kinds over and over.
  std::unordered_map<std::string_view, bool> names;
  for (const auto& object : stored.objects()) {
    // What the model's writing leaves out goes with the model's writing.
    bool changes = object.remarks;
    for (const auto& text : stored.texts(object)) {
      const std::string_view written = stored.text(object, text);
      if (text.kind == StoredObjects::Text::Kind::name) {
        if (names_attachment(written)) out.attachment = true;
        if (changes) continue;
        auto [known, fresh] = names.try_emplace(written, false);
        if (fresh) known->second = scrub_may_change_name(written, matcher);
        changes = known->second;
      } else {
        changes = changes || scrub_may_change_string(written, text.kind == StoredObjects::Text::Kind::hex, matcher);
      }
    }
    concerned[object.number] = changes;
    masked_texts[object.number] = changes && !object.is_stream && is_text(object.body);
  }
  for (const auto& object : stored.objects()) {
    // A string masked where it lies takes with it what its referrers show
    // of it (a field's drawings); a name is masked in its referrers.
    const auto refs = stored.refs(object);
    if (std::any_of(refs.begin(), refs.end(), [&](const StoredObjects::Ref& ref) {
          return ref.number < masked_texts.size() && masked_texts[ref.number];
        })) {
      concerned[object.number] = true;
    }
    if (concerned[object.number]) out.objects.push_back({object.number, static_cast<std::uint16_t>(object.generation)});
  }
  return out;
}

std::vector<bool> read_so_far(const StoredObjects& stored, const ReadLog& log) {
  std::vector<bool> read(static_cast<std::size_t>(stored.largest_number()) + 1, false);
  for (const auto& [offset, size] : log) stored.mark_read(offset, size, read);
  return read;
}

// The objects of the file the model has read so far.
std::vector<ipc::ObjectRef> objects_read(const StoredObjects& stored, const ReadLog& log) {
  const std::vector<bool> read = read_so_far(stored, log);
  std::vector<ipc::ObjectRef> out;
  for (std::uint32_t n = 1; n < read.size(); ++n) {
    const auto* object = stored.find(n);
    if (read[n] && object != nullptr) out.push_back({n, static_cast<std::uint16_t>(object->generation)});
  }
  return out;
}

// An updated file keeps the first half of its identifier and takes a new
// second half (both halves new when it had none), as the model's writer
// gives them: readers that know the file by it see that it changed.
void renew_identifier(QPDF& qpdf) {
  QPDFObjectHandle trailer = qpdf.getTrailer();
  QPDFObjectHandle held = trailer.getKey("/ID");
  const QPDFObjectHandle fresh = QPDFObjectHandle::newString(new_file_identifier());
  QPDFObjectHandle first = fresh;
  if (held.isArray() && held.getArrayNItems() > 0 && held.getArrayItem(0).isString()) {
    first = QPDFObjectHandle::newString(held.getArrayItem(0).getStringValue());
  }
  trailer.replaceKey("/ID", QPDFObjectHandle::newArray({first, fresh}));
}

std::optional<Status> redact(CopySource& source, const std::string& dest, const ObjectEdits& edits) {
  PdfObjects& doc = source.doc;
  const ReadLog& log = *source.log;
  const std::optional<StoredObjects>& stored = source.stored;
  const std::optional<PageMap>& pages = source.pages;
  QPDF& qpdf = doc.qpdf();

  auto burnt_bytes =
      base::read_regular_file(edits.burnt_pages, {.follow_links = true, .max_bytes = kMaxInputFileBytes});
  if (!burnt_bytes) return fail(EngineError::internal("pages biffées illisibles"));
  auto burnt = parse_pdf_bytes(std::move(*burnt_bytes));
  if (!burnt) return fail(EngineError::internal("pages biffées illisibles"));
  TakenAway away;
  const PageContents stored_content = [&source](std::uint16_t page) { return page_content(source, page); };
  auto zoned = zoned_samples(doc, *pages, edits.zones, stored_content);
  if (!zoned) return fail(zoned.error());
  if (auto took = take_burnt_pages(doc, *pages, edits.zones, *burnt, away, edits.pictures, false, stored_content);
      !took) {
    return took;
  }

  // What may refer to an object: what refers to it in the file, and all the
  // model read (and may have changed).
  std::unordered_map<std::uint32_t, std::vector<ipc::ObjectRef>> referring;
  const Referrers referrers = [&](const std::vector<ipc::ObjectRef>& targets) {
    if (referring.empty()) {
      for (const auto& object : stored->objects()) {
        for (const auto& ref : stored->refs(object)) {
          referring[ref.number].push_back({object.number, static_cast<std::uint16_t>(object.generation)});
        }
      }
    }
    std::unordered_set<std::uint32_t> taken;
    std::vector<ipc::ObjectRef> out;
    for (const auto& target : targets) {
      const auto found = referring.find(target.num);
      if (found == referring.end()) continue;
      for (const auto& ref : found->second) {
        if (taken.insert(ref.num).second) out.push_back(ref);
      }
    }
    for (const auto& ref : objects_read(*stored, log)) {
      if (taken.insert(ref.num).second) out.push_back(ref);
    }
    return out;
  };
  if (auto cleaned = clean_zone_pages(doc, *pages, edits.zones, &referrers, &away.covered); !cleaned) return cleaned;
  RedactionTerms terms = edits.terms;
  for (const auto& text : away.covered) add_text_terms(text, terms);
  if (auto settled = settle_terms(terms); !settled) return settled;
  // The zone pages, and whatever lists what they no longer draw, keep what
  // they use: the rest of the file is not read for it.
  auto holders = holders_listing(doc, *pages, away.undrawn, referrers);
  if (!holders) return fail(holders.error());
  std::vector<ipc::ObjectRef> burnt_pages;
  for (const std::uint16_t page : zone_pages(edits.zones)) burnt_pages.push_back((*pages)[page]);
  holders->pages.insert(holders->pages.end(), burnt_pages.begin(), burnt_pages.end());
  if (auto kept = keep_used_resources(doc, *holders); !kept) return kept;
  if (!zoned->empty()) {
    std::vector<ipc::ObjectRef> pictures;
    for (const auto& [picture, areas] : *zoned) pictures.push_back({picture.first, picture.second});
    std::vector<ipc::ObjectRef> drawers = pages_reaching(*pages, pictures, referrers);
    for (const auto& page : burnt_pages) {
      if (std::find(drawers.begin(), drawers.end(), page) == drawers.end()) drawers.push_back(page);
    }
    if (auto painted = paint_zoned_samples(doc, drawers, *zoned); !painted) return painted;
  }
  if (auto masked = mask_span_texts(doc, *pages, edits.zones, terms); !masked) return masked;

  // The scrub goes through every object the model read (the stages may have
  // changed them) and every other one whose text gives it something to do.
  // One matcher for every document of the save: its build costs as much as
  // the terms' bytes, and the keys it masks then agree.
  const TermMatcher matcher(terms);
  Concerns found = concerns(*stored, matcher);
  if (found.attachment) return std::nullopt;
  const auto read = objects_read(*stored, log);
  found.objects.insert(found.objects.end(), read.begin(), read.end());
  std::unordered_set<std::uint32_t> concerned;
  for (const auto& ref : found.objects) concerned.insert(ref.num);
  const ScrubScope scope{std::move(found.objects),
                         [&](ipc::ObjectRef ref) { return concerned.contains(ref.num) || !stored->find(ref.num); },
                         [&](ipc::ObjectRef root) { return name_tree_layout(*stored, root, concerned); }};
  if (auto scrubbed = scrub_redacted_text(doc, matcher, &scope); !scrubbed) return scrubbed;
  // What the pages took from the burnt copies is written from there.
  if (auto scrubbed = scrub_redacted_text(*burnt, matcher); !scrubbed) return scrubbed;
  if (qpdf.anyWarnings()) return std::nullopt;
  renew_identifier(qpdf);

  auto written = write_copying_unread(doc, *stored, read_so_far(*stored, log), dest);
  if (edits.spent) edits.spent(std::move(*burnt));
  return written;
}

}  // namespace

bool only_redaction(const ObjectEdits& edits) {
  return !edits.zones.empty() && !edits.burnt_pages.empty() && edits.remove.empty() && edits.fields.empty() &&
         edits.page_images.empty() && edits.images.empty() &&
         std::all_of(edits.add.begin(), edits.add.end(),
                     [](const ipc::Ann& item) { return std::holds_alternative<ipc::ann::Rd>(item); });
}

namespace {

// Reads what copying needs of the file; false when it cannot be copied.
bool read_for_copying(CopySource& source) {
  try {
    QPDF& qpdf = source.doc.qpdf();
    // The model counts offsets from the header, and the reader of the file
    // from its start.
    if (!source.doc.bytes().starts_with("%PDF-")) return false;
    if (qpdf.getTrailer().hasKey("/Encrypt") || qpdf.anyWarnings()) return false;
    source.stored = StoredObjects::read(source.doc.bytes(), qpdf);
    if (!source.stored) return false;
    source.pages = PageTree(*source.stored).read(qpdf);
    return source.pages.has_value();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Result<std::shared_ptr<CopySource>> read_copy_source(const std::string& path) {
  auto bytes = base::read_regular_file(path, {.follow_links = true, .max_bytes = kMaxInputFileBytes});
  if (!bytes) return nullptr;
  auto log = std::make_shared<ReadLog>();
  auto doc = parse_pdf_bytes_logged(std::move(*bytes), log);
  if (!doc) return nullptr;
  auto source = std::make_shared<CopySource>(std::move(*doc), std::move(log));
  if (read_for_copying(*source)) return source;
  if (auto fits = check_object_streams_fit(source->doc); !fits) return fail(fits.error());
  return nullptr;
}

// The entries of the dictionary a value is, in place or by reference.
std::optional<StoredObjects::Entries> dictionary_at(const StoredObjects& stored, std::string_view value) {
  if (value.starts_with("<<")) return StoredObjects::entries(value);
  if (value.starts_with('[')) return std::nullopt;
  const auto refs = StoredObjects::refs_in(value);
  if (!refs || refs->size() != 1) return std::nullopt;
  const auto* object = stored.find((*refs)[0].number);
  if (object == nullptr || object->generation != (*refs)[0].generation || object->is_stream) return std::nullopt;
  return StoredObjects::entries(object->body);
}

// Whether a page's fonts include a Type 3 font, whose glyphs are drawings;
// nothing when its resources cannot be read.
std::optional<bool> has_type3_font(const StoredObjects& stored, const StoredObjects::Entries& page) {
  const auto resources = StoredObjects::entry(page, "Resources");
  if (!resources) return false;
  const auto kinds = dictionary_at(stored, *resources);
  if (!kinds) return std::nullopt;
  const auto listed = StoredObjects::entry(*kinds, "Font");
  if (!listed) return false;
  const auto fonts = dictionary_at(stored, *listed);
  if (!fonts) return std::nullopt;
  for (const auto& [name, value] : *fonts) {
    const auto font = dictionary_at(stored, value);
    const auto subtype = font ? StoredObjects::entry(*font, "Subtype") : std::nullopt;
    // A name written with an escape could say anything.
    if (!font || (subtype && subtype->find('#') != std::string_view::npos)) return std::nullopt;
    if (subtype == "/Type3") return true;
  }
  return false;
}

std::optional<std::string> page_content(const CopySource& source, std::uint16_t index) {
  if (!source.stored || !source.pages || index >= source.pages->size()) return std::nullopt;
  const StoredObjects& stored = *source.stored;
  const ipc::ObjectRef ref = (*source.pages)[index];
  const auto* page = stored.find(ref.num);
  if (page == nullptr || page->generation != ref.gen || page->is_stream) return std::nullopt;
  const auto entries = StoredObjects::entries(page->body);
  if (!entries || has_type3_font(stored, *entries).value_or(true)) return std::nullopt;
  const auto refs = StoredObjects::entry(*entries, "Contents").and_then([](std::string_view value) {
    return StoredObjects::refs_in(value);
  });
  if (!refs) return std::nullopt;
  std::string content;
  for (const auto& [number, generation] : *refs) {
    const auto* stream = stored.find(number);
    if (stream == nullptr || stream->generation != generation) return std::nullopt;
    auto data = StoredObjects::stream_entries(*stream).and_then([&](const auto& dict) {
      return StoredObjects::decoded(*stream, dict, {.max_bytes = kMaxFormContentBytes - content.size()});
    });
    if (!data) return std::nullopt;
    // Streams of a page's content join as if one: a token may not run on
    // from one into the next.
    content += *data;
    content += '\n';
  }
  return content;
}

std::optional<Status> redact_copying(const std::string& path, const std::string& dest, const ObjectEdits& edits) {
  if (!only_redaction(edits)) return std::nullopt;
  std::shared_ptr<CopySource> source;
  if (edits.copy_source) {
    source = *edits.copy_source;
  } else {
    auto read = read_copy_source(path);
    if (!read) return fail(read.error());
    source = std::move(*read);
  }
  if (!source) return std::nullopt;
  std::optional<Status> result;
  try {
    result = redact(*source, dest, edits);
  } catch (const std::exception&) {
    // The whole-model stage reads the file again and reports what it finds.
  }
  if (edits.spent) edits.spent(std::move(source->doc));
  return result;
}

}  // namespace kavro::pdf
