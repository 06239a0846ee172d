// One request of every variant, with every member set away from its default,
// for the request encoder's tests.
#pragma once

#include <utility>
#include <vector>

#include "ipc/req.h"

namespace kavro::app::test {

// A default annotation of the alternative `index`.
inline ipc::Ann ann_of_index(std::size_t index) {
  // Starts as the first alternative, and stays so when the index is past the end.
  ipc::Ann out;
  // Turns a run-time index into a compile-time one: the fold tests every alternative in turn and
  // only the matching one is emplaced. For index 2, positions 0 and 1 yield 0, then position 2
  // replaces the value. The ", 0" gives both branches of the conditional the type int, since
  // emplace returns a reference.
  [&]<std::size_t... I>(std::index_sequence<I...>) { ((index == I ? (out.emplace<I>(), 0) : 0), ...); }
  (std::make_index_sequence<std::variant_size_v<ipc::Ann>>{});
  return out;
}

// The decoder test requires entry i to hold alternative i of the variant, so a new request type
// needs an entry here at the same position.
inline std::vector<ipc::Req> sample_requests() {
  using namespace ipc;
  namespace r = ipc::req;
  const Address creditor{"S", "Robert Schneider AG", "Rue du Lac", "1268", "2501", "Biel", "CH"};
  // The message contains quotes, so escaping is also exercised inside a nested object, and the
  // second address mixes filled and empty members.
  const Bill bill{"CH4431999123000889012",
                  creditor,
                  "1949.75",
                  "CHF",
                  Address{"K", "Pia", "", "", "", "", "FR"},
                  "QRR",
                  "210000000003139471430009017",
                  "Auftrag \"vom\" 15.06",
                  "//S1/10/10201409",
                  {"eBill/B/x", "a"}};
  // All of these travel in the one Save request below. Some values are there for their limits: the
  // img number is 2^64 - 1, which a decoder going through double would round, page 65535 is the
  // largest 16-bit value, and an empty stroke sits between two filled ones.
  std::vector<Ann> anns{
      ann::Hl{1, 10.5f, 20, 30, 40, "#ffeb3b"},
      ann::Pen{2, {{1, 2}, {3.25f, -4}}, "#000", 1.5f, 0.8f, {0.1f, 0.9f}},
      ann::Tx{3, 5, 6, "Texte\n\"cité\"", 12, "#f00", "Helvetica", true, false, "#fff", -90},
      ann::Mk{4, "underline", {{1, 2, 3, 4}, {5, 6, 7, 8}}, "#0f0"},
      ann::Nt{0, 1.5f, 2, "", ""},
      ann::St{5, 7, 8, "APPROUVÉ", "green"},
      ann::Lk{6, 1, 2, 3, 4, "https://example.org/"},
      ann::Sg{7, 1, 2, 3, 4, {{{0, 0}, {1, 1}}, {}, {{2, 2}}}},
      ann::Im{8, 1, 2, 3, 4, 18446744073709551615ull},
      ann::Rd{9, 1, 2, 3, 4, "black"},
      ann::Sh{10, "ellipse", 1, 2, 3, 4, "#111", "#222", 2, 0.5f, "dashed", "cross"},
      ann::Me{65535, "distance", {{0, 0}, {100, 0}}, "35 mm", 50, 10, "#00f"},
  };
  // Several entries sit at the edge of their range: 4294967295 and 18446744073709551615 are the
  // largest 32-bit and 64-bit values, the Render width is negative, and the margin 1e-7 forces
  // exponent notation. Extract repeats a page index, which must survive as two entries. The key
  // bytes 127 and 128 lie on either side of the signed char limit, and the round trip needs the
  // decoder to accept a key of only five bytes.
  return {
      r::Open{"/tmp/a.pdf", std::nullopt},
      r::Reopen{"/tmp/b.pdf", "mot de passe"},
      r::Render{65535, -1200},
      r::Text{3},
      r::Save{"out.pdf",
              anns,
              {{12, 0}, {4294967295u, 65535}},
              {{{12, 0}, "Yes"}},
              {{3, "/img/é.png"}},
              {{2, {1, 2, 4294967295u}, "nouveau"}}},
      r::TextBlocks{4},
      r::PageChars{5},
      r::FindAll{"needle"},
      r::ToPdf{{"a.docx", "b.png"}, "out.pdf", "fr"},
      r::FromPdf{"docx", "out.docx"},
      r::ListAnnots{},
      r::ListForms{},
      r::SearchNotes{"note"},
      r::PageOp{"rotate", {0, 2, 65535}, 7, {1.5f, 0, -3, 1e-7f}, "o.pdf"},
      r::Compress{255, "c.pdf"},
      r::Extract{{1, 1}, "e.pdf"},
      r::Merge{{"x.pdf", "y.pdf"}, "m.pdf"},
      r::Scan{"deskew", {0}, "s.pdf"},
      r::SystemFonts{},
      r::Outline{},
      r::Decorate{Decor{"stamp", "CONFIDENTIEL", "center", 48, "#c00", 0.3f, 4294967295u, true}, {0, 1}, "d.pdf"},
      r::Info{},
      r::SetInfo{"T", "A", "S", "K", "i.pdf"},
      r::Insert{"other.pdf", 2, "ins.pdf"},
      r::Split{3, {"p1.pdf", "p2.pdf"}},
      r::Protect{"user", "owner", {0, 1, 127, 128, 255}, "p.pdf"},
      r::Unprotect{"u.pdf"},
      r::QrRead{{0, 1, 2}},
      r::QrAdd{bill, "de", "new_page", 9, "q.pdf"},
      r::Privacy{},
      r::Sanitize{{"metadata", "js"}, "clean.pdf"},
      r::PrevVersion{18446744073709551615ull, "prev.pdf"},
      r::Dossier{{{"a.pdf", "Annexe A"}, {"b.pdf", ""}},
                 Options{"Dossier", "Sous", "Moi", "2024", true, false, true, "fr"},
                 "dossier.pdf"},
      r::PhotoPreview{Item{"photo.jpg", false, 270}, "color"},
      r::Photos{{Item{"a.jpg", true, 0}, Item{"b.jpg", false, 90}}, "gray", true, "photos.pdf"},
      r::Impose{"booklet", true, "imp.pdf"},
      r::Close{},
  };
}

}  // namespace kavro::app::test
