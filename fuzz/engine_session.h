// The engine in-process for the targets that take a whole document: the
// input written to a file and opened as the application opens one, then
// requests served over it by the engine's own dispatcher, its limits and
// checks included. A request that closes the document (a save, a page
// operation) is followed by opening the file again, as the application
// does. PDFium comes from the staged runtime, loaded once per process; the
// binding's lock guards its calls as in the engine. Outputs go to a scratch
// folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/state.h"
#include "ipc/req.h"
#include "ipc/resp.h"
#include "scratch_folder.h"

namespace kavro::fuzz {

// The password the protected seeds open with.
inline constexpr std::string_view kSeedPassword = "kavro";

class EngineSession {
 public:
  EngineSession();

  // A fresh engine over `bytes` as its document file (without a password,
  // else with the seeds'); the page count, nothing when the engine refuses it.
  std::optional<std::uint16_t> open(std::string_view bytes);
  // Ends the engine of the last input, as its process would end: nothing of
  // it is left for the next input, or for the process's exit, to free.
  void close() { state_.reset(); }

  // One request over the open document; raw bytes come back as Done.
  ipc::Resp run(ipc::Req request);

  // The reply of that kind, nothing for any other (an error).
  template <class T>
  std::optional<T> reply(ipc::Req request) {
    ipc::Resp resp = run(std::move(request));
    if (T* found = std::get_if<T>(&resp)) return std::move(*found);
    return std::nullopt;
  }

  const std::string& source() const { return source_; }
  // A path in the scratch folder with no file there yet.
  std::string output(std::string_view name) const { return folder_.fresh(name); }
  // `name` in the scratch folder holding `bytes`.
  std::string file(std::string_view name, std::string_view bytes) const { return folder_.write(name, bytes); }

 private:
  ScratchFolder folder_;
  std::string source_;
  std::optional<std::string> password_;
  std::optional<engine::EngineState> state_;
};

}  // namespace kavro::fuzz
