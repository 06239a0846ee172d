// The engine reply: 16 variants and the records they carry, with their one
// JSON writer. Fields are in declaration order, which is the written order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/limits.h"
#include "ipc/records.h"

namespace kavro::ipc {

struct DocProps {
  std::string title, author, subject, keywords, creator, producer, created, modified, version;
  bool locked = false;
  friend bool operator==(const DocProps&, const DocProps&) = default;
};

struct Existing {
  ObjectRef oid;
  std::uint16_t page = 0;
  std::string sub;
  float x = 0, y = 0, w = 0, h = 0;
  std::optional<std::string> edit;
  std::optional<std::string> text;
  std::optional<std::string> da;
  friend bool operator==(const Existing&, const Existing&) = default;
};

struct Field {
  ObjectRef oid;
  std::uint16_t page = 0;
  std::string name, kind, value, on;
  std::vector<std::string> options;
  float x = 0, y = 0, w = 0, h = 0;
  bool multiline = false;     // a text field that keeps line breaks
  std::uint32_t max_len = 0;  // the most characters a text field takes; 0: no limit of its own
  friend bool operator==(const Field&, const Field&) = default;
};

struct Span {
  std::string text;
  bool bold = false;
  bool italic = false;
  std::uint32_t color = 0;
  std::string family;
  float size = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Block {
  std::vector<std::uint32_t> ids;
  std::string text;
  float x = 0, y = 0, w = 0, h = 0;
  float size = 0;
  std::string font;
  bool subset = false;
  std::vector<Span> spans;
  // Set only by the PDF-to-office conversion; never written to a reply.
  std::optional<std::uint32_t> background;
  // The left and right of the cell drawn around it (rules on both sides);
  // likewise set only by the conversion.
  std::optional<std::pair<float, float>> cell;
  friend bool operator==(const Block&, const Block&) = default;
};

struct Ch {
  std::string c;
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Ch&, const Ch&) = default;
};

struct OutlineItem {
  std::uint8_t level = 0;
  std::string title;
  std::optional<std::uint16_t> page;
  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

struct Issue {
  std::string field;
  std::string code;
  bool error = false;
  friend bool operator==(const Issue&, const Issue&) = default;
};

struct Found {
  std::uint16_t page = 0;
  std::string payload;
  std::optional<Bill> bill;
  std::vector<Issue> issues;
  std::optional<bool> iban_in_text;
  std::optional<bool> amount_in_text;
  friend bool operator==(const Found&, const Found&) = default;
};

struct Hit {
  std::uint16_t page = 0;
  std::string kind;
  std::array<float, 4> rect{};
  std::string text;
  friend bool operator==(const Hit&, const Hit&) = default;
};

struct SigInfo {
  std::string field, signer, date, reason, location, integrity;
  std::uint64_t later_updates = 0;
  bool timestamp = false;
  friend bool operator==(const SigInfo&, const SigInfo&) = default;
};

struct Report {
  std::vector<std::pair<std::string, std::string>> info;
  std::vector<std::pair<std::string, std::string>> xmp;
  std::vector<std::uint64_t> revisions;
  std::vector<Hit> covered;
  std::vector<Hit> hidden;
  std::vector<std::string> layers_off;
  std::vector<std::pair<std::string, std::uint64_t>> attachments;
  std::vector<std::string> actions;
  std::vector<std::string> links;
  std::vector<std::string> authors;
  std::uint64_t pending_redactions = 0;
  std::uint64_t images_exif = 0;
  std::uint64_t images_gps = 0;
  std::vector<std::string> cameras;
  std::uint64_t thumbnails = 0;
  bool app_data = false;
  std::uint64_t form_values = 0;
  bool doc_id = false;
  std::vector<SigInfo> signatures;
  std::uint64_t scanned_pages = 0;
  bool partial = false;
  // The file's structure could not be read (damaged, or protected beyond
  // the password that opened it): the structure fields say nothing.
  bool structure_unread = false;
  // Pages that could not be drawn (too slow, too large): text drawn in the
  // colour of what lies under it was not looked for on them.
  std::uint64_t undrawn_pages = 0;
  // Notes that no reader shows (hidden by their flags, or outside the page)
  // and the text they hold.
  std::vector<Hit> hidden_notes;
  // Bytes of the editable source document an office suite keeps in the
  // file besides its pages; 0 when there is none.
  std::uint64_t source_document = 0;
  // Pages whose content was not read to its end (too much of it): hidden
  // text on them may have been missed.
  std::uint64_t unread_pages = 0;
  // JPEG pictures whose data could not be reached (filters beyond those
  // unwrapped, or data that does not decode): camera data in them was not
  // looked for.
  std::uint64_t unread_images = 0;
  friend bool operator==(const Report&, const Report&) = default;
};

namespace resp {
struct Opened {
  std::vector<std::array<float, 2>> pages;
  bool locked = false;
  // A signature of the file would break if the file were written anew.
  bool signatures = false;
  friend bool operator==(const Opened&, const Opened&) = default;
};
struct Info {
  DocProps props;
  friend bool operator==(const Info&, const Info&) = default;
};
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Annots {
  std::vector<Existing> items;
  friend bool operator==(const Annots&, const Annots&) = default;
};
struct Forms {
  std::vector<Field> items;
  friend bool operator==(const Forms&, const Forms&) = default;
};
struct Hits {
  std::vector<std::pair<std::uint16_t, std::uint64_t>> items;
  friend bool operator==(const Hits&, const Hits&) = default;
};
struct Sizes {
  std::uint64_t before = 0, after = 0;
  friend bool operator==(const Sizes&, const Sizes&) = default;
};
struct Blocks {
  std::vector<Block> items;
  friend bool operator==(const Blocks&, const Blocks&) = default;
};
struct Chars {
  std::vector<Ch> items;
  friend bool operator==(const Chars&, const Chars&) = default;
};
struct Fonts {
  std::vector<std::string> items;
  friend bool operator==(const Fonts&, const Fonts&) = default;
};
struct Outline {
  std::vector<OutlineItem> items;
  friend bool operator==(const Outline&, const Outline&) = default;
};
struct QrBills {
  std::vector<Found> items;
  friend bool operator==(const QrBills&, const QrBills&) = default;
};
struct Privacy {
  Report report;
  friend bool operator==(const Privacy&, const Privacy&) = default;
};
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};
struct Err {
  std::string text;
  friend bool operator==(const Err&, const Err&) = default;
};
// A save written, that has to tell besides: a glyph under a redaction zone
// could not be read, so the word it belongs to may stand elsewhere in the
// file. A save with nothing to tell answers Done.
struct Saved {
  bool unread = false;
  friend bool operator==(const Saved&, const Saved&) = default;
};
}  // namespace resp

using Resp = std::variant<resp::Opened, resp::Info, resp::Text, resp::Annots, resp::Forms, resp::Hits, resp::Sizes,
                          resp::Blocks, resp::Chars, resp::Fonts, resp::Outline, resp::QrBills, resp::Privacy,
                          resp::Done, resp::Err, resp::Saved>;

// Appends the compact JSON text of the reply to `out`. Never fails.
void serialize_resp(const Resp& resp, std::string& out);
// The same, stopping as soon as `out` passes `limit` bytes: false then, and
// `out` holds a cut text. The cost is bounded by the limit, not the reply.
[[nodiscard]] bool serialize_resp(const Resp& resp, std::string& out, std::size_t limit);

class JsonReader;

// Arrays and objects open at once while a reply is read, its envelope
// included; the values of skipped members do not count and may nest freely.
inline constexpr std::size_t kReplyMaxDepth = kJsonMaxDepth;

// Reads one Resp in its externally tagged form, from a reader made with
// kReplyMaxDepth; the caller checks what follows. A failure is recorded on
// the reader with its position.
[[nodiscard]] bool deserialize_resp(JsonReader& reader, Resp& out);

}  // namespace kavro::ipc
