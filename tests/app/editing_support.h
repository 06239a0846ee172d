// Helpers of the editing commands' tests: the state of one document (working
// copy, undo list, private directory), the commands' argument objects, and
// the outside tools that check written files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/state/documents.h"
#include "reading_support.h"

namespace kavro::test {

inline std::optional<std::filesystem::path> working_copy_of(app::AppState& state, std::uint64_t doc) {
  auto handle = app::find_document(state, doc);
  if (!handle) return std::nullopt;
  return (**(*handle)->lock()).working_copy;
}

inline std::filesystem::path private_dir_of(app::AppState& state, std::uint64_t doc) {
  auto handle = app::find_document(state, doc);
  if (!handle) return {};
  return (**(*handle)->lock()).private_dir;
}

inline std::vector<app::UndoSnapshot> undo_list_of(app::AppState& state, std::uint64_t doc) {
  auto undo = state.undo.lock();
  const auto it = (*undo)->find(doc);
  return it == (*undo)->end() ? std::vector<app::UndoSnapshot>{} : it->second;
}

inline bool is_open(app::AppState& state, std::uint64_t doc) { return app::find_document(state, doc).has_value(); }

inline std::string no_edits(std::uint64_t doc) {
  return R"({"docId":)" + std::to_string(doc) + R"(,"add":[],"remove":[],"fields":[],"texts":[]})";
}

inline std::string save_args(std::uint64_t doc, bool copy) {
  return R"({"docId":)" + std::to_string(doc) + R"(,"add":[],"remove":[],"fields":[],"texts":[],"copy":)" +
         (copy ? "true" : "false") + "}";
}

inline std::string title_args(std::uint64_t doc, const std::string& title) {
  return R"({"docId":)" + std::to_string(doc) + R"(,"title":")" + title +
         R"(","author":"","subject":"","keywords":""})";
}

// Standard output and exit status of a shell command.
struct ToolRun {
  std::string out;
  int status = -1;
};
inline ToolRun run_tool(const std::string& command) {
  ToolRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  run.status = ::pclose(pipe);
  return run;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline bool qpdf_check(const std::filesystem::path& file) {
  const auto run = run_tool("qpdf --check " + quoted(file));
  return run.status == 0 && run.out.find("No syntax or stream encoding errors") != std::string::npos;
}

// The document's title as pdfinfo reads it; empty when none.
inline std::string title_of(const std::filesystem::path& file) {
  const auto run = run_tool("pdfinfo " + quoted(file));
  std::smatch match;
  if (!std::regex_search(run.out, match, std::regex("Title:\\s*(.*)\n"))) return {};
  return match[1].str();
}

// The files named like `pattern` in a folder.
inline std::vector<std::string> names_matching(const std::filesystem::path& folder, const std::string& pattern) {
  std::vector<std::string> names;
  for (const auto& name : names_in(folder)) {
    if (std::regex_match(name, std::regex(pattern))) names.push_back(name);
  }
  return names;
}

}  // namespace kavro::test
