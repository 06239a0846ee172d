/*
 * Parses a text into a queue of dialog answers and takes one off the front for each dialog call,
 * whatever its kind, so lines must stand in the order the dialogs open. Calls that want a single
 * choice drop the line's other paths.
 */
#include "app/shell/scripted_dialogs.h"

namespace kavro::app::shell {

std::deque<std::vector<std::filesystem::path>> read_dialog_answers(std::string_view text) {
  std::deque<std::vector<std::filesystem::path>> answers;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A final newline adds no answer: "a\tb\n\nc\n" gives {a, b}, {} and {c}.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::filesystem::path> paths;
    while (!line.empty()) {
      const size_t tab = line.find('\t');
      if (const std::string_view path = line.substr(0, tab); !path.empty()) paths.emplace_back(path);
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    answers.push_back(std::move(paths));
  }
  return answers;
}

std::optional<std::vector<DialogChoice>> ScriptedDialogs::next_answer() {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return std::nullopt;
  std::vector<std::filesystem::path> paths = std::move(answers_.front());
  answers_.pop_front();
  // A cancelling line is used up too, so the next dialog reads the line after it.
  if (paths.empty()) return std::nullopt;
  std::vector<DialogChoice> choices;
  choices.reserve(paths.size());
  for (auto& path : paths) choices.push_back(DialogChoice{std::move(path)});
  return choices;
}

std::optional<DialogChoice> ScriptedDialogs::save_dialog(std::string_view default_name, const FileFilter&,
                                                         const std::optional<std::filesystem::path>&) {
  auto choice = first_answer();
  if (choice && choice->local && choice->local->filename() == "*") choice->local->replace_filename(default_name);
  return choice;
}

std::optional<DialogChoice> ScriptedDialogs::first_answer() {
  auto choices = next_answer();
  if (!choices) return std::nullopt;
  // front() needs an element; next_answer() returns nullopt rather than an empty list.
  return std::move(choices->front());
}

}  // namespace kavro::app::shell
