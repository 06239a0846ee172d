// extract_pages, merge_pdfs, impose_pdf and compress_pdf (exports: the
// document's engine writes a new file the user chose) and split_pdf (parts
// into a folder). The open document is not changed by any of them.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/client/engine_request.h"
#include "app/commands/choices.h"
#include "app/commands/created_files.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/commands/page_commands.h"
#include "app/state/commit.h"
#include "app/state/journal.h"
#include "app/state/paths.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// The result converts to an std::expected of whatever value type, so bodies with different results
// can all return it directly.
std::unexpected<EngineError> fail(ErrorCode code) { return std::unexpected(EngineError::of(code)); }

// Used for the merge's picked files and the split's parts; in both places a count of zero ends
// here as well as one over the limit.
std::unexpected<EngineError> too_many_files() { return std::unexpected(EngineError::too_large(kLabelFiles)); }

// 1 to 65,535: optional "+", then decimal digits only.
std::optional<std::uint16_t> page_number(std::string_view text) {
  // A single sign is dropped, so "+7" reads as 7 while "++7" fails on its second sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The bound is tested after each digit, so value is at most 65,535 before this step and
    // 655,359 after it. The 32-bit sum cannot wrap, however long the text is.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  // Zero gets this far; parse_page_range turns it away with its test on the first page.
  return static_cast<std::uint16_t>(value);
}

using MaybeCreated = std::optional<Created>;

// An empty optional means the dialog was cancelled. The range text needs the engine's page total,
// so it is parsed inside the export callback, after the destination is chosen but before any
// request is sent.
std::expected<MaybeCreated, EngineError> extract_pages_body(AppContext& app, std::uint64_t doc,
                                                            const std::string& range, const std::string& stem) {
  // Judged before the dialog, so an overlong text is refused without asking for a file and the
  // parsing work stays bounded.
  if (range.size() > kMaxRangeBytes) return fail(ErrorCode::bad_range);
  auto chosen = ask_export_path(app, doc, stem + ".pdf", "pdf");
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return MaybeCreated();
  auto extracted = export_with(
      app.state, doc, **chosen, [&](EngineProcess& engine, const std::string& out) -> std::expected<void, EngineError> {
        // Pages become zero-based here: "2-4" in a ten-page document is sent as 1, 2, 3.
        auto indices = parse_page_range(range, engine.page_total);
        if (!indices) return std::unexpected(indices.error());
        return expect_done(engine_request(engine, ipc::req::Extract{std::move(*indices), out}, kExtractSeconds));
      });
  if (!extracted) return std::unexpected(extracted.error());
  return Created{**chosen};
}

// Two dialogs run in turn, first the files to add and then the destination. Cancelling either
// gives an empty result and sends nothing to the engine.
std::expected<MaybeCreated, EngineError> merge_pdfs_body(AppContext& app, std::uint64_t doc, const std::string& stem) {
  const auto picked = app.desktop.open_files_dialog(FileFilter{"PDF", {"pdf"}});
  if (picked.empty()) return MaybeCreated();
  auto others = local_chosen_paths(picked);
  if (!others) return std::unexpected(others.error());
  // Something was picked by now, so an empty list is an error here and not a cancellation.
  if (others->empty() || others->size() > kMaxMergeFiles) return too_many_files();
  auto chosen = ask_export_path(app, doc, stem + ".pdf", "pdf");
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return MaybeCreated();
  const fs::path& destination = **chosen;
  // The destination is compared with each picked file before the export starts, so a merge is not
  // written over one of its own inputs.
  for (const auto& other : *others) {
    if (auto free = refuse_same_file(destination, other); !free) return std::unexpected(free.error());
  }
  auto merged = run_export<ipc::resp::Done>(
      app.state, doc, destination,
      [&](const std::string& out) {
        return ipc::req::Merge{*others, out};
      },
      kMergeSeconds, "Merge");
  if (!merged) return std::unexpected(merged.error());
  return Created{destination};
}

std::expected<MaybeCreated, EngineError> impose_pdf_body(AppContext& app, std::uint64_t doc, ImposeMode mode, bool big,
                                                         const std::string& stem) {
  auto chosen = ask_export_path(app, doc, stem + ".pdf", "pdf");
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return MaybeCreated();
  // No open document's file is replaced by a sheet layout, this one's included.
  if (auto free = refuse_open_document_file(app.state, **chosen, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  auto imposed = run_export<ipc::resp::Done>(
      app.state, doc, **chosen,
      [&](const std::string& out) {
        // The mode travels as text from choice_name, the counterpart of the decode_choice call in
        // impose_pdf_command.
        return ipc::req::Impose{std::string(choice_name(mode)), big, out};
      },
      kImposeSeconds, "Impose");
  if (!imposed) return std::unexpected(imposed.error());
  return Created{**chosen};
}

// What a finished compression hands to the reply writer. Both sizes are the engine's own figures
// from its Sizes reply; nothing is measured here.
struct Compressed {
  Created file;
  std::uint64_t before = 0, after = 0;
};

std::expected<std::optional<Compressed>, EngineError> compress_pdf_body(AppContext& app, std::uint64_t doc,
                                                                        std::uint8_t level, const std::string& stem) {
  auto chosen = ask_export_path(app, doc, stem + ".pdf", "pdf");
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::optional<Compressed>();
  // A level outside 1 to 3 is pulled to the nearest end and not refused: 0 is sent as 1, and 9 as
  // 3.
  const auto strength = static_cast<std::uint8_t>(std::clamp<int>(level, 1, 3));
  // The reply is judged before the copy, so anything but Sizes leaves the
  // chosen file as it was.
  auto sizes = run_export<ipc::resp::Sizes>(
      app.state, doc, **chosen,
      [&](const std::string& out) {
        return ipc::req::Compress{strength, out};
      },
      kCompressSeconds, "Compress");
  if (!sizes) return std::unexpected(sizes.error());
  return Compressed{{**chosen}, sizes->before, sizes->after};
}

// "{stem} - {label} {n}" for each part, as free names in the folder.
std::string part_stem(const std::string& stem, const std::string& label, std::uint64_t n) {
  // With stem "report", label "partie" and n 2 this gives "report - partie 2"; the extension is
  // added by unique_output_path.
  return stem + " - " + label + " " + std::to_string(n);
}

// The engine writes the parts under temporary names in its private directory, then each is placed
// in the chosen folder. The folder is asked for before with_document, so the document's engine is
// not taken up while the dialog is open.
std::expected<MaybeCreated, EngineError> split_pdf_body(AppContext& app, std::uint64_t doc, std::uint16_t every,
                                                        const std::string& label) {
  const auto choice = app.desktop.folder_dialog();
  if (!choice) return MaybeCreated();
  if (!choice->local || !is_valid_utf8(choice->local->native())) return fail(ErrorCode::io);
  const fs::path folder = *choice->local;
  return with_document(app.state, doc, [&](EngineProcess& engine) -> std::expected<MaybeCreated, EngineError> {
    // Rounds up so a short last part counts: 10 pages by 3 is (10 + 2) / 3 = 4 parts. The caller
    // must have refused every == 0, which would divide by zero. A document with no pages gives 0
    // parts and is refused next.
    const std::uint64_t parts = (engine.page_total + every - 1) / every;
    if (parts < 1 || parts > kMaxSplitParts) return too_many_files();
    std::string stem = base::lossy_utf8(engine.path.stem().native());
    if (stem.empty()) stem = "document";
    std::vector<fs::path> outs;
    std::vector<std::string> out_texts;
    // Both lists are filled together: outs[n] is the path this code moves or removes, and
    // out_texts[n] is the same path as sent to the engine.
    for (std::uint64_t n = 0; n < parts; ++n) {
      outs.push_back(temp_path_in(engine.private_dir, "part-" + std::to_string(n)));
      out_texts.push_back(path_text(outs.back()));
    }
    // Starts as success with no file name yet. Failures below overwrite it instead of returning,
    // so the removal loop at the end is reached either way.
    std::expected<MaybeCreated, EngineError> result = Created{{}, parts};
    if (auto done = expect_done(engine_request(engine, ipc::req::Split{every, out_texts}, kSplitSeconds)); !done) {
      result = std::unexpected(done.error());
    }
    // The first failure ends the loop. Parts already placed in the folder stay there; only the
    // temporary files are removed afterwards.
    for (std::uint64_t n = 0; result && n < parts; ++n) {
      // The free name is looked up just before each part is placed, so it takes account of the
      // parts placed earlier. Numbering shown to the user starts at 1, and the first target
      // becomes the file named in the reply.
      auto target = unique_output_path(folder, part_stem(stem, label, n + 1), "pdf");
      if (!target) {
        result = std::unexpected(target.error());
      } else if (auto placed = persist_output(outs[n], *target); !placed) {
        result = std::unexpected(placed.error());
      } else if (n == 0) {
        (*result)->file = *target;
      }
    }
    // Runs after success and failure alike. Some parts may not exist by now, and an error in
    // removal must not replace the result.
    for (const auto& out : outs) {
      std::error_code ignored;
      fs::remove(out, ignored);
    }
    return result;
  });
}

}  // namespace

// Gives sorted, distinct, zero-based indices. For "5,1-3,2" and 10 pages the loop collects 4, 0,
// 1, 2, 1, and the result is 0, 1, 2, 4. One bad item refuses the whole text.
std::expected<std::vector<std::uint16_t>, EngineError> parse_page_range(std::string_view text,
                                                                        std::uint64_t page_count) {
  // Page numbers are 16-bit, so pages past 65,535 cannot be named even if the document has them.
  const std::uint64_t count = std::min<std::uint64_t>(page_count, 0xFFFF);
  std::vector<std::uint16_t> pages;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = base::trim_white_space(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Blank items are skipped, so "1,,3" and "1,3," both mean pages 1 and 3.
    if (!item.empty()) {
      // Only the first dash splits. "1-2-3" leaves "2-3" on the right, which page_number refuses,
      // and "5-" or "-5" fails on its empty side. Without a dash the item serves as both ends.
      const std::size_t dash = item.find('-');
      const std::string_view left =
          dash == std::string_view::npos ? item : base::trim_white_space(item.substr(0, dash));
      const std::string_view right =
          dash == std::string_view::npos ? item : base::trim_white_space(item.substr(dash + 1));
      const auto first = page_number(left);
      const auto last = page_number(right);
      // Presence is tested first because the later comparisons dereference both values. Page 0, a
      // backward range such as "7-3" and a page past the end all stop here.
      if (!first || !last || *first < 1 || *first > *last || *last > count) return fail(ErrorCode::bad_range);
      // The counter is wider than the page type: a 16-bit one would wrap from 65,535 to 0 and the
      // loop would not end.
      for (std::uint32_t page = *first; page <= *last; ++page) pages.push_back(static_cast<std::uint16_t>(page - 1));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // std::unique drops only neighbouring repeats, so the sort must come first. The order in which
  // the user typed the pages is lost.
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // Reached with nothing collected when the text was blank or held only commas.
  if (pages.empty()) return fail(ErrorCode::bad_range);
  return pages;
}

// Keeps spaces, letters and digits, so a slash or dot cannot get into a part's file name: "Lot
// 1/2." becomes "Lot 12". The limit counts kept characters, not bytes, and dropped ones do not use
// it up.
std::string split_label(std::string_view label) {
  std::string kept;
  std::size_t chars = 0;
  std::size_t pos = 0;
  while (pos < label.size() && chars < kMaxLabelChars) {
    // next_utf8 moves pos forward; nothing else in the loop does.
    const char32_t c = base::next_utf8(label, pos);
    if (c == U' ' || base::is_alphabetic(c) || base::is_numeric(c)) {
      base::append_utf8(kept, c);
      ++chars;
    }
  }
  return kept;
}

CommandReply extract_pages_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::string range = args.text("range");
  const auto name = args.optional_text("name");
  // All arguments are read first and judged once, so no value reaches the body unless every read
  // succeeded.
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, extract_pages_body(app, doc, range, proposed_document_stem(name, "extrait")),
                         created_writer(app.state));
}

CommandReply split_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::uint16_t every = args.u16("every");
  const std::string label = args.text("label");
  if (!args.ok()) return args.rejection();
  // Must stay ahead of the body, which divides by this number.
  if (every == 0) return CommandReply::rejected(EngineError::of(ErrorCode::bad_range));
  std::string part_label = split_label(label);
  // A label made only of dropped characters, such as "***", comes back empty and would leave a gap
  // in the file names.
  if (part_label.empty()) part_label = "partie";
  // A cancelled folder dialog wrote no part: 0, as before files were named.
  return journaled_reply(app.state, split_pdf_body(app, doc, every, part_label),
                         [&](std::string& out, const MaybeCreated& parts) {
                           if (parts) {
                             write_created(out, app.state, *parts);
                           } else {
                             out = "0";
                           }
                         });
}

CommandReply merge_pdfs_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const auto name = args.optional_text("name");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, merge_pdfs_body(app, doc, proposed_stem(name, "fusion")),
                         created_writer(app.state));
}

CommandReply impose_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::optional<ImposeMode> mode = decode_choice<ImposeMode>(args.text("mode"));
  const bool big = args.boolean("big");
  const auto name = args.optional_text("name");
  if (!args.ok()) return args.rejection();
  if (!mode) return CommandReply::rejected(EngineError::of(ErrorCode::bad_range));
  // The mode is dereferenced here, so the refusal above has to come first.
  const std::string stem = proposed_stem(name, *mode == ImposeMode::booklet ? "livret" : "pages-par-feuille");
  return journaled_reply(app.state, impose_pdf_body(app, doc, *mode, big, stem), created_writer(app.state));
}

CommandReply compress_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::uint8_t level = args.byte("level");
  const auto name = args.optional_text("name");
  if (!args.ok()) return args.rejection();
  // [before, after, the created file]; null when the dialog was cancelled.
  return journaled_reply(app.state, compress_pdf_body(app, doc, level, proposed_stem(name, "compresse")),
                         [&](std::string& out, const std::optional<Compressed>& done) {
                           if (!done) {
                             out = "null";
                             return;
                           }
                           // Assigns the opening and both sizes, as in "[2000,1500,"; the file and
                           // the bracket are then added behind them.
                           out = "[" + std::to_string(done->before) + "," + std::to_string(done->after) + ",";
                           write_created(out, app.state, done->file);
                           out += "]";
                         });
}

}  // namespace kavro::app
