// Pages refused before PDFium draws them: PDFium walks a layer-visibility
// expression (an optional-content membership's /VE) along every path, for
// every object it governs, inside steps its drawing cannot pause, so a few
// expressions that name one another several times each (3^20 paths in
// 4 KB) would hold a drawing long past its time limit. Such a page answers
// too_large draw_time at once; its text, search and everything else that
// does not draw are left alone.
//
// The guard reads what the page reaches (its resources, inherited or its own,
// and its annotations, with what they place) and measures each expression as
// PDFium walks it, shared parts counted each time they are named. It reads the
// file's objects through the quick reader, and through the object model for
// files that reader leaves (repaired, encrypted object streams, escaped
// names). When the page tree cannot be followed to the page, every page of
// the document is measured and one expression too large refuses them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pdf/quick_objects.h"
#include "pdf/result.h"

namespace kavro::pdf {

// A file's objects as loose values: nothing when the reader cannot tell
// (the guard then asks another one).
class ObjectSource {
 public:
  virtual ~ObjectSource() = default;
  virtual std::optional<quick::Value> trailer() = 0;
  virtual std::optional<quick::Value> object(std::int64_t number) = 0;
  // Stream `number`'s data decoded, at most `cap` bytes; nothing when this
  // reader does not read data, or the data cannot be had within `cap`.
  virtual std::optional<std::string> data(std::int64_t number, std::size_t cap) = 0;
};

// The object model's reading of the file at `fd` (not owned), a missing or
// broken object read as null; nothing when the model cannot open the file.
std::unique_ptr<ObjectSource> model_object_source(int fd, const std::optional<std::string>& password);

class DrawGuard {
 public:
  // The file at `fd` (not owned; it must outlive the guard), `length` bytes,
  // opened with `password`.
  DrawGuard(int fd, std::uint64_t length, std::optional<std::string> password);
  ~DrawGuard();
  DrawGuard(const DrawGuard&) = delete;
  DrawGuard& operator=(const DrawGuard&) = delete;

  // too_large draw_time when page `index` names an expression PDFium would
  // walk too long, or cannot be loaded (below); each page is measured once.
  // A file neither reader can open, or a page tree that leads nowhere, is
  // left to PDFium.
  Status check(std::uint16_t index);

  // too_large draw_time when loading page `index` would build more forms, or
  // read more of their operators, than memory holds: PDFium builds a form
  // for every Do that reaches one, reading its content again each time, 40
  // forms deep, so a form that draws itself twice builds 2^40 of them.
  Status loadable(std::uint16_t index);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kavro::pdf
