// The engine request: 37 variants in protocol order (the index of each
// alternative is its variant number). Fields are in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/ann.h"
#include "ipc/records.h"

namespace kavro::ipc {

// A form value of Save: the field's widget, then its new value.
struct FieldValue {
  // The reference nests as its own array, so a whole form value reads [[12,0],"text"].
  ObjectRef oid;
  std::string value;
  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// An image file of Save: the key that image annotations name, then its path.
struct ImageFile {
  // Sent as the array [key, path], so the order of these two members is the wire order.
  std::uint64_t key = 0;
  std::string path;
  friend bool operator==(const ImageFile&, const ImageFile&) = default;
};

namespace req {

// Declares memberwise equality as a hidden friend; the semicolon comes from the place of use. For
// members that hold floats, a NaN makes a request unequal even to its own copy.
#define KAVRO_EQ(T) friend bool operator==(const T&, const T&) = default

struct Open {
  std::string path;
  // A missing key and null both read as no password, which stays distinct from a password that is
  // present but has no characters.
  std::optional<std::string> password;
  KAVRO_EQ(Open);
};
struct Reopen {
  std::string path;
  std::optional<std::string> password;
  KAVRO_EQ(Reopen);
};
struct Render {
  std::uint16_t index = 0;
  std::int32_t width = 0;
  KAVRO_EQ(Render);
};
struct Text {
  std::uint16_t index = 0;
  KAVRO_EQ(Text);
};
// All six members must be present when read, so a save that changes nothing still sends five empty
// lists beside `out`.
struct Save {
  std::string out;
  std::vector<Ann> add;
  std::vector<ObjectRef> remove;
  std::vector<FieldValue> fields;
  std::vector<ImageFile> images;
  std::vector<TextEdit> texts;
  KAVRO_EQ(Save);
};
struct TextBlocks {
  std::uint16_t page = 0;
  KAVRO_EQ(TextBlocks);
};
struct PageChars {
  std::uint16_t page = 0;
  KAVRO_EQ(PageChars);
};
// Pages [from, to) only, clamped to the document; absent: from the first page,
// to the last.
struct FindAll {
  std::string query;
  // With from 2 and to 5 the pages are 2, 3 and 4. Each bound may be left out without the other.
  std::optional<std::uint16_t> from;
  std::optional<std::uint16_t> to;
  KAVRO_EQ(FindAll);
};
struct ToPdf {
  std::vector<std::string> files;
  std::string dest;
  // May be missing from the request, and is then left as an empty string; `files` and `dest` may
  // not.
  std::string lang;
  KAVRO_EQ(ToPdf);
};
struct FromPdf {
  std::string kind;
  std::string dest;
  KAVRO_EQ(FromPdf);
};
// Has no fields, so it is sent as its bare name. The type is still needed: it holds place 10 in
// Req, and the places after it depend on that.
struct ListAnnots {
  KAVRO_EQ(ListAnnots);
};
struct ListForms {
  KAVRO_EQ(ListForms);
};
struct SearchNotes {
  std::string query;
  KAVRO_EQ(SearchNotes);
};
// One record serves every `op`, and no member may be missing: an operation that has no use for
// `to` or `margins` still has to send them.
struct PageOp {
  std::string op;
  std::vector<std::uint16_t> indices;
  std::uint16_t to = 0;
  std::vector<float> margins;
  std::string out;
  KAVRO_EQ(PageOp);
};
struct Compress {
  // The type bounds the value to 0..255; a narrower range is not expressed in this record or in
  // its schema entry.
  std::uint8_t level = 0;
  std::string dest;
  KAVRO_EQ(Compress);
};
struct Extract {
  std::vector<std::uint16_t> indices;
  std::string dest;
  KAVRO_EQ(Extract);
};
struct Merge {
  std::vector<std::string> others;
  std::string dest;
  KAVRO_EQ(Merge);
};
struct Scan {
  std::string op;
  std::vector<std::uint16_t> indices;
  std::string out;
  KAVRO_EQ(Scan);
};
struct SystemFonts {
  KAVRO_EQ(SystemFonts);
};
struct Outline {
  KAVRO_EQ(Outline);
};
// `decor` must be present, but inside it only `kind` and `text` are required; the rest falls back
// to the initialisers of Decor.
struct Decorate {
  Decor decor;
  std::vector<std::uint16_t> indices;
  std::string out;
  KAVRO_EQ(Decorate);
};
struct Info {
  KAVRO_EQ(Info);
};
struct SetInfo {
  std::string title;
  std::string author;
  std::string subject;
  std::string keywords;
  std::string out;
  KAVRO_EQ(SetInfo);
};
struct Insert {
  std::string other;
  std::uint16_t at = 0;
  std::string out;
  KAVRO_EQ(Insert);
};
struct Split {
  std::uint16_t every = 0;
  std::vector<std::string> outs;
  KAVRO_EQ(Split);
};
struct Protect {
  std::string user;
  std::string owner;
  std::vector<std::uint8_t> key;
  std::string out;
  KAVRO_EQ(Protect);
};
struct Unprotect {
  std::string out;
  KAVRO_EQ(Unprotect);
};
struct QrRead {
  std::vector<std::uint16_t> pages;
  KAVRO_EQ(QrRead);
};
// `lang` is required here, unlike the one of ToPdf, and the bill follows the rules of its own
// record.
struct QrAdd {
  Bill bill;
  std::string lang;
  std::string place;
  std::uint16_t page = 0;
  std::string out;
  KAVRO_EQ(QrAdd);
};
struct Privacy {
  KAVRO_EQ(Privacy);
};
struct Sanitize {
  std::vector<std::string> what;
  std::string out;
  KAVRO_EQ(Sanitize);
};
struct PrevVersion {
  std::uint64_t end = 0;
  std::string dest;
  KAVRO_EQ(PrevVersion);
};
// `opts` itself must be present, though an empty object is enough, since each of its fields has a
// default.
struct Dossier {
  std::vector<Part> parts;
  Options opts;
  std::string dest;
  KAVRO_EQ(Dossier);
};
// Carries one Item where Photos carries a list of them, so both share the same defaults for
// straighten and rotate.
struct PhotoPreview {
  Item item;
  std::string mode;
  KAVRO_EQ(PhotoPreview);
};
struct Photos {
  std::vector<Item> items;
  std::string mode;
  bool ocr = false;
  std::string dest;
  KAVRO_EQ(Photos);
};
struct Impose {
  std::string mode;
  bool big = false;
  std::string dest;
  KAVRO_EQ(Impose);
};
// The last alternative, number 36. A new variant needs the same place in Req and in kReqNames, and
// a Record in the schema.
struct Close {
  KAVRO_EQ(Close);
};

#undef KAVRO_EQ

}  // namespace req

using Req = std::variant<req::Open, req::Reopen, req::Render, req::Text, req::Save, req::TextBlocks, req::PageChars,
                         req::FindAll, req::ToPdf, req::FromPdf, req::ListAnnots, req::ListForms, req::SearchNotes,
                         req::PageOp, req::Compress, req::Extract, req::Merge, req::Scan, req::SystemFonts,
                         req::Outline, req::Decorate, req::Info, req::SetInfo, req::Insert, req::Split, req::Protect,
                         req::Unprotect, req::QrRead, req::QrAdd, req::Privacy, req::Sanitize, req::PrevVersion,
                         req::Dossier, req::PhotoPreview, req::Photos, req::Impose, req::Close>;

// Gives kReqNames its length, so a name too many there does not compile.
inline constexpr std::size_t kReqVariantCount = std::variant_size_v<Req>;

// The variant number 0..36 of a variant name (exact, case-sensitive bytes).
std::optional<std::size_t> req_variant_index(std::string_view name);
// Index 0 gives "Open" and 36 gives "Close"; from 37 up the table is not touched and a fallback
// literal is returned.
std::string_view req_variant_name(std::size_t index);

// Decodes the body of one request frame; nullopt for anything outside the
// protocol's rules (the reason is never shown to anyone).
std::optional<Req> deserialize_req(std::string_view body);

}  // namespace kavro::ipc
