/*
 * Turns the page's texts, the kind of dialog and the candidate folders into a plain DialogRequest,
 * with no toolkit call. read_dialog_texts parses the texts first; build_dialog_request then picks
 * the title, button, folder and patterns for the kind. folder_of_choice works after the dialog,
 * giving a folder that a caller can offer as a later candidate.
 */
#include "app/shell/dialogs.h"

#include <system_error>

#include "app/shell/limits.h"
#include "ipc/json_reader.h"

namespace kavro::app::shell {
namespace {

namespace fs = std::filesystem;

std::string* member_of(DialogTexts& texts, std::string_view key) {
  if (key == "open") return &texts.open_title;
  if (key == "save") return &texts.save_title;
  if (key == "folder") return &texts.folder_title;
  if (key == "openButton") return &texts.open_button;
  if (key == "saveButton") return &texts.save_button;
  if (key == "folderButton") return &texts.folder_button;
  if (key == "cancel") return &texts.cancel_button;
  return nullptr;
}

// The toolkit reads "_" as the mark of the access key: the text's own ones
// are doubled and its first letter becomes the key.
std::string with_mnemonic(std::string_view text) {
  // For example, "Save_as" becomes "_Save__as".
  std::string out = "_";
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      pattern += c;
      continue;
    }
    // ASCII letters differ in case by bit 0x20 alone: "P" is 0x50 and "p" 0x70. Other characters
    // skip this, so "mp3" gives "*.[mM][pP]3".
    const char lower = static_cast<char>(c | 0x20);
    const char upper = static_cast<char>(lower & ~0x20);
    pattern += std::string("[") + lower + upper + "]";
  }
  return pattern;
}

bool is_directory(const std::optional<fs::path>& path) {
  std::error_code error;
  // A relative path is refused, as it would depend on the working directory. With the error code,
  // a folder that cannot be examined counts as missing instead of throwing.
  return path && path->is_absolute() && fs::is_directory(*path, error);
}

std::optional<fs::path> first_directory(std::initializer_list<const std::optional<fs::path>*> candidates) {
  for (const auto* candidate : candidates) {
    if (is_directory(*candidate)) return **candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DialogTexts> read_dialog_texts(std::string_view json) {
  ipc::JsonReader reader(json);
  DialogTexts texts;
  if (!reader.begin_object()) return std::nullopt;
  std::string key;
  while (reader.next_member(key)) {
    std::string* member = member_of(texts, key);
    if (member == nullptr) {
      // An unknown member is passed over, so the page may send more than is read here.
      if (!reader.skip_value()) return std::nullopt;
      continue;
    }
    std::string text;
    // One bad text rejects the whole object, including members already read, so the caller never
    // gets a half-applied set.
    if (!reader.read_string(text) || text.empty() || text.size() > kMaxDialogTextBytes) return std::nullopt;
    *member = std::move(text);
  }
  // The loop also ends when the reader fails, so a normal end has to be told apart here.
  if (reader.failed() || !reader.finish()) return std::nullopt;
  return texts;
}

DialogRequest build_dialog_request(DialogKind kind, const DialogTexts& texts, std::string_view name,
                                   const FileFilter* filter, const DialogPlaces& places) {
  DialogRequest request;
  request.kind = kind;
  request.cancel = with_mnemonic(texts.cancel_button);
  switch (kind) {
    case DialogKind::open:
      request.title = texts.open_title;
      request.accept = with_mnemonic(texts.open_button);
      break;
    case DialogKind::save:
      request.title = texts.save_title;
      request.accept = with_mnemonic(texts.save_button);
      request.name = std::string(name);
      request.folder = first_directory({&places.wanted, &places.last, &places.home});
      break;
    case DialogKind::folder:
      request.title = texts.folder_title;
      request.accept = with_mnemonic(texts.folder_button);
      request.folder = first_directory({&places.wanted, &places.last, &places.home});
      break;
  }
  // Without extensions the label is left out too, so a request never names a filter that has no
  // patterns.
  if (filter != nullptr && !filter->extensions.empty()) {
    request.filter_label = filter->label;
    for (const auto& extension : filter->extensions) request.patterns.push_back(any_case_pattern(extension));
  }
  return request;
}

fs::path folder_of_choice(DialogKind kind, const fs::path& chosen) {
  return kind == DialogKind::folder ? chosen : chosen.parent_path();
}

}  // namespace kavro::app::shell
