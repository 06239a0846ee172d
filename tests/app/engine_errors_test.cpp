#include "app/client/engine_errors.h"

#include <gtest/gtest.h>

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

TEST(ParseErrorCode, TextsFromTheEngine) {
  struct Case {
    std::string text;
    EngineError expected;
  };
  const Case cases[] = {
      {"password_required", EngineError::of(ErrorCode::password_required)},
      {"io", EngineError::of(ErrorCode::io)},
      {"not_scanned", EngineError::of(ErrorCode::not_scanned)},
      {"read_only", EngineError::of(ErrorCode::read_only)},
      {"too_large", EngineError::too_large("valeur trop grande")},
      {"internal:", EngineError::internal("")},
      {"internal:boom: x", EngineError::internal("boom: x")},
      // Not recognised: the exact bytes only.
      {"internal", EngineError::internal("code du worker : internal")},
      {"IO", EngineError::internal("code du worker : IO")},
      {"", EngineError::internal("code du worker : ")},
      // Codes the application alone raises never come from an engine.
      {"worker_crashed", EngineError::internal("code du worker : worker_crashed")},
      {"cancelled", EngineError::internal("code du worker : cancelled")},
      {"already_open", EngineError::internal("code du worker : already_open")},
      {"file_changed", EngineError::internal("code du worker : file_changed")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error_code(c.text), c.expected) << c.text;
}

TEST(ParseErrorCode, LongTextsAreCutByCharacters) {
  EXPECT_EQ(parse_error_code("internal:" + std::string(600, 'a')).detail, std::string(500, 'a'));
  EXPECT_EQ(parse_error_code(std::string(300, 'b')).detail, "code du worker : " + std::string(100, 'b'));
  std::string accented;
  for (int i = 0; i < 600; ++i) accented += "é";
  std::string kept;
  for (int i = 0; i < 500; ++i) kept += "é";
  EXPECT_EQ(parse_error_code("internal:" + accented).detail, kept);
}

TEST(TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("éàü", 2), "éà");
  EXPECT_EQ(truncate_chars("éàü", 3), "éàü");
  EXPECT_EQ(truncate_chars("éàü", 10), "éàü");
  EXPECT_EQ(truncate_chars("a€𝄞b", 3), "a€𝄞");
  EXPECT_EQ(truncate_chars("abc", 0), "");
  EXPECT_EQ(truncate_chars("", 5), "");
}

TEST(ErrorMessage, FrenchTexts) {
  EXPECT_EQ(error_message(EngineError::too_large("pages")), "Limite dépassée : pages.");
  EXPECT_EQ(error_message(parse_error_code("too_large")), "Limite dépassée : valeur trop grande.");
  EXPECT_EQ(error_message(EngineError::internal("secret")), "Erreur interne.");
  EXPECT_EQ(error_message(EngineError::already_open(7)), "Ce document est déjà ouvert.");
  EXPECT_EQ(error_message(EngineError::of(ErrorCode::bad_url)),
            "Lien invalide. Utilisez https://… ou un numéro de page.");
  EXPECT_EQ(error_code_text(EngineError::of(ErrorCode::worker_timeout)), "worker_timeout");
}

}  // namespace
}  // namespace kavro::app
