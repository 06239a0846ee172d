/*
 * Turns an EngineError into its wire text and its French message, and reads wire texts back. Two
 * tables hold the strings: kErrors is indexed by the number of the code, while kReasons is
 * searched by code and reason together and takes precedence over the plain code. The way back is
 * split: error_code_from_wire reads a bare code and refined_error_from_wire a code with its
 * reason. Apart from the message of internal, the data an error carries is not put in the wire
 * text.
 */
#include "ipc/error.h"

#include <array>
#include <cerrno>

namespace kavro::ipc {
namespace {

// A row does not name its ErrorCode; its position in the table is the code's value.
struct ErrorRow {
  std::string_view code;
  std::string_view message;
};

// Rows must follow the declaration order of ErrorCode, or a code gets another's wire text and
// message. The array size does not catch a missing row: the last entries would just be empty
// strings. The "{}" in the too_large row is not filled in from here, as engine_error_message
// builds that sentence itself.
constexpr std::array<ErrorRow, kErrorCodeCount> kErrors{{
    {"password_required", "Ce PDF est protégé par un mot de passe."},
    {"bad_password", "Mot de passe incorrect."},
    {"corrupted", "Fichier PDF corrompu ou illisible."},
    {"io", "Fichier introuvable ou inaccessible."},
    {"no_such_doc", "Document non ouvert."},
    {"too_large", "Limite dépassée : {}."},
    {"cancelled", "Rendu annulé."},
    {"unsupported",
     "Ce document ne peut pas être modifié directement (chiffré, pages pivotées ou structure non prise "
     "en charge)."},
    {"bad_range", "Plage de pages invalide."},
    {"bad_url", "Lien invalide. Utilisez https://… ou un numéro de page."},
    {"bad_image", "Cette image est inutilisable. Utilisez un fichier PNG ou JPEG."},
    {"edit_failed", "Le texte n'a pas pu être modifié sans risque. Rien n'a été changé."},
    {"same_file", "Choisissez un autre nom que le fichier d'origine."},
    {"already_open", "Ce document est déjà ouvert."},
    {"file_changed", "Ce fichier a été modifié par un autre programme depuis son ouverture. Fermez-le et rouvrez-le."},
    {"file_exists", "Un fichier porte déjà ce nom. Choisissez un autre nom."},
    {"read_only", "Ce fichier est en lecture seule : il n'a pas été modifié. Enregistrez une copie."},
    {"worker_crashed",
     "Le moteur PDF s'est arrêté sur ce document. Le fichier est probablement endommagé. Vos autres "
     "documents ne sont pas affectés."},
    {"not_scanned",
     "Ces pages ne sont pas des numérisations : l'amélioration les transformerait en image. Rien n'a "
     "été changé."},
    {"worker_timeout", "Ce document met trop de temps à s'afficher : il a été fermé par sécurité."},
    {"internal", "Erreur interne."},
}};

// Messages that say what happened where the code's own would not.
struct ReasonRow {
  // Code and reason form the key together: task_engine has one row for worker_crashed and one for
  // worker_timeout, with different messages.
  ErrorCode code;
  ErrorReason reason;
  std::string_view wire;  // after "{code}:"
  std::string_view message;
};

// The limit a message names is the engine's (pdf/limits.h); the window's texts name it too.
constexpr std::array<ReasonRow, 15> kReasons{{
    {ErrorCode::io, ErrorReason::no_space, "no_space", "Espace disque insuffisant : le fichier n'a pas pu être écrit."},
    {ErrorCode::worker_crashed, ErrorReason::task_engine, "task",
     "Le moteur PDF s'est arrêté pendant ce travail : rien n'a été écrit. Vos documents ne sont pas affectés."},
    {ErrorCode::worker_timeout, ErrorReason::task_engine, "task",
     "Ce travail a pris trop de temps : le moteur PDF a été arrêté et rien n'a été écrit."},
    {ErrorCode::too_large, ErrorReason::package_budget, "budget",
     "Ce document est trop volumineux une fois décompressé : il n'a pas été converti."},
    {ErrorCode::corrupted, ErrorReason::package_crc, "crc",
     "Ce document est endommagé : une de ses parties ne correspond pas à sa somme de contrôle."},
    {ErrorCode::unsupported, ErrorReason::encrypted_package, "encrypted",
     "Ce document est protégé par un mot de passe : enregistrez-en une copie sans mot de passe, puis convertissez "
     "cette copie."},
    {ErrorCode::too_large, ErrorReason::draw_time, "draw_time",
     "Une page de ce document est trop longue à dessiner : son dessin a été arrêté après 15 secondes."},
    {ErrorCode::too_large, ErrorReason::image_pixels, "pixels",
     "Cette image a plus de 40 000 000 pixels : elle n'a pas été convertie."},
    {ErrorCode::too_large, ErrorReason::all_pixels, "all_pixels",
     "Ces images ont ensemble plus de 300 000 000 pixels : elles n'ont pas été converties."},
    {ErrorCode::unsupported, ErrorReason::bill_over_content, "covers",
     "Le bas de cette page n'est pas libre : la section paiement en couvrirait le contenu. Ajoutez-la sur une "
     "nouvelle page."},
    {ErrorCode::io, ErrorReason::not_regular, "not_file",
     "Ce n'est pas un fichier ordinaire (un dossier, un tube ou un périphérique) : il n'a pas été ouvert."},
    {ErrorCode::unsupported, ErrorReason::all_hidden, "hidden",
     "Toutes les diapositives de cette présentation sont masquées : il n'y a rien à imprimer."},
    {ErrorCode::unsupported, ErrorReason::encrypted_pdf, "protected",
     "Ce document est protégé par un mot de passe : retirez d'abord sa protection (onglet Document, « Retirer la "
     "protection »). Vos modifications en cours sont conservées et pourront alors être enregistrées."},
    {ErrorCode::read_only, ErrorReason::other_owner, "owner",
     "Ce fichier appartient à un autre utilisateur et vous ne pouvez pas le lire : il ne peut être réécrit sans risque "
     "qu'en vous en rendant propriétaire. Il n'a pas été modifié. Enregistrez une copie."},
    {ErrorCode::unsupported, ErrorReason::unread_image, "image",
     "Une image de ce document est enregistrée sous une forme que le nettoyage ne sait pas lire : ses données photo "
     "(EXIF, position GPS) ne pourraient pas en être retirées. Rien n'a été nettoyé. Décochez « Données photo » pour "
     "nettoyer le reste."},
}};

// Returns null when the reason is none or the pair has no row, such as io with draw_time; callers
// then fall back to the plain code. The pointer leads into a constant table and stays valid.
const ReasonRow* reason_row(const EngineError& error) {
  for (const ReasonRow& row : kReasons) {
    if (row.code == error.code && row.reason == error.reason) return &row;
  }
  return nullptr;
}

}  // namespace

// Both a full disk and an exhausted quota become no_space. Other errno values give plain io, and
// the number itself is not kept.
EngineError EngineError::io_failure(int system_error) {
  EngineError error = of(ErrorCode::io);
  if (system_error == ENOSPC || system_error == EDQUOT) error.reason = ErrorReason::no_space;
  return error;
}

// The index is not checked, so the code must be a declared enumerator.
std::string_view wire_code(ErrorCode code) { return kErrors[static_cast<std::size_t>(code)].code; }

// Takes the first row with this reason, whatever its code. That works while rows sharing a reason
// share the wire word, as the two "task" rows do.
std::string_view reason_code(ErrorReason reason) {
  for (const ReasonRow& row : kReasons) {
    if (row.reason == reason) return row.wire;
  }
  return {};
}

// Compares the whole text, so "io" is found but "io:no_space" and "internal:" with a message are
// not.
std::optional<ErrorCode> error_code_from_wire(std::string_view code) {
  for (std::size_t i = 0; i < kErrors.size(); ++i) {
    if (kErrors[i].code == code) return static_cast<ErrorCode>(i);
  }
  return std::nullopt;
}

std::string error_wire_text(const EngineError& error) {
  // Comes first because internal is followed by its free message rather than by a reason. The
  // colon is written even when the message is empty.
  if (error.code == ErrorCode::internal) return "internal:" + error.detail;
  std::string text(wire_code(error.code));
  // worker_timeout with task_engine gives "worker_timeout:task"; without a matching row the bare
  // code is sent.
  if (const ReasonRow* row = reason_row(error)) text.append(":").append(row->wire);
  return text;
}

std::optional<EngineError> refined_error_from_wire(std::string_view text) {
  for (const ReasonRow& row : kReasons) {
    const std::string_view code = wire_code(row.code);
    // The length test must stay first: it ensures that text[code.size()] exists and that code and
    // reason cannot overlap. For "io:no_space" it is 2 + 1 + 8 = 11.
    if (text.size() == code.size() + 1 + row.wire.size() && text.starts_with(code) && text[code.size()] == ':' &&
        text.ends_with(row.wire)) {
      // Only code and reason are restored; detail, doc_id and doc_closed keep their defaults.
      EngineError error = EngineError::of(row.code);
      error.reason = row.reason;
      return error;
    }
  }
  return std::nullopt;
}

std::string engine_error_message(const EngineError& error) {
  // Must precede the too_large case: an error made by with_reason has an empty detail, which would
  // leave the sentence below without its label.
  if (const ReasonRow* row = reason_row(error)) return std::string(row->message);
  // With the label "mémoire" this reads "Limite dépassée : mémoire."
  if (error.code == ErrorCode::too_large) return "Limite dépassée : " + error.detail + ".";
  // For internal the user gets the general sentence; its detail is left out.
  return std::string(kErrors[static_cast<std::size_t>(error.code)].message);
}

}  // namespace kavro::ipc
