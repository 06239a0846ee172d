// The native file dialogs as the window builds them, kept free of GTK so
// they can be checked headless: the titles and buttons in the interface's
// language (the page sends them with its commands), the folder each dialog
// opens on, and the file-type patterns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/desktop.h"

namespace kavro::app::shell {

// The request header that carries the page's dialog texts: a JSON object of
// ASCII text (other characters as \u escapes) with the members below.
inline constexpr std::string_view kDialogTextsHeader = "X-Kavro-Dialogs";

// French until the page has sent its own.
struct DialogTexts {
  std::string open_title = "Ouvrir";                // "open"
  std::string save_title = "Enregistrer";           // "save"
  std::string folder_title = "Choisir un dossier";  // "folder"
  std::string open_button = "Ouvrir";               // "openButton"
  std::string save_button = "Enregistrer";          // "saveButton"
  std::string folder_button = "Choisir";            // "folderButton"
  std::string cancel_button = "Annuler";            // "cancel"
  friend bool operator==(const DialogTexts&, const DialogTexts&) = default;
};

// The texts of the header's value; nullopt for anything but an object of
// short, non-empty strings. Members it does not name keep their French text.
std::optional<DialogTexts> read_dialog_texts(std::string_view json);

enum class DialogKind : std::uint8_t { open, save, folder };

// Folders a dialog may open on, the first existing one winning.
struct DialogPlaces {
  std::optional<std::filesystem::path> wanted;  // the caller's (save: the document's folder)
  std::optional<std::filesystem::path> last;    // the last folder chosen in, or chosen
  std::optional<std::filesystem::path> home;
};

struct DialogRequest {
  DialogKind kind = DialogKind::open;
  std::string title;
  std::string accept;  // with its mnemonic
  std::string cancel;  // with its mnemonic
  // Where it opens; absent for the open dialog, which keeps the toolkit's
  // choice (recent files).
  std::optional<std::filesystem::path> folder;
  std::string name;  // save: the proposed file name
  std::string filter_label;
  std::vector<std::string> patterns;  // "*.[pP][dD][fF]": any letter case

  friend bool operator==(const DialogRequest&, const DialogRequest&) = default;
};

DialogRequest build_dialog_request(DialogKind kind, const DialogTexts& texts, std::string_view name,
                                   const FileFilter* filter, const DialogPlaces& places);

// The folder to remember from a choice: a chosen folder itself, else the
// folder of the chosen file.
std::filesystem::path folder_of_choice(DialogKind kind, const std::filesystem::path& chosen);

}  // namespace kavro::app::shell
