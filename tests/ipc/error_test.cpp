#include "ipc/error.h"

#include <gtest/gtest.h>

namespace kavro::ipc {
namespace {

TEST(EngineError, WireCodesInDeclarationOrder) {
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
  EXPECT_EQ(error_code_from_wire("Internal"), std::nullopt);
}

TEST(EngineError, WireTextAndMessages) {
  struct Case {
    EngineError error;
    std::string wire;
    std::string message;
  };
  const Case cases[] = {
      {EngineError::internal("x"), "internal:x", "Erreur interne."},
      {EngineError::internal(""), "internal:", "Erreur interne."},
      {EngineError::too_large("taille du fichier"), "too_large", "Limite dépassée : taille du fichier."},
      {EngineError::of(ErrorCode::bad_password), "bad_password", "Mot de passe incorrect."},
      {EngineError::of(ErrorCode::worker_timeout), "worker_timeout",
       "Ce document met trop de temps à s'afficher : il a été fermé par sécurité."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_wire_text(c.error), c.wire);
    EXPECT_EQ(engine_error_message(c.error), c.message);
  }
}

}  // namespace
}  // namespace kavro::ipc
