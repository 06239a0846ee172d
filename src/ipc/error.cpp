#include "ipc/error.h"

#include <array>

namespace kavro::ipc {
namespace {

struct ErrorRow {
  std::string_view code;
  std::string_view message;
};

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

}  // namespace

std::string_view wire_code(ErrorCode code) { return kErrors[static_cast<std::size_t>(code)].code; }

std::optional<ErrorCode> error_code_from_wire(std::string_view code) {
  for (std::size_t i = 0; i < kErrors.size(); ++i) {
    if (kErrors[i].code == code) return static_cast<ErrorCode>(i);
  }
  return std::nullopt;
}

std::string error_wire_text(const EngineError& error) {
  if (error.code == ErrorCode::internal) return "internal:" + error.detail;
  return std::string(wire_code(error.code));
}

std::string engine_error_message(const EngineError& error) {
  if (error.code == ErrorCode::too_large) return "Limite dépassée : " + error.detail + ".";
  return std::string(kErrors[static_cast<std::size_t>(error.code)].message);
}

}  // namespace kavro::ipc
