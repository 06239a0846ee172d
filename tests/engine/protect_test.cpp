// Password protection and its removal through the real engine, judged by
// qpdf and pdfinfo: AES-256 with the permissions asked for, the file key that
// was sent, openable only with a password; and a decrypted copy that opens
// without one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_harness.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

// Builds a repeatable key, so a test can compute again the bytes it sent instead of storing them.
// Byte i is (i * 37 + 11) % 256, giving 11, 48, 85, 122 and so on, and 270 wraps to 14 at i = 7.
// As 37 is odd, no value repeats within 256 bytes, so a shifted or reordered key would show. Sizes
// other than 32 produce the keys meant to be refused.
std::vector<int> test_key(std::size_t size = 32) {
  std::vector<int> key(size);
  for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<int>((i * 37 + 11) % 256);
  return key;
}

// The key travels as a JSON array of decimal numbers: {11, 48} becomes [11,48], and an empty key
// becomes []. The passwords and the path go through json_quote, so quotes or backslashes in them
// cannot break the request.
std::string protect_request(const std::string& user, const std::string& owner, const std::vector<int>& key,
                            const std::string& out) {
  std::string keys;
  for (int k : key) keys += (keys.empty() ? "" : ",") + std::to_string(k);
  return "{\"Protect\":{\"user\":" + json_quote(user) + ",\"owner\":" + json_quote(owner) + ",\"key\":[" + keys +
         "],\"out\":" + json_quote(out) + "}}";
}

std::string unprotect_request(const std::string& out) { return "{\"Unprotect\":{\"out\":" + json_quote(out) + "}}"; }

// Quotes for the shell without escaping, so the text must not hold an ASCII apostrophe. The
// typographic ’ used in one password below is a different character and passes through.
std::string sq(const std::string& text) { return "'" + text + "'"; }

// True only when the command exits with status 0; a tool that merely warns through a nonzero
// status counts as failed. Output is discarded, so use tool_output where the message matters.
bool tool_succeeds(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// Each page carries its own word, so finding "Dernier" in extracted text shows that the last
// page's content survived. The title gives the tests a string outside the page content to look
// for.
std::string three_pages() {
  return simple_pdf({{612, 792, 0, text_at(72, 700, 14, "Premier")},
                     {612, 792, 0, text_at(72, 700, 14, "Second")},
                     {595, 842, 0, text_at(72, 700, 14, "Dernier")}},
                    "<< /Title (Rapport) >>");
}

class EngineProtect : public ::testing::Test {
 protected:
  // Runs before each test with a new fixture, so a test may overwrite source_ without affecting
  // the others.
  void SetUp() override {
    dir_ = make_temp_dir();
    source_ = dir_ + "/source.pdf";
    write_file(source_, three_pages());
  }
  // rfind with position 0 can match only at the start, which makes it a prefix test: the rest of
  // the reply is free to vary. A failed ASSERT here leaves this helper only; the calling test
  // carries on.
  void open(const std::string& path, const std::string& password = "") {
    ASSERT_EQ(engine_.request(open_request(path, password)).rfind("{\"Opened\":", 0), 0u) << path;
  }
  // Nothing but the files the test put there: no temporary survives.
  std::set<std::string> private_files() { return dir_entries(engine_.private_dir()); }

  std::string dir_, source_;
  EngineProcess engine_;
};

TEST_F(EngineProtect, WritesAes256WithThePermissionsAndTheKeyGiven) {
  open(source_);
  const std::string before = read_file(source_);
  const std::string out = engine_.private_dir() + "/lock-1.tmp";
  ASSERT_EQ(engine_.request(protect_request("ouvrir", "gérer", test_key(), out)), "\"Done\"");
  EXPECT_EQ(private_files(), std::set<std::string>{"lock-1.tmp"});
  EXPECT_EQ(read_file(source_), before);
  // The engine closed its document: the application reopens it.
  EXPECT_EQ(engine_.request("\"Info\""), "{\"Err\":\"no_such_doc\"}");

  // Standard error is merged in, so when qpdf fails its message appears in the failure output
  // below.
  const std::string shown =
      tool_output("qpdf --show-encryption --show-encryption-key --password=ouvrir " + sq(out) + " 2>&1");
  // P is a signed 32-bit mask in which a cleared bit denies a right. The denied ones are 8
  // (modify), 32 (annotations), 256 (forms) and 1024 (assembly); the two lowest bits, worth 3,
  // must be zero. Together they make 1323, and -1 - 1323 = -1324. Changing a permission therefore
  // changes both this number and its "allowed" line.
  for (const char* line :
       {"R = 6", "P = -1324", "stream encryption method: AESv3", "string encryption method: AESv3",
        "file encryption method: AESv3", "Supplied password is user password", "print low resolution: allowed",
        "print high resolution: allowed", "extract for accessibility: allowed", "extract for any purpose: allowed",
        "modify document assembly: not allowed", "modify forms: not allowed", "modify annotations: not allowed",
        "modify other: not allowed"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  }
  // Two lowercase digits per byte, high half first, as qpdf prints the key: 11 gives "0b" and 159
  // gives "9f", so the expected text starts with 0b30557a.
  std::string key_hex;
  for (int k : test_key()) {
    static const char digits[] = "0123456789abcdef";
    key_hex += digits[k >> 4];
    key_hex += digits[k & 15];
  }
  EXPECT_NE(shown.find("Encryption key = " + key_hex), std::string::npos) << shown;
  // The Encrypt dictionary is never encrypted itself: its entries show in
  // the file as written.
  const std::string bytes = read_file(out);
  // EncryptMetadata is left out when true, which is what its absence means.
  EXPECT_EQ(bytes.find("/EncryptMetadata"), std::string::npos);
  // Both lengths describe the same key: the crypt filter counts 32 bytes, the Encrypt dictionary
  // 256 bits.
  for (const char* entry :
       {"/AuthEvent /DocOpen", "/CFM /AESV3", "/Length 32", "/Length 256", "/StmF /StdCF", "/StrF /StdCF", "/V 5"}) {
    EXPECT_NE(bytes.find(entry), std::string::npos) << entry;
  }

  const std::string owner_shown = tool_output("qpdf --show-encryption --password=gérer " + sq(out) + " 2>&1");
  EXPECT_NE(owner_shown.find("Supplied password is owner password"), std::string::npos) << owner_shown;

  // Only with a password.
  EXPECT_FALSE(tool_succeeds("qpdf --check " + sq(out)));
  EXPECT_FALSE(tool_succeeds("pdfinfo " + sq(out)));
  EXPECT_FALSE(tool_succeeds("pdfinfo -upw mauvais " + sq(out)));
  // The runs of spaces in the expected strings are pdfinfo's column padding and must match
  // exactly.
  const std::string info = tool_output("pdfinfo -upw ouvrir " + sq(out) + " 2>&1");
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Rapport"), std::string::npos) << info;
  EXPECT_NE(info.find("Encrypted:       yes (print:yes copy:yes change:no addNotes:no algorithm:AES-256)"),
            std::string::npos)
      << info;
  EXPECT_TRUE(tool_succeeds("qpdf --check --password=ouvrir " + sq(out)));
  // Finding the third page's word shows that content streams decrypt, not just that the password
  // is accepted.
  EXPECT_NE(tool_output("pdftotext -upw ouvrir " + sq(out) + " - 2>/dev/null").find("Dernier"), std::string::npos);
  // The engine itself opens it again with the password, and only with it.
  EXPECT_EQ(engine_.request(open_request(out)), "{\"Err\":\"password_required\"}");
  open(out, "ouvrir");
}

// The user password is given to qpdf, which reports it as the owner password. In the previous
// test, with two different passwords, the user one was reported as such.
TEST_F(EngineProtect, AnEmptyOwnerPasswordIsTheUserPassword) {
  open(source_);
  const std::string out = engine_.private_dir() + "/same.pdf";
  ASSERT_EQ(engine_.request(protect_request("même", "", test_key(), out)), "\"Done\"");
  const std::string shown = tool_output("qpdf --show-encryption --password=même " + sq(out) + " 2>&1");
  EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
}

TEST_F(EngineProtect, RefusalsWriteNothing) {
  const std::string locked = dir_ + "/locked.pdf";
  ASSERT_TRUE(tool_succeeds("qpdf --encrypt secret secret 256 -- " + sq(source_) + " " + sq(locked)));
  // "é" takes two bytes in UTF-8, so e127 is 254 bytes and e128 is 256. The pair shows that the
  // limit of 127 counts characters, not bytes.
  std::string e127, e128;
  for (int i = 0; i < 127; ++i) e127 += "é";
  e128 = e127 + "é";
  struct Case {
    std::string what, source, user, owner;
    std::size_t key_size;
    // Sends Close after the open, leaving the engine running with no document.
    bool close_first;
    std::string reply;
  };
  // Refused rows each break one condition; the last two sit just inside the limits and must
  // succeed. In the "127 bytes" row, substr keeps 126 bytes, which is 63 whole "é", and "z" makes
  // 127. An odd cut would split a character and yield invalid UTF-8.
  const Case cases[] = {
      {"empty user", source_, "", "owner", 32, false, "{\"Err\":\"bad_password\"}"},
      {"user of 128 characters", source_, e128, "", 32, false, "{\"Err\":\"bad_password\"}"},
      {"owner of 128 characters", source_, "u", e128, 32, false, "{\"Err\":\"bad_password\"}"},
      {"key of 31 bytes", source_, "u", "", 31, false, "{\"Err\":\"bad_password\"}"},
      {"key of 33 bytes", source_, "u", "", 33, false, "{\"Err\":\"bad_password\"}"},
      {"encrypted source", locked, "u", "", 32, false, "{\"Err\":\"unsupported:protected\"}"},
      {"password SASLprep refuses", source_, "a\x07z", "", 32, false, "{\"Err\":\"unsupported\"}"},
      {"no document open", source_, "u", "", 32, true, "{\"Err\":\"corrupted\"}"},
      {"127 characters of two bytes", source_, e127, e127, 32, false, "\"Done\""},
      {"127 bytes", source_, e127.substr(0, 126) + "z", "", 32, false, "\"Done\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened anew in each round, because a successful Protect closes the document. The locked
    // source needs its own password to get as far as the Protect request.
    open(c.source, c.source == locked ? "secret" : "");
    if (c.close_first) {
      ASSERT_EQ(engine_.request("\"Close\""), "\"Done\"");
    }
    const std::string out = engine_.private_dir() + "/out.pdf";
    // Clears the output of an earlier successful round, so the directory check below speaks for
    // this round alone. The call fails harmlessly when there is no file.
    std::remove(out.c_str());
    EXPECT_EQ(engine_.request(protect_request(c.user, c.owner, test_key(c.key_size), out)), c.reply);
    const bool done = c.reply == "\"Done\"";
    EXPECT_EQ(private_files(), done ? std::set<std::string>{"out.pdf"} : std::set<std::string>{});
    if (done) {
      // PDFium reads the first 127 bytes of a longer password, as written;
      // qpdf as a tool agrees up to 127 bytes (poppler reads no non-ASCII
      // password of this revision).
      EXPECT_EQ(engine_.request(open_request(out, c.user)).rfind("{\"Opened\":", 0), 0u);
      // The wrong character goes in front, because one appended to the 254-byte password would
      // fall beyond the 127 bytes read and the file would still open.
      EXPECT_EQ(engine_.request(open_request(out, "z" + c.user)), "{\"Err\":\"bad_password\"}");
      if (c.user.size() <= 127) {
        EXPECT_TRUE(tool_succeeds("qpdf --check --password=" + sq(c.user) + " " + sq(out)));
      }
    }
  }
}

// Each password is typed in one form and must be stored in another. The decomposed "été" is five
// code points and becomes three; the single ligature expands from 3 bytes to 33.
TEST_F(EngineProtect, PasswordsAreTakenInTheirPreparedForm) {
  struct Case {
    std::string what, typed, prepared;
  };
  const Case cases[] = {
      {"soft hyphen, mapped to nothing", "I\u00ADX", "IX"},
      {"decomposed accent, composed", "e\u0301te\u0301", "\u00E9t\u00E9"},
      {"one ligature, 18 characters", "\uFDFA",
       "\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064A\u0647 \u0648\u0633\u0644\u0645"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(source_);
    const std::string out = engine_.private_dir() + "/prepared.pdf";
    ASSERT_EQ(engine_.request(protect_request(c.typed, "", test_key(), out)), "\"Done\"");
    // Encrypted under the prepared form, which qpdf takes as it is given.
    EXPECT_TRUE(tool_succeeds("qpdf --check --password=" + sq(c.prepared) + " " + sq(out)));
    // The raw typed form must fail in qpdf; otherwise the engine could have skipped the
    // preparation unnoticed.
    EXPECT_FALSE(tool_succeeds("qpdf --check --password=" + sq(c.typed) + " " + sq(out)));
    // The engine opens it with either form, and reads it whole with the one
    // that fits.
    open(out, c.prepared);
    // The typed form is opened last on purpose: the Unprotect that follows then has to work from a
    // password that does not match the stored one byte for byte.
    open(out, c.typed);
    const std::string plain = engine_.private_dir() + "/plain.pdf";
    ASSERT_EQ(engine_.request(unprotect_request(plain)), "\"Done\"");
    EXPECT_NE(tool_output("pdftotext " + sq(plain) + " - 2>/dev/null").find("Dernier"), std::string::npos);
    // "I" is the first row's prepared password cut short, so a match on a mere prefix would be
    // caught there.
    EXPECT_EQ(engine_.request(open_request(out, "I")), "{\"Err\":\"bad_password\"}");
    std::remove(out.c_str());
    std::remove(plain.c_str());
  }
}

TEST_F(EngineProtect, UnprotectWritesAFileThatOpensWithoutPassword) {
  const std::string locked = dir_ + "/locked.pdf";
  ASSERT_TRUE(tool_succeeds("qpdf --encrypt lire gerer 256 -- " + sq(source_) + " " + sq(locked)));
  // Either password must be enough to remove the protection, the user one as well as the owner
  // one.
  for (const std::string password : {"lire", "gerer"}) {
    SCOPED_TRACE(password);
    open(locked, password);
    const std::string out = engine_.private_dir() + "/doc-1.tmp";
    ASSERT_EQ(engine_.request(unprotect_request(out)), "\"Done\"");
    EXPECT_EQ(private_files(), std::set<std::string>{"doc-1.tmp"});
    EXPECT_EQ(engine_.request("\"Info\""), "{\"Err\":\"no_such_doc\"}");
    EXPECT_TRUE(qpdf_check_clean(out));
    EXPECT_NE(tool_output("qpdf --show-encryption " + sq(out) + " 2>&1").find("File is not encrypted"),
              std::string::npos);
    EXPECT_EQ(read_file(out).find("/Encrypt"), std::string::npos);
    const std::string info = tool_output("pdfinfo " + sq(out) + " 2>&1");
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("Encrypted:       no"), std::string::npos) << info;
    EXPECT_NE(tool_output("pdftotext " + sq(out) + " - 2>/dev/null").find("Second"), std::string::npos);
    // The next round expects exactly one file in the directory and must not find this one.
    std::remove(out.c_str());
  }
  // A document that is not encrypted is rewritten all the same.
  open(source_);
  ASSERT_EQ(engine_.request(unprotect_request(engine_.private_dir() + "/plain.pdf")), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(engine_.private_dir() + "/plain.pdf"));
}

TEST_F(EngineProtect, AccentedPasswordsOfEveryRevisionOpenAndUnprotect) {
  // Older revisions hash the password's PDFDocEncoding bytes, as qpdf writes
  // it from the UTF-8 typed here; the newest hashes its UTF-8. "œ", "’" and
  // "€" are where PDFDocEncoding departs from Latin-1.
  struct Case {
    const char* what;
    std::string options;
  };
  const Case cases[] = {
      {"revision 3, RC4 128", "128 --use-aes=n"},
      {"revision 4, AES-128", "128 --use-aes=y"},
      {"revision 6, AES-256", "256"},
  };
  const std::pair<const char*, const char*> passwords[] = {{"päss", "gérer"}, {"cœur", "l’été"}, {"5 €", "gérer"}};
  for (const Case& c : cases) {
    for (const auto& [user, owner] : passwords) {
      SCOPED_TRACE(std::string(c.what) + ", " + user);
      const std::string locked = dir_ + "/accented.pdf";
      // Without --allow-weak-crypto, qpdf refuses to write the RC4 file. The options land between
      // the owner password and the "--" that ends the encryption arguments.
      ASSERT_TRUE(tool_succeeds("qpdf --allow-weak-crypto --encrypt " + sq(user) + " " + sq(owner) + " " + c.options +
                                " -- " + sq(source_) + " " + sq(locked)));
      // "pass" is "päss" without its accent, so an engine that dropped accents would wrongly open
      // the first pair's file.
      EXPECT_EQ(engine_.request(open_request(locked, "pass")), "{\"Err\":\"bad_password\"}");
      for (const char* password : {user, owner}) {
        open(locked, password);
        const std::string plain = engine_.private_dir() + "/plain.pdf";
        ASSERT_EQ(engine_.request(unprotect_request(plain)), "\"Done\"") << password;
        EXPECT_NE(tool_output("pdftotext " + sq(plain) + " - 2>/dev/null").find("Dernier"), std::string::npos);
        std::remove(plain.c_str());
      }
    }
  }
}

TEST_F(EngineProtect, UnprotectRefusalsWriteNothing) {
  const std::string locked = dir_ + "/locked.pdf";
  ASSERT_TRUE(tool_succeeds("qpdf --encrypt lire gerer 256 -- " + sq(source_) + " " + sq(locked)));
  const std::string out = engine_.private_dir() + "/doc.tmp";
  // The file was replaced since it was opened: the password no longer fits.
  open(locked, "lire");
  // Same path, different password: the engine still holds "lire" from the open, and the refusal
  // shows that Unprotect goes back to the file on disk.
  ASSERT_TRUE(tool_succeeds("qpdf --encrypt autre autre 256 -- " + sq(source_) + " " + sq(locked)));
  EXPECT_EQ(engine_.request(unprotect_request(out)), "{\"Err\":\"bad_password\"}");
  EXPECT_EQ(private_files(), std::set<std::string>{});
  // No document open: no page count to match.
  open(source_);
  ASSERT_EQ(engine_.request("\"Close\""), "\"Done\"");
  EXPECT_EQ(engine_.request(unprotect_request(out)), "{\"Err\":\"unsupported\"}");
  EXPECT_EQ(private_files(), std::set<std::string>{});
  // Not a PDF any more.
  open(source_);
  // Overwrites the shared source while it is open, so this case has to stay last in the test.
  write_file(source_, "not a pdf");
  EXPECT_EQ(engine_.request(unprotect_request(out)), "{\"Err\":\"unsupported\"}");
  EXPECT_EQ(private_files(), std::set<std::string>{});
}

}  // namespace
}  // namespace kavro::test
