// What follows a change to a document: its engine opens the new state again,
// the state before the change is kept for undo, and the front end is told
// what the document looks like now. The edit step puts these together for
// every command that changes a document.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "app/client/engine_process.h"
#include "app/state/app_state.h"
#include "ipc/error.h"
#include "ipc/req.h"

namespace kavro::app {

using PageSizes = std::vector<std::array<float, 2>>;  // width, height in points, per page

// The front end's record of an open document.
struct DocSummary {
  std::uint64_t id = 0;
  PageSizes pages;
  std::string name;  // the document's own file name (lossy), empty when none
  bool undo = false;
  bool redo = false;
  std::string fp;  // the file fingerprint, or empty
  // The canonical path of the file opened: with `fp`, what keeps apart the
  // drafts of two same-named files. Empty when the summary is not an opening.
  std::string path;
  bool modified = false;
  bool locked = false;
  // The document's own file holds signatures that saving into it breaks.
  bool signatures = false;
  friend bool operator==(const DocSummary&, const DocSummary&) = default;
};

// {"id","pages":[{"w","h"}],"name","undo" and "redo" (only when true),"fp"
// and "path" (each only when not empty),"modified","locked","signatures"
// (only when true)}.
void write_doc_summary(std::string& out, const DocSummary& summary);

// Opens the working copy (else the document's file) again in its engine with
// the document's password, within 30 s. A failed exchange is returned as it
// is. Any other failure (an Err reply, another reply, more than 20,000 pages,
// a bad page size) writes the crash-log line "réouverture impossible :
// {code}", kills the engine and gives worker_crashed. The caller holds the
// engine's lock.
std::expected<PageSizes, ipc::EngineError> reopen_document(EngineProcess& engine);

// The summary after a change, with undo false (the caller asks has_undo).
DocSummary doc_summary(const EngineProcess& engine, std::uint64_t doc, PageSizes pages);

// Builds the changing request with the text of the output path it must carry.
using EditRequest = std::function<ipc::Req(const std::string& out)>;
// What a step changes in the document's record once it succeeded and the
// document was reopened, before its summary and undo entry.
using AfterEdit = std::function<void(EngineProcess&)>;

// A check of the document as its engine holds it, made with the entry locked
// just before the request: its failure ends the step with nothing sent.
using EditCheck = std::function<std::expected<void, ipc::EngineError>(const EngineProcess& engine)>;

// The edit step on document `doc`: snapshot, request, the output moved into
// the working copy, reopen, undo entry, a new engine for a document whose
// engine ended (recover_engine), and the journal. Returns the new summary. An engine that answers
// Done without writing the output leaves the document as it was, and no undo
// entry is added for it. A failed exchange is not followed by a reopening:
// the engine is gone, and the error the user sees is the exchange's own.
std::expected<DocSummary, ipc::EngineError> run_edit_step(AppState& state, std::uint64_t doc,
                                                          const EditRequest& request, std::uint64_t time_limit_seconds,
                                                          const EditCheck& check = {}, const AfterEdit& after = {});

}  // namespace kavro::app
