/*
 * Checks the forms an engine error takes outside the enum: the code sent on the wire, an optional
 * reason after a colon, and the French message shown to the user. The first test ties each code to
 * its name in both directions. The others compare complete errors with their texts, then read
 * texts with a reason back into errors.
 */
#include "ipc/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kavro::ipc {
namespace {

TEST(EngineError, WireCodesInDeclarationOrder) {
  // The position of a name is the numeric value of its ErrorCode. A code added in the middle of
  // the enum needs its name at the same place here, and the array must hold kErrorCodeCount names
  // for the loop below.
  const char* codes[] = {"password_required", "bad_password", "corrupted",      "io",           "no_such_doc",
                         "too_large",         "cancelled",    "unsupported",    "bad_range",    "bad_url",
                         "bad_image",         "edit_failed",  "same_file",      "already_open", "file_changed",
                         "file_exists",       "read_only",    "worker_crashed", "not_scanned",  "worker_timeout",
                         "internal"};
  for (int i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    EXPECT_EQ(wire_code(code), codes[i]);
    EXPECT_EQ(error_code_from_wire(codes[i]), code);
  }
  // Names are matched with their case, and an unknown one gives nullopt, not a fallback code.
  EXPECT_EQ(error_code_from_wire("Internal"), std::nullopt);
}

TEST(EngineError, WireTextAndMessages) {
  struct Case {
    EngineError error;
    std::string wire;
    std::string message;
  };
  // Details travel differently by code: internal puts its detail on the wire but keeps it out of
  // the message, while too_large shows it in the message and sends the bare code. The colon after
  // internal stays even when the detail is empty.
  const Case cases[] = {
      {EngineError::internal("x"), "internal:x", "Erreur interne."},
      {EngineError::internal(""), "internal:", "Erreur interne."},
      {EngineError::too_large("taille du fichier"), "too_large", "Limite dépassée : taille du fichier."},
      {EngineError::of(ErrorCode::bad_password), "bad_password", "Mot de passe incorrect."},
      {EngineError::of(ErrorCode::worker_timeout), "worker_timeout",
       "Ce document met trop de temps à s'afficher : il a été fermé par sécurité."},
      // A full disk travels with its reason; other system errors are plain io.
      {EngineError::io_failure(ENOSPC), "io:no_space", "Espace disque insuffisant : le fichier n'a pas pu être écrit."},
      {EngineError::io_failure(ENOENT), "io", "Fichier introuvable ou inaccessible."},
      {EngineError::out_of_memory(), "too_large", "Limite dépassée : mémoire."},
      // What an office package says about the part it could not give.
      {EngineError::with_reason(ErrorCode::too_large, ErrorReason::package_budget), "too_large:budget",
       "Ce document est trop volumineux une fois décompressé : il n'a pas été converti."},
      {EngineError::with_reason(ErrorCode::corrupted, ErrorReason::package_crc), "corrupted:crc",
       "Ce document est endommagé : une de ses parties ne correspond pas à sa somme de contrôle."},
      {EngineError::with_reason(ErrorCode::unsupported, ErrorReason::encrypted_package), "unsupported:encrypted",
       "Ce document est protégé par un mot de passe : enregistrez-en une copie sans mot de passe, puis convertissez "
       "cette copie."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_wire_text(c.error), c.wire);
    EXPECT_EQ(engine_error_message(c.error), c.message);
  }
}

TEST(EngineError, ReasonsReadBackFromTheWire) {
  EXPECT_EQ(refined_error_from_wire("io:no_space"), EngineError::io_failure(ENOSPC));
  // A used-up quota (EDQUOT) and a full disk (ENOSPC) share one reason, so the error read back
  // equals the ENOSPC one.
  EXPECT_EQ(refined_error_from_wire(error_wire_text(EngineError::io_failure(EDQUOT))), EngineError::io_failure(ENOSPC));
  // The whole text must match: a bare code, an empty or shortened reason, a trailing space, a
  // prefix, or a reason under the wrong code gives nullopt.
  for (const char* text : {"io", "io:", "io:no_spac", "io:no_space ", "xio:no_space", "corrupted:no_space"}) {
    EXPECT_EQ(refined_error_from_wire(text), std::nullopt) << text;
  }
  // Reason codes need not equal the enumerator names: task_engine is written "task", and none is
  // empty.
  EXPECT_EQ(reason_code(ErrorReason::no_space), "no_space");
  EXPECT_EQ(reason_code(ErrorReason::task_engine), "task");
  EXPECT_EQ(reason_code(ErrorReason::none), "");
  for (const char* text : {"too_large:budget", "corrupted:crc", "unsupported:encrypted", "too_large:draw_time",
                           "too_large:pixels", "too_large:all_pixels", "unsupported:covers", "io:not_file",
                           "unsupported:protected", "read_only:owner", "unsupported:image"}) {
    const auto read = refined_error_from_wire(text);
    ASSERT_TRUE(read) << text;
    // Writing the error again must give the same text, so neither the code nor the reason is lost
    // on the way.
    EXPECT_EQ(error_wire_text(*read), text);
  }
}

}  // namespace
}  // namespace kavro::ipc
