// Pages refused before PDFium loads or draws them, in two ways.
//
// PDFium builds a form anew for every Do that reaches one, reading its
// content again, 40 forms deep, and draws a pattern's cell, a soft mask's
// group or an annotation's appearance as often as they are used, in steps
// its drawing cannot pause: a form that draws itself twice builds 2^40 forms,
// a pattern whose cell paints with itself never ends. The guard follows
// every content PDFium reads of a page (content_walk.h), each stream once,
// and tells what loading and drawing it costs (page_cost.h): a page past
// memory is not loaded, one past memory or the operators a drawing may read,
// or that reaches itself through more than forms, is not drawn.
//
// PDFium also walks a layer-visibility expression (an optional-content
// membership's /VE) along every path, for every object it governs, so a few
// expressions that name one another several times each (3^20 paths in 4 KB)
// would hold a drawing long past its time limit. The guard reads what the
// page reaches (its resources, inherited or its own, and its annotations,
// with what they place) and measures each expression as PDFium walks it,
// shared parts counted each time they are named.
//
// Either refusal answers too_large draw_time at once; a page refused only for
// its expressions keeps its text, search and everything else that does not
// draw. The guard reads the file's objects through the quick reader, and
// through the object model for files that reader leaves (repaired,
// encrypted object streams, escaped names) and for the data of contents.
// When the page tree cannot be followed to the page, every page of the
// document is measured and one expression too large refuses them all.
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
};

struct PageCost;

// The object model's reading of the file, a missing or broken object read
// as null, and what its pages cost PDFium.
class ModelReader : public ObjectSource {
 public:
  // What loading and drawing the page that is object `number` costs;
  // nothing when it reads more than a page may (limits.h).
  virtual std::optional<PageCost> page_cost(std::int64_t number) = 0;
};

// The object model's reading of the file at `fd` (not owned; it must outlive
// the reader), `length` bytes; nothing when the model cannot open the file.
std::unique_ptr<ModelReader> model_reader(int fd, std::uint64_t length, const std::optional<std::string>& password);

class DrawGuard {
 public:
  // The file at `fd` (not owned; it must outlive the guard), `length` bytes,
  // opened with `password`.
  DrawGuard(int fd, std::uint64_t length, std::optional<std::string> password);
  ~DrawGuard();
  DrawGuard(const DrawGuard&) = delete;
  DrawGuard& operator=(const DrawGuard&) = delete;

  // too_large draw_time when page `index` may not be loaded (below), would
  // cost its drawing more than it may, or names an expression PDFium would
  // walk too long; each page is measured once. A file neither reader can
  // open, or a page tree that leads nowhere, is left to PDFium.
  Status check(std::uint16_t index);

  // too_large draw_time when loading page `index` would build more than
  // memory holds: its content, its forms as often as they are drawn within
  // one another, its Type 3 glyphs.
  Status loadable(std::uint16_t index);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kavro::pdf
