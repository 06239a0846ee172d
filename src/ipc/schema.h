// The wire form of every record that crosses a boundary (page, application,
// engine): for each struct its fields in protocol order, with the key, whether
// the field may be missing, and how the application names a wrong value. The
// readers and writers of src/ipc/record_codec.h and the page's TypeScript
// types are all derived from these tables, so a record is described once.
//
// Only codec sources and the type generator include this header.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "ipc/ann.h"
#include "ipc/records.h"
#include "ipc/req.h"
#include "ipc/resp.h"

namespace kavro::ipc::schema {

// Says what a reader does when a field is absent and what a writer does when it has no value. The
// two optional kinds differ mainly in writing: one leaves a null in place, the other leaves the
// key out.
enum class Presence : std::uint8_t {
  required,           // missing in either form fails
  defaulted,          // missing keeps the default; null is refused like any wrong value
  optional,           // absent or null: none; the array form must still hold it; written as null
  optional_trailing,  // absent or null: none in both forms; written only when there is a value
};

template <auto Member>
struct Field {
  // Lets generic code reach the value as `record.*field.member` without naming the record's type.
  static constexpr auto member = Member;
  std::string_view key;
  // Required unless a table says otherwise, so a plain KAVRO_F(name) is a field that must be
  // there.
  Presence presence = Presence::required;
  // How the application's readers name a wrong value, where its type does not say it.
  std::string_view expected{};
  // The same for each element of a list.
  std::string_view element{};
  // The page's TypeScript type, where it is narrower than the C++ type says.
  std::string_view page_type{};
};

// Describes the record as a whole, while Field describes its parts. It is also filled by
// designated initialisers, so the order name, page_name, expected, list, tuple has to be kept in
// each specialisation.
struct Shape {
  std::string_view name;
  // The page's name of the record; empty: the page never sees it.
  std::string_view page_name{};
  // How a reader names the record when the value is wrong; empty: "struct <name>".
  std::string_view expected{};
  // How a reader names a list of these records.
  std::string_view list = "a list";
  // Only ever the array form, of exactly its fields.
  bool tuple = false;
};

// A fixed list of fields of different types, lighter to build than std::tuple.
template <std::size_t I, class F>
struct Slot {
  // The index is part of the type, which keeps the bases of a Table distinct and lets field_at
  // find one by its position.
  F field;
};
// Left undefined on purpose of matching: only the form whose first argument is an index_sequence,
// below, can be instantiated.
template <class Indices, class... F>
struct Table;
// Inherits Slot<0, F0>, Slot<1, F1> and so on. With public bases and no constructor it stays an
// aggregate, so table() can fill it with braces in a constant expression.
template <std::size_t... I, class... F>
struct Table<std::index_sequence<I...>, F...> : Slot<I, F>... {
  // The number of fields; 0 for a record declared with an empty table.
  static constexpr std::size_t size = sizeof...(F);
};

// Builds a Table from its fields in the order given. That order is the protocol order: it fixes
// the positions of the array form and the order in which a writer emits the keys.
template <class... F>
constexpr auto table(F... fields) {
  // The lambda exists only to deduce I... from the index_sequence passed to it at once: three
  // fields give 0, 1, 2.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return Table<std::index_sequence<I...>, F...>{Slot<I, F>{fields}...};
  }
  (std::index_sequence_for<F...>{});
}

// Field I of a table.
template <std::size_t I, class F>
constexpr const F& field_at(const Slot<I, F>& slot) {
  return slot.field;
}

// Calls `visit(field)` for each field in order.
template <std::size_t... I, class... F, class Visit>
constexpr void for_each_field(const Table<std::index_sequence<I...>, F...>& fields, Visit&& visit) {
  (visit(field_at<I>(fields)), ...);
}

// Specialised once per record: `shape` and `fields`, a Table of Field.
template <class T>
struct Record;

// False, not an error, for a type without a specialisation, because Record<T> is then incomplete.
// It tells resp::Opened, which has a Record, from resp::Info, which has a Payload. A
// specialisation has to be visible before the concept is first asked about its type.
template <class T>
concept IsRecord = requires {
  Record<T>::fields;
};

// Requests and replies whose payload is one member rather than a record.
template <class T>
struct Payload;

// Short names for the tables below. There is none for `required`, since that is what a field gets
// when nothing is said.
constexpr auto kDefault = Presence::defaulted;
constexpr auto kOptional = Presence::optional;
constexpr auto kTrailing = Presence::optional_trailing;

// The key of a field is its member's name.
#define KAVRO_F(member, ...) \
  Field<&Type::member> { .key = #member __VA_OPT__(, ) __VA_ARGS__ }
// ---- Records carried in requests and replies ----

template <>
struct Record<ObjectRef> {
  using Type = ObjectRef;
  // `tuple` makes the array the sole form, so the text for a wrong value shows the array rather
  // than naming a struct.
  static constexpr Shape shape{.name = "ObjectRef",
                               .page_name = "ObjectRef",
                               .expected = "an object reference [number, generation]",
                               .list = "a list of object references",
                               .tuple = true};
  // KAVRO_F(num) becomes Field<&Type::num>{.key = "num"}. It relies on the alias Type above, so
  // each specialisation has to define it, and renaming a member renames its key on the wire.
  static constexpr auto fields = table(KAVRO_F(num), KAVRO_F(gen));
};

// Nests one tuple in another: the first element is an ObjectRef, itself an array, as in
// [[12,0],"yes"].
template <>
struct Record<FieldValue> {
  using Type = FieldValue;
  static constexpr Shape shape{.name = "FieldValue",
                               .page_name = "FieldValue",
                               .expected = "a form value [object reference, text]",
                               .list = "a list of form values",
                               .tuple = true};
  static constexpr auto fields = table(KAVRO_F(oid), KAVRO_F(value));
};

template <>
struct Record<ImageFile> {
  using Type = ImageFile;
  // Has no page_name, so the page never sees this record; with no `expected` either, a reader
  // calls it "struct ImageFile".
  static constexpr Shape shape{.name = "ImageFile", .tuple = true};
  static constexpr auto fields = table(KAVRO_F(key), KAVRO_F(path));
};

template <>
struct Record<TextEdit> {
  using Type = TextEdit;
  static constexpr Shape shape{
      .name = "TextEdit", .page_name = "TextEdit", .expected = "a text edit", .list = "a list of text edits"};
  // `ids` is a list of plain numbers with no record behind it to name it, so the wording for a
  // wrong value is given here.
  static constexpr auto fields = table(KAVRO_F(page), KAVRO_F(ids, .expected = "a list of ids"), KAVRO_F(text));
};

template <>
struct Record<Part> {
  using Type = Part;
  static constexpr Shape shape{.name = "Part"};
  static constexpr auto fields = table(KAVRO_F(path), KAVRO_F(title));
};

template <>
struct Record<Options> {
  using Type = Options;
  // The page knows this record by a longer name than the readers do; only page_name may change
  // without touching the readers' messages.
  static constexpr Shape shape{.name = "Options", .page_name = "DossierOptions"};
  // No field is required, so {} reads as a default Options. A null is still refused:
  // {"title":null} fails where {} passes.
  static constexpr auto fields = table(KAVRO_F(title, .presence = kDefault), KAVRO_F(subtitle, .presence = kDefault),
                                       KAVRO_F(author, .presence = kDefault), KAVRO_F(date, .presence = kDefault),
                                       KAVRO_F(toc, .presence = kDefault), KAVRO_F(numbers, .presence = kDefault),
                                       KAVRO_F(bookmarks, .presence = kDefault), KAVRO_F(lang, .presence = kDefault));
};

template <>
struct Record<Decor> {
  using Type = Decor;
  static constexpr Shape shape{.name = "Decor", .page_name = "Decor"};
  // A page text needs only `kind` and `text`. The page types narrow two strings for TypeScript
  // alone; the C++ members stay std::string, so these tables do not stop a reader from accepting
  // another word.
  static constexpr auto fields = table(
      KAVRO_F(kind, .page_type = R"("text" | "watermark")"), KAVRO_F(text),
      // a watermark has no position
      KAVRO_F(pos, .presence = kDefault, .page_type = R"("tl" | "tc" | "tr" | "bl" | "bc" | "br" | "")"),
      KAVRO_F(size, .presence = kDefault), KAVRO_F(color, .presence = kDefault), KAVRO_F(opacity, .presence = kDefault),
      KAVRO_F(start, .presence = kDefault), KAVRO_F(skip_first, .presence = kDefault));
};

template <>
struct Record<Item> {
  using Type = Item;
  static constexpr Shape shape{.name = "Item"};
  // {"path":"a.jpg"} is complete and gives straighten true and rotate 0, from the initialisers of
  // Item.
  static constexpr auto fields =
      table(KAVRO_F(path), KAVRO_F(straighten, .presence = kDefault), KAVRO_F(rotate, .presence = kDefault));
};

template <>
struct Record<Address> {
  using Type = Address;
  static constexpr Shape shape{.name = "Address", .page_name = "Address"};
  // Any part of an address may be missing, which is why a `creditor` of {} still reads.
  static constexpr auto fields = table(KAVRO_F(kind, .presence = kDefault), KAVRO_F(name, .presence = kDefault),
                                       KAVRO_F(street, .presence = kDefault), KAVRO_F(number, .presence = kDefault),
                                       KAVRO_F(postcode, .presence = kDefault), KAVRO_F(town, .presence = kDefault),
                                       KAVRO_F(country, .presence = kDefault));
};

template <>
struct Record<Bill> {
  using Type = Bill;
  static constexpr Shape shape{.name = "Bill", .page_name = "Bill"};
  // Required and defaulted fields alternate. In the array form only the tail can be missing, and
  // ref_type is the sixth field, so an array of fewer than six elements fails although amount and
  // debtor have defaults.
  static constexpr auto fields = table(KAVRO_F(iban), KAVRO_F(creditor), KAVRO_F(amount, .presence = kDefault),
                                       KAVRO_F(currency), KAVRO_F(debtor, .presence = kDefault), KAVRO_F(ref_type),
                                       KAVRO_F(reference, .presence = kDefault), KAVRO_F(message, .presence = kDefault),
                                       KAVRO_F(bill_info, .presence = kDefault), KAVRO_F(alt, .presence = kDefault));
};

// ---- Annotations: internally tagged by "k"; in each the required fields come first ----

inline constexpr std::array<std::string_view, std::variant_size_v<Ann>> kAnnTags{"hl", "pen", "tx", "mk", "nt", "st",
                                                                                 "lk", "sg",  "im", "rd", "sh", "me"};

// Specialises Record for one annotation type. All of them share the wording "an annotation", so a
// wrong value is named by the group and not by its kind. The final semicolon is left to the place
// of use.
#define KAVRO_ANN(Kind, ...)                                                  \
  template <>                                                                 \
  struct Record<ann::Kind> {                                                  \
    using Type = ann::Kind;                                                   \
    static constexpr Shape shape{.name = #Kind, .expected = "an annotation"}; \
    static constexpr auto fields = table(__VA_ARGS__);                        \
  }
// Expands to four separate entries, not to a nested record, so x, y, w and h are keys of the
// record itself. Usable only where Type has all four members; the reply records below need it too,
// so it outlives KAVRO_ANN.
#define KAVRO_BOX KAVRO_F(x), KAVRO_F(y), KAVRO_F(w), KAVRO_F(h)

// The name "Hl" is not the tag on the wire: that is "hl", taken from kAnnTags by the position of
// the type in Ann.
KAVRO_ANN(Hl, KAVRO_F(page), KAVRO_BOX, KAVRO_F(color, .presence = kDefault));
// Only page and pts are required; the styling after them may be missing and keeps the defaults of
// ann::Pen.
KAVRO_ANN(Pen, KAVRO_F(page), KAVRO_F(pts), KAVRO_F(color, .presence = kDefault), KAVRO_F(width, .presence = kDefault),
          KAVRO_F(opacity, .presence = kDefault), KAVRO_F(pressure, .presence = kDefault));
// Four required fields, then seven that may be missing. A new styling field belongs behind them,
// with a default, so that text written without it still reads.
KAVRO_ANN(Tx, KAVRO_F(page), KAVRO_F(x), KAVRO_F(y), KAVRO_F(text), KAVRO_F(size, .presence = kDefault),
          KAVRO_F(color, .presence = kDefault), KAVRO_F(font, .presence = kDefault),
          KAVRO_F(bold, .presence = kDefault), KAVRO_F(italic, .presence = kDefault), KAVRO_F(bg, .presence = kDefault),
          KAVRO_F(rotate, .presence = kDefault));
KAVRO_ANN(Mk, KAVRO_F(page), KAVRO_F(kind), KAVRO_F(rects), KAVRO_F(color, .presence = kDefault));
KAVRO_ANN(Nt, KAVRO_F(page), KAVRO_F(x), KAVRO_F(y), KAVRO_F(text), KAVRO_F(color, .presence = kDefault));
// Nothing here has a default: unlike the colour of the neighbouring kinds, `tone` has to be sent.
KAVRO_ANN(St, KAVRO_F(page), KAVRO_F(x), KAVRO_F(y), KAVRO_F(text), KAVRO_F(tone));
KAVRO_ANN(Lk, KAVRO_F(page), KAVRO_BOX, KAVRO_F(target));
KAVRO_ANN(Sg, KAVRO_F(page), KAVRO_BOX, KAVRO_F(strokes));
KAVRO_ANN(Im, KAVRO_F(page), KAVRO_BOX, KAVRO_F(img));
KAVRO_ANN(Rd, KAVRO_F(page), KAVRO_BOX, KAVRO_F(mode, .presence = kDefault));
// `shape` is a member of ann::Sh here. It does not clash with the Shape constant of the same name
// in this specialisation, because KAVRO_F always looks it up through Type. It comes before the
// box, so the array order is page, shape, x, y, w, h.
KAVRO_ANN(Sh, KAVRO_F(page), KAVRO_F(shape), KAVRO_BOX, KAVRO_F(stroke, .presence = kDefault),
          KAVRO_F(fill, .presence = kDefault), KAVRO_F(width, .presence = kDefault),
          KAVRO_F(opacity, .presence = kDefault), KAVRO_F(dash, .presence = kDefault),
          KAVRO_F(hatch, .presence = kDefault));
// The label and its lx and ly are required even when there is little to show; color alone may be
// missing.
KAVRO_ANN(Me, KAVRO_F(page), KAVRO_F(kind), KAVRO_F(pts), KAVRO_F(label), KAVRO_F(lx), KAVRO_F(ly),
          KAVRO_F(color, .presence = kDefault));

#undef KAVRO_ANN

// ---- Requests: externally tagged; variants without fields are their bare name ----

inline constexpr std::array<std::string_view, kReqVariantCount> kReqNames{
    "Open",    "Reopen",       "Render",      "Text",      "Save",        "TextBlocks", "PageChars", "FindAll",
    "ToPdf",   "FromPdf",      "ListAnnots",  "ListForms", "SearchNotes", "PageOp",     "Compress",  "Extract",
    "Merge",   "Scan",         "SystemFonts", "Outline",   "Decorate",    "Info",       "SetInfo",   "Insert",
    "Split",   "Protect",      "Unprotect",   "QrRead",    "QrAdd",       "Privacy",    "Sanitize",  "PrevVersion",
    "Dossier", "PhotoPreview", "Photos",      "Impose",    "Close"};

// Specialises Record for one request variant. No `expected` is set, so a wrong body is named after
// the variant, as in "struct Open". Called with the name alone, it makes an empty table.
#define KAVRO_REQ(Variant, ...)                        \
  template <>                                          \
  struct Record<req::Variant> {                        \
    using Type = req::Variant;                         \
    static constexpr Shape shape{.name = #Variant};    \
    static constexpr auto fields = table(__VA_ARGS__); \
  }

// {"path":"a.pdf"} is enough as an object, but the array form must keep the place: ["a.pdf",null].
// The order of these lines has no effect on variant numbers, which come from Req and kReqNames.
KAVRO_REQ(Open, KAVRO_F(path), KAVRO_F(password, .presence = kOptional));
KAVRO_REQ(Reopen, KAVRO_F(path), KAVRO_F(password, .presence = kOptional));
KAVRO_REQ(Render, KAVRO_F(index), KAVRO_F(width));
// A request wraps even a single field in a record, {"Text":{"index":3}}, while the reply of the
// same name carries its string directly through Payload.
KAVRO_REQ(Text, KAVRO_F(index));
// The lists have no default, so an empty one must be sent as []. The member called `fields` is
// reached through Type and so is not confused with the table being defined.
KAVRO_REQ(Save, KAVRO_F(out), KAVRO_F(add), KAVRO_F(remove), KAVRO_F(fields), KAVRO_F(images), KAVRO_F(texts));
KAVRO_REQ(TextBlocks, KAVRO_F(page));
KAVRO_REQ(PageChars, KAVRO_F(page));
// Both bounds come last and vanish when unset: a search of the whole document is written with the
// query alone, with no nulls after it.
KAVRO_REQ(FindAll, KAVRO_F(query), KAVRO_F(from, .presence = kTrailing), KAVRO_F(to, .presence = kTrailing));
// Only lang may be missing; as the last field it can also be dropped from the end of the array
// form.
KAVRO_REQ(ToPdf, KAVRO_F(files), KAVRO_F(dest), KAVRO_F(lang, .presence = kDefault));
KAVRO_REQ(FromPdf, KAVRO_F(kind), KAVRO_F(dest));
KAVRO_REQ(SearchNotes, KAVRO_F(query));
// Five required fields whatever `op` says; the table cannot make one depend on the value of
// another.
KAVRO_REQ(PageOp, KAVRO_F(op), KAVRO_F(indices), KAVRO_F(to), KAVRO_F(margins), KAVRO_F(out));
KAVRO_REQ(Compress, KAVRO_F(level), KAVRO_F(dest));
KAVRO_REQ(Extract, KAVRO_F(indices), KAVRO_F(dest));
KAVRO_REQ(Merge, KAVRO_F(others), KAVRO_F(dest));
KAVRO_REQ(Scan, KAVRO_F(op), KAVRO_F(indices), KAVRO_F(out));
// The nested Decor is read by its own table, so its defaults apply inside while `decor`, `indices`
// and `out` must all be present.
KAVRO_REQ(Decorate, KAVRO_F(decor), KAVRO_F(indices), KAVRO_F(out));
KAVRO_REQ(SetInfo, KAVRO_F(title), KAVRO_F(author), KAVRO_F(subject), KAVRO_F(keywords), KAVRO_F(out));
KAVRO_REQ(Insert, KAVRO_F(other), KAVRO_F(at), KAVRO_F(out));
KAVRO_REQ(Split, KAVRO_F(every), KAVRO_F(outs));
KAVRO_REQ(Protect, KAVRO_F(user), KAVRO_F(owner), KAVRO_F(key), KAVRO_F(out));
KAVRO_REQ(Unprotect, KAVRO_F(out));
KAVRO_REQ(QrRead, KAVRO_F(pages));
// No field has a default at this level, lang included; what may be missing from the bill is
// decided by Record<Bill>.
KAVRO_REQ(QrAdd, KAVRO_F(bill), KAVRO_F(lang), KAVRO_F(place), KAVRO_F(page), KAVRO_F(out));
KAVRO_REQ(Sanitize, KAVRO_F(what), KAVRO_F(out));
KAVRO_REQ(PrevVersion, KAVRO_F(end), KAVRO_F(dest));
// `opts` has no default here, so leaving it out fails, while "opts":{} is accepted.
KAVRO_REQ(Dossier, KAVRO_F(parts), KAVRO_F(opts), KAVRO_F(dest));
KAVRO_REQ(PhotoPreview, KAVRO_F(item), KAVRO_F(mode));
// `mode` and `ocr` must be sent although ocr has an initialiser in the struct: an initialiser
// counts only where the presence is defaulted.
KAVRO_REQ(Photos, KAVRO_F(items), KAVRO_F(mode), KAVRO_F(ocr), KAVRO_F(dest));
KAVRO_REQ(Impose, KAVRO_F(mode), KAVRO_F(big), KAVRO_F(dest));
// From here on the variants have no fields. Their tables have size 0, yet they still satisfy
// IsRecord.
KAVRO_REQ(ListAnnots);
KAVRO_REQ(ListForms);
KAVRO_REQ(SystemFonts);
KAVRO_REQ(Outline);
KAVRO_REQ(Info);
KAVRO_REQ(Privacy);
KAVRO_REQ(Close);

#undef KAVRO_REQ

// ---- Records of replies ----

template <>
struct Record<DocProps> {
  using Type = DocProps;
  // Every property is required when read, so one the document lacks has to be written as an empty
  // string, not left out.
  static constexpr Shape shape{.name = "DocProps", .page_name = "DocProps"};
  static constexpr auto fields =
      table(KAVRO_F(title), KAVRO_F(author), KAVRO_F(subject), KAVRO_F(keywords), KAVRO_F(creator), KAVRO_F(producer),
            KAVRO_F(created), KAVRO_F(modified), KAVRO_F(version), KAVRO_F(locked));
};

template <>
struct Record<Existing> {
  using Type = Existing;
  static constexpr Shape shape{.name = "Existing", .page_name = "Existing"};
  // An unset edit, text or da leaves no key at all, so the page has to treat them as possibly
  // absent, not as null.
  static constexpr auto fields =
      table(KAVRO_F(oid), KAVRO_F(page), KAVRO_F(sub), KAVRO_BOX, KAVRO_F(edit, .presence = kTrailing),
            KAVRO_F(text, .presence = kTrailing), KAVRO_F(da, .presence = kTrailing));
};

// Written with ipc:: because plain Field means the template of this namespace, which hides the
// reply record.
template <>
struct Record<ipc::Field> {
  using Type = ipc::Field;
  static constexpr Shape shape{.name = "Field", .page_name = "FormField"};
  // A reply without multiline or max_len still reads, as false and 0, and 0 means no limit. The
  // narrowed type of `kind` affects only the page's TypeScript.
  static constexpr auto fields =
      table(KAVRO_F(oid), KAVRO_F(page), KAVRO_F(name), KAVRO_F(kind, .page_type = R"("check" | "text" | "choice")"),
            KAVRO_F(value), KAVRO_F(on), KAVRO_F(options), KAVRO_BOX, KAVRO_F(multiline, .presence = kDefault),
            KAVRO_F(max_len, .presence = kDefault));
};

template <>
struct Record<Span> {
  using Type = Span;
  static constexpr Shape shape{.name = "Span", .page_name = "Span", .list = "a list of spans"};
  static constexpr auto fields =
      table(KAVRO_F(text), KAVRO_F(bold), KAVRO_F(italic), KAVRO_F(color), KAVRO_F(family), KAVRO_F(size));
};

// Block::background and Block::cell stay inside the application: they are not fields.
template <>
struct Record<Block> {
  using Type = Block;
  static constexpr Shape shape{.name = "Block", .page_name = "Block"};
  // A member added to Block reaches the page only once it is listed here; the box sits between
  // text and size, flattened into four keys.
  static constexpr auto fields =
      table(KAVRO_F(ids), KAVRO_F(text), KAVRO_BOX, KAVRO_F(size), KAVRO_F(font), KAVRO_F(subset), KAVRO_F(spans));
};

template <>
struct Record<Ch> {
  using Type = Ch;
  static constexpr Shape shape{.name = "Ch", .page_name = "Ch"};
  static constexpr auto fields = table(KAVRO_F(c), KAVRO_BOX);
};

template <>
struct Record<OutlineItem> {
  using Type = OutlineItem;
  static constexpr Shape shape{.name = "OutlineItem", .page_name = "OutlineItem"};
  // An entry without a page is written with the key present, as
  // {"level":0,"title":"A","page":null}, unlike the unset fields of Existing.
  static constexpr auto fields = table(KAVRO_F(level), KAVRO_F(title), KAVRO_F(page, .presence = kOptional));
};

template <>
struct Record<Issue> {
  using Type = Issue;
  static constexpr Shape shape{.name = "Issue", .page_name = "Issue", .list = "a list of issues"};
  static constexpr auto fields = table(KAVRO_F(field), KAVRO_F(code), KAVRO_F(error));
};

template <>
struct Record<Found> {
  using Type = Found;
  static constexpr Shape shape{.name = "Found", .page_name = "Found"};
  // The three optional fields are written as null when unset. For the two flags that keeps three
  // states apart: null for no answer, false and true for an answer.
  static constexpr auto fields =
      table(KAVRO_F(page), KAVRO_F(payload), KAVRO_F(bill, .presence = kOptional), KAVRO_F(issues),
            KAVRO_F(iban_in_text, .presence = kOptional), KAVRO_F(amount_in_text, .presence = kOptional));
};

template <>
struct Record<Hit> {
  using Type = Hit;
  static constexpr Shape shape{.name = "Hit", .page_name = "Hit", .list = "a list of hits"};
  // The rectangle is one array under one key, not the four keys of KAVRO_BOX, so its wrong value
  // needs its own wording.
  static constexpr auto fields =
      table(KAVRO_F(page), KAVRO_F(kind), KAVRO_F(rect, .expected = "an array of four numbers"), KAVRO_F(text));
};

template <>
struct Record<SigInfo> {
  using Type = SigInfo;
  static constexpr Shape shape{.name = "SigInfo", .page_name = "SigInfo", .list = "a list of signatures"};
  static constexpr auto fields =
      table(KAVRO_F(field), KAVRO_F(signer), KAVRO_F(date), KAVRO_F(reason), KAVRO_F(location), KAVRO_F(integrity),
            KAVRO_F(later_updates), KAVRO_F(timestamp));
};

template <>
struct Record<Report> {
  using Type = Report;
  static constexpr Shape shape{.name = "Report", .page_name = "Report"};
  // signatures may be missing, but scanned_pages and partial after it may not, so an array form
  // must reach partial, its 21st element. The six fields after that all have defaults, and a
  // further one can be added at the end in the same way without refusing replies that lack it.
  static constexpr auto fields = table(
      KAVRO_F(info), KAVRO_F(xmp), KAVRO_F(revisions), KAVRO_F(covered), KAVRO_F(hidden), KAVRO_F(layers_off),
      KAVRO_F(attachments), KAVRO_F(actions), KAVRO_F(links), KAVRO_F(authors), KAVRO_F(pending_redactions),
      KAVRO_F(images_exif), KAVRO_F(images_gps), KAVRO_F(cameras), KAVRO_F(thumbnails), KAVRO_F(app_data),
      KAVRO_F(form_values), KAVRO_F(doc_id), KAVRO_F(signatures, .presence = kDefault), KAVRO_F(scanned_pages),
      KAVRO_F(partial), KAVRO_F(structure_unread, .presence = kDefault), KAVRO_F(undrawn_pages, .presence = kDefault),
      KAVRO_F(hidden_notes, .presence = kDefault), KAVRO_F(source_document, .presence = kDefault),
      KAVRO_F(unread_pages, .presence = kDefault), KAVRO_F(unread_images, .presence = kDefault));
};

// ---- Replies: externally tagged; Done is its bare name ----

inline constexpr std::array<std::string_view, std::variant_size_v<Resp>> kRespNames{
    "Opened", "Info",  "Text",    "Annots",  "Forms",   "Hits", "Sizes", "Blocks",
    "Chars",  "Fonts", "Outline", "QrBills", "Privacy", "Done", "Err",   "Saved"};

template <>
struct Record<resp::Opened> {
  using Type = resp::Opened;
  // Replaces the wording "struct Opened" that a reader would otherwise use.
  static constexpr Shape shape{.name = "Opened", .expected = "struct variant Resp::Opened"};
  // `expected` speaks of the whole list and `element` of one entry, so a bad size inside a good
  // list is named as a page size. A missing locked or signatures reads as false.
  static constexpr auto fields =
      table(KAVRO_F(pages, .expected = "a list", .element = "a page size [width, height]"),
            KAVRO_F(locked, .presence = kDefault), KAVRO_F(signatures, .presence = kDefault));
};

template <>
struct Record<resp::Saved> {
  using Type = resp::Saved;
  static constexpr Shape shape{.name = "Saved", .expected = "struct variant Resp::Saved"};
  // {"Saved":{}} is valid and reads as unread false.
  static constexpr auto fields = table(KAVRO_F(unread, .presence = kDefault));
};

template <>
struct Record<resp::Sizes> {
  using Type = resp::Sizes;
  // The two totals travel as a bare pair: 2000 before and 1500 after is {"Sizes":[2000,1500]}.
  static constexpr Shape shape{.name = "Sizes", .expected = "a pair [before, after]", .tuple = true};
  static constexpr auto fields = table(KAVRO_F(before), KAVRO_F(after));
};

// Names the one member that is the whole payload, so its value follows the tag with no record
// around it. The member's name never reaches the wire, so unlike a KAVRO_F field it can be renamed
// without changing the protocol.
#define KAVRO_PAYLOAD(Variant, member)                    \
  template <>                                             \
  struct Payload<resp::Variant> {                         \
    static constexpr auto value = &resp::Variant::member; \
  }
// The properties follow the tag directly, {"Info":{"title":...}}, with no "props" level between.
KAVRO_PAYLOAD(Info, props);
KAVRO_PAYLOAD(Text, text);
// The list itself is the payload, so no annotations reads {"Annots":[]}.
KAVRO_PAYLOAD(Annots, items);
KAVRO_PAYLOAD(Forms, items);
// The elements are std::pair values rather than records, so no Record describes them.
KAVRO_PAYLOAD(Hits, items);
KAVRO_PAYLOAD(Blocks, items);
KAVRO_PAYLOAD(Chars, items);
KAVRO_PAYLOAD(Fonts, items);
KAVRO_PAYLOAD(Outline, items);
KAVRO_PAYLOAD(QrBills, items);
KAVRO_PAYLOAD(Privacy, report);
// With this, each reply variant has either a Record or a Payload, except Done, which carries
// nothing and is sent as its name.
KAVRO_PAYLOAD(Err, text);
#undef KAVRO_PAYLOAD

#undef KAVRO_BOX
#undef KAVRO_F

}  // namespace kavro::ipc::schema
