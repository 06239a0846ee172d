/*
 * Checks how error text received from an engine becomes an EngineError, and how such an error
 * becomes the French message for the user. Parsing accepts a fixed set of texts and turns the rest
 * into internal errors that quote the received text, shortened by characters. The message then
 * depends on the code and, for some codes, on the recorded cause or on whether the failure was
 * attributed to a task.
 */
#include "app/client/engine_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/client/supervision.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

// Matching is on the whole text and is case-sensitive. After `internal:` the rest is kept as the
// detail, further colons included, so `internal:boom: x` gives `boom: x`. A reason after a code
// counts only in a known pair: `io:no_space` is accepted, `corrupted:no_space` is not.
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
      // A code with what happened: only the reasons an engine may give.
      {"io:no_space", EngineError::io_failure(ENOSPC)},
      {"io:elsewhere", EngineError::internal("code du worker : io:elsewhere")},
      {"io:", EngineError::internal("code du worker : io:")},
      {"worker_crashed:task", EngineError::internal("code du worker : worker_crashed:task")},
      {"corrupted:no_space", EngineError::internal("code du worker : corrupted:no_space")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error_code(c.text), c.expected) << c.text;
}

// Two limits apply: 500 characters after `internal:`, and 100 for an unrecognised text, not
// counting the French prefix put before it.
TEST(ParseErrorCode, LongTextsAreCutByCharacters) {
  EXPECT_EQ(parse_error_code("internal:" + std::string(600, 'a')).detail, std::string(500, 'a'));
  EXPECT_EQ(parse_error_code(std::string(300, 'b')).detail, "code du worker : " + std::string(100, 'b'));
  std::string accented;
  // Each é takes two bytes in UTF-8, so these 600 characters are 1200 bytes; a cut at 500 bytes
  // would keep just 250 of them.
  for (int i = 0; i < 600; ++i) accented += "é";
  std::string kept;
  for (int i = 0; i < 500; ++i) kept += "é";
  EXPECT_EQ(parse_error_code("internal:" + accented).detail, kept);
}

TEST(TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("éàü", 2), "éà");
  EXPECT_EQ(truncate_chars("éàü", 3), "éàü");
  EXPECT_EQ(truncate_chars("éàü", 10), "éàü");
  // The characters take 1, 3, 4 and 1 bytes, so keeping three of them keeps 8 bytes and splits
  // none.
  EXPECT_EQ(truncate_chars("a€𝄞b", 3), "a€𝄞");
  EXPECT_EQ(truncate_chars("abc", 0), "");
  EXPECT_EQ(truncate_chars("", 5), "");
}

TEST(ErrorMessage, FrenchTexts) {
  EXPECT_EQ(error_message(EngineError::too_large("pages")), "Limite dépassée : pages.");
  // The engine's bare code names no subject, so parsing supplies the one shown here.
  EXPECT_EQ(error_message(parse_error_code("too_large")), "Limite dépassée : valeur trop grande.");
  // The detail of an internal error stays out of the message, unlike that of too_large.
  EXPECT_EQ(error_message(EngineError::internal("secret")), "Erreur interne.");
  EXPECT_EQ(error_message(EngineError::already_open(7)), "Ce document est déjà ouvert.");
  EXPECT_EQ(error_message(EngineError::of(ErrorCode::bad_url)),
            "Lien invalide. Utilisez https://… ou un numéro de page.");
  EXPECT_EQ(error_code_text(EngineError::of(ErrorCode::worker_timeout)), "worker_timeout");
}

TEST(ErrorMessage, SaysWhatHappened) {
  EngineError crashed = EngineError::of(ErrorCode::worker_crashed);
  EngineError stalled = EngineError::of(ErrorCode::worker_timeout);
  // Changes the error in place. Crashes and timeouts get a message about the task, while an io
  // error keeps its usual one.
  attribute_to_task(crashed);
  attribute_to_task(stalled);
  EngineError unrelated = EngineError::of(ErrorCode::io);
  attribute_to_task(unrelated);
  // A full disk and an exceeded quota share one message, and another cause such as EACCES falls
  // back to the general io text. The last entry is a crash without attribution, whose message
  // blames the document instead of the task.
  const std::pair<EngineError, std::string> cases[] = {
      {EngineError::io_failure(ENOSPC), "Espace disque insuffisant : le fichier n'a pas pu être écrit."},
      {EngineError::io_failure(EDQUOT), "Espace disque insuffisant : le fichier n'a pas pu être écrit."},
      {EngineError::io_failure(EACCES), "Fichier introuvable ou inaccessible."},
      {unrelated, "Fichier introuvable ou inaccessible."},
      {crashed,
       "Le moteur PDF s'est arrêté pendant ce travail : rien n'a été écrit. Vos documents ne sont pas affectés."},
      {stalled, "Ce travail a pris trop de temps : le moteur PDF a été arrêté et rien n'a été écrit."},
      {EngineError::of(ErrorCode::worker_crashed),
       "Le moteur PDF s'est arrêté sur ce document. Le fichier est probablement endommagé. Vos autres documents ne "
       "sont pas affectés."},
  };
  for (const auto& [error, message] : cases) {
    EXPECT_EQ(error_message(error), message);
    // Attribution and cause alter the message alone: the code text stays the plain wire code.
    EXPECT_EQ(error_code_text(error), ipc::wire_code(error.code));
  }
}

}  // namespace
}  // namespace kavro::app
