// The system commands: the diagnostics report, the previous crash handed out
// once, the web site opener and the store flag.
#include "app/commands/system_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/client/supervision.h"
#include "app/commands/driver.h"
#include "app/state/journal.h"
#include "ipc/json_reader.h"
#include "ipc/json_writer.h"
#include "state_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// The text of a JSON string reply.
std::string text_of(const std::optional<CommandReply>& reply) {
  // EXPECT, since a fatal ASSERT can only stand in a function that returns void; the early return
  // is what keeps an absent reply from being dereferenced.
  EXPECT_TRUE(reply.has_value());
  if (!reply) return {};
  EXPECT_EQ(reply->kind, CommandReply::Kind::json);
  ipc::JsonReader reader(reply->body);
  std::string text;
  EXPECT_TRUE(reader.read_string(text)) << reply->body;
  return text;
}

// HOME is looked at first and USERPROFILE only when HOME is unset: an empty HOME still counts as
// set, so the third case stays unmasked although a profile is given. A bare root, "/" or "C:\", is
// not masked, as it would replace separators throughout the text.
TEST(MaskHome, ReplacesEveryOccurrenceOfTheHomeDirectory) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> profile;
    std::string in;
    std::string out;
  };
  // The replacement works on plain text and not on path components, so "/home/user2" becomes "~2".
  // In "/abc/abc/abcabc" three matches follow one another and the last "abc", without its slash,
  // is left: "~~~abc".
  const Case cases[] = {
      {"/home/user", std::nullopt, "a /home/user/docs b /home/user2", "a ~/docs b ~2"},
      {"/", std::nullopt, "/etc/x", "/etc/x"},
      {"", "C:\\Users\\bob", "C:\\Users\\bob\\x", "C:\\Users\\bob\\x"},
      {std::nullopt, "C:\\Users\\bob", "C:\\Users\\bob\\x", "~\\x"},
      {std::nullopt, "C:\\", "C:\\x", "C:\\x"},
      {"/abc", std::nullopt, "/abc/abc/abcabc", "~~~abc"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u"},
  };
  for (const auto& c : cases) {
    // Both variables are given on each pass, even as nullopt, so that the values of the machine
    // running the test cannot change the result.
    test::ScopedEnv home("HOME", c.home);
    test::ScopedEnv profile("USERPROFILE", c.profile);
    EXPECT_EQ(mask_home(c.in), c.out) << c.in;
  }
}

TEST(Diagnostics, ReportWithPathsJournalAndHomeMasked) {
  const auto home = test::temp_folder();
  test::ScopedEnv env("HOME", home.string());
  CommandDriver driver;
  const std::string first_line = std::string(kProductLine) + " — linux x86_64";
  // The journal is empty; the engine crash log belongs to the process, so
  // earlier tests may have left lines in it.
  std::string crashes;
  // The newline goes between crash lines, none before the first, while each sandbox gap below
  // brings its own in front. The expected text must be joined in this very way, because the whole
  // report is compared at once.
  for (const auto& line : engine_crash_log()) crashes += (crashes.empty() ? "" : "\n") + line;
  for (const auto& line : sandbox_gaps()) crashes += "\n" + line;
  EXPECT_EQ(
      text_of(driver.run("diagnostics")),
      mask_home(first_line +
                "\nworker : None (existe : false, exécutable : false)\npdfium : None (existe : false)\n\n" + crashes));

  // An empty file with its owner's execute bit is enough for both flags, so the report judges the
  // file by its presence and permissions and not by its content.
  fs::create_directories(home / "bin");
  const auto engine = test::write_at(home / "bin" / "doc-engine", "");
  fs::permissions(engine, fs::perms::owner_read | fs::perms::owner_exec);
  // The quote in the folder name checks that paths are escaped inside Some("..."): it must come
  // back as \" in the report.
  fs::create_directories(home / "share" / "pdf\"ium");
  driver.state().engine_exe.set(engine);
  driver.state().pdfium_dir.set(home / "share" / "pdf\"ium");
  // One error without a detail and one with: the journal line shows the bare code for the first
  // and puts the detail in parentheses after the code for the second.
  record_journal_error(driver.state(), EngineError::of(ErrorCode::no_such_doc));
  record_journal_error(driver.state(), EngineError::internal("tâche interrompue"));
  const std::string report = text_of(driver.run("diagnostics"));
  // Searches the whole report, so a home path leaking through any other line fails too.
  EXPECT_EQ(report.find(home.string()), std::string::npos) << report;
  EXPECT_NE(report.find("\nworker : Some(\"~/bin/doc-engine\") (existe : true, exécutable : true)\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\npdfium : Some(\"~/share/pdf\\\"ium\") (existe : true)\n"), std::string::npos) << report;
  // The newline right after the code proves that nothing follows it, and the bracket opens the
  // next journal line.
  EXPECT_NE(report.find("] no_such_doc\n["), std::string::npos) << report;
  EXPECT_NE(report.find("] internal (tâche interrompue)"), std::string::npos) << report;
  // Nothing of its own goes to the journal.
  EXPECT_EQ((*driver.state().journal.lock())->size(), 2u);
}

TEST(Diagnostics, AnEngineWithAnIncompleteSandboxIsReported) {
  // The probe confines itself as the engine does, with Landlock made to fail
  // by its switch, and ends.
  auto engine = spawn_engine(KAVRO_CONFINE_PROBE, "--landlock-abi-cap=0");
  // Fatal, because the engine is dereferenced on the next line to wait for its end.
  ASSERT_TRUE(engine.has_value());
  (**engine->child->lock())->wait();
  CommandDriver driver;
  // The application reads the engine's standard error on a thread of its own.
  std::string report;
  // The end of the probe does not mean that its last line has been read, so the report is asked
  // for again every 10 ms until the line shows. If wait_ms leaves 2,000 unchanged, that makes 200
  // tries.
  for (int wait = 0; wait < test::wait_ms(2'000) / 10; ++wait) {
    report = text_of(driver.run("diagnostics"));
    if (report.find("\nbac à sable incomplet : landlock") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(report.find("\nbac à sable incomplet : landlock"), std::string::npos) << report;
}

// The steps share one log folder and depend on their order: each needs the crash.txt of the step
// before to be gone, whatever its kind, before it puts its own there.
TEST(LastCrash, HandedOutOnceCutAndMasked) {
  const auto logs = test::temp_folder();
  test::ScopedEnv env("HOME", "/home/someone");
  CommandDriver driver(AppDirs{std::nullopt, logs});
  // No crash file is an ordinary case: the reply is null and not an error.
  EXPECT_EQ(driver.run("last_crash"), CommandReply::null());

  test::write_at(logs / "crash.txt", "panicked at src/x.cpp:1:2:\nin /home/someone/doc.pdf");
  EXPECT_EQ(text_of(driver.run("last_crash")), "panicked at src/x.cpp:1:2:\nin ~/doc.pdf");
  // Reading consumes the file, which is why the second call below finds nothing.
  EXPECT_FALSE(fs::exists(logs / "crash.txt"));
  EXPECT_EQ(driver.run("last_crash"), CommandReply::null());

  // 16,383 ASCII bytes and a two-byte letter cut in two at 16,384, then more.
  std::string big(16'383, 'a');
  big += "é";
  // The file is now 16,383 + 2 + 3,615 = 20,000 bytes long. The reply keeps its first 4,000
  // characters, so neither the accented letter nor any 'b' can show.
  big += std::string(3'615, 'b');
  test::write_at(logs / "crash.txt", big);
  const std::string text = text_of(driver.run("last_crash"));
  EXPECT_EQ(text, std::string(4'000, 'a'));
  EXPECT_FALSE(fs::exists(logs / "crash.txt"));

  // Past 4,000 characters nothing shows; before it the cut letter is U+FFFD.
  std::string cut(3'998, 'a');
  // 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte. It turns into one
  // U+FFFD, the bytes EF BF BD, giving 3,999 characters, still under the limit of 4,000.
  cut += "\xC3";
  test::write_at(logs / "crash.txt", cut);
  EXPECT_EQ(text_of(driver.run("last_crash")), std::string(3'998, 'a') + "\xEF\xBF\xBD");

  // The link is made before its target, which is allowed, and would throw if the previous call had
  // left crash.txt in place.
  fs::create_symlink(logs / "ailleurs.txt", logs / "crash.txt");
  test::write_at(logs / "ailleurs.txt", "secret");
  // A link is not followed: the text behind it is not handed out, the link itself is removed and
  // its target keeps its content.
  EXPECT_EQ(driver.run("last_crash"), CommandReply::null());
  // symlink_status looks at the link and not at what it points to, so this holds only if the link
  // is really gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(logs / "crash.txt")));
  EXPECT_EQ(test::read_at(logs / "ailleurs.txt"), "secret");

  // An empty folder in the place of the file also gives null and is cleared away, so it cannot
  // block a later crash report.
  fs::create_directory(logs / "crash.txt");
  EXPECT_EQ(driver.run("last_crash"), CommandReply::null());
  EXPECT_FALSE(fs::exists(logs / "crash.txt"));

  CommandDriver without_logs;
  EXPECT_EQ(without_logs.run("last_crash"), CommandReply::null());
}

TEST(OpenSite, OpensOnlyTheProductSiteWithoutAShell) {
  // These two would make a started program load other libraries, so they must not be passed on,
  // whereas an ordinary variable must be.
  test::ScopedEnv preload("LD_PRELOAD", "/x/evil.so");
  test::ScopedEnv gtk("GTK_PATH", "/x/gtk");
  test::ScopedEnv kept("KAVRO_TEST_KEPT", "oui");
  CommandDriver driver;
  // A shell would act on & and $(...). Arriving unchanged as a single argv word shows that none
  // stands in between.
  const std::string page = std::string(kSiteBase) + "aide?q=a&b=$(rm)";
  EXPECT_EQ(driver.run("open_site", "{\"url\":\"" + page + "\"}"), CommandReply::null());
  EXPECT_EQ(driver.run("open_site", "{\"url\":\"" + std::string(kSiteBase) + "\"}"), CommandReply::null());
  const auto launches = driver.launcher().launches();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].argv, (std::vector<std::string>{"xdg-open", page}));
  const auto& env = launches[0].environment;
  EXPECT_EQ(std::count(env.begin(), env.end(), "KAVRO_TEST_KEPT=oui"), 1);
  for (const auto& entry : env) {
    EXPECT_FALSE(entry.starts_with("LD_PRELOAD=")) << entry;
    EXPECT_FALSE(entry.starts_with("GTK_PATH=")) << entry;
  }

  const std::string base(kSiteBase);
  const std::vector<std::string> refused = {
      "https://example.org/",
      base.substr(0, base.size() - 1),
      "http://" + base.substr(8),
      base + "a b",
      base + "a\tb",
      base + "é",
      base + std::string(201 - base.size(), 'x'),
      base + "../../" + "x\x7f",
  };
  for (const auto& url : refused) {
    std::string args = "{\"url\":";
    // The tab has to be escaped to be valid JSON; pasted in raw, the arguments could fail to parse
    // and the URL check would not be reached.
    ipc::append_json_string(args, url);
    args += "}";
    const auto reply = driver.run("open_site", args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, R"({"code":"bad_url","message":"Lien invalide. Utilisez https://… ou un numéro de page."})")
        << url;
  }
  // Exactly 200 characters: the limit is inclusive.
  EXPECT_EQ(driver.run("open_site", "{\"url\":\"" + base + std::string(200 - base.size(), 'x') + "\"}"),
            CommandReply::null());
  // Two launches from before plus this one, so none of the refused addresses started anything.
  EXPECT_EQ(driver.launcher().launches().size(), 3u);

  driver.launcher().fail_launches(true);
  const auto failed = driver.run("open_site", "{\"url\":\"" + base + "\"}");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->body, R"({"code":"io","message":"Fichier introuvable ou inaccessible."})");
  // Neither a refused address nor a failed launch is written to the journal.
  EXPECT_TRUE((*driver.state().journal.lock())->empty());
}

TEST(ShowInFolder, OpensOnlyTheFolderOfACreatedFileAsOneWord) {
  CommandDriver driver;
  (*driver.state().created.lock())->push_back("/tmp/a b/$(rm -rf ~)/é;x/part 1.pdf");
  // The caller gives an index into the list of created files, never a path, so it can only reach
  // folders this application wrote to.
  EXPECT_EQ(driver.run("show_in_folder", R"({"out":0})"), CommandReply::null());
  const auto launches = driver.launcher().launches();
  ASSERT_EQ(launches.size(), 1u);
  // The file name is dropped and the folder is percent-encoded byte by byte: the space gives %20,
  // "$" %24, ";" %3B and the two bytes of "é" %C3%A9, while "/", "-" and "~" stay as they are.
  EXPECT_EQ(launches[0].argv,
            (std::vector<std::string>{"xdg-open", "file:///tmp/a%20b/%24%28rm%20-rf%20~%29/%C3%A9%3Bx"}));

  // With one file in the list, index 1 is the first one out of range.
  const auto unknown = driver.run("show_in_folder", R"({"out":1})");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_NE(unknown->body.find(R"("code":"no_such_doc")"), std::string::npos);
  driver.launcher().fail_launches(true);
  const auto failed = driver.run("show_in_folder", R"({"out":0})");
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->body.find(R"("code":"io")"), std::string::npos);
  EXPECT_EQ(driver.launcher().launches().size(), 1u);
}

TEST(StoreInstall, AlwaysFalse) {
  CommandDriver driver;
  EXPECT_EQ(driver.run("store_install"), CommandReply::json("false"));
  // Arguments are ignored and not rejected.
  EXPECT_EQ(driver.run("store_install", R"({"anything":1})"), CommandReply::json("false"));
}

TEST(QrBillReference, BuildsTheTwoKindsOrNull) {
  CommandDriver driver;
  struct Case {
    std::string args;
    std::string reply;
  };
  // For QRR the spaces go, zeros fill the left up to 26 digits and a check digit ends it: for 1,
  // 2, 3, 4 the carry runs 9, 9, 4, 3, and 10 - 3 = 7. The kind is case-sensitive, and input that
  // is too long or holds a hyphen gives null.
  const Case cases[] = {
      {R"({"kind":"QRR","input":"12 34"})", R"("000000000000000000000012347")"},
      {R"({"kind":"qrr","input":"12 34"})", "null"},
      {R"({"kind":"SCOR","input":"5390 0754 7034"})", R"("RF18539007547034")"},
      {R"({"kind":"QRR","input":")" + std::string(65, '1') + R"("})", "null"},
      {R"({"kind":"SCOR","input":"ab-1"})", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(driver.run("qrbill_reference", c.args), CommandReply::json(c.reply)) << c.args;
  // A missing argument is rejected, unlike a bad value, which is answered with null.
  EXPECT_EQ(driver.run("qrbill_reference", R"({"kind":"QRR"})")->kind, CommandReply::Kind::rejected);
}

TEST(AppDirectories, FollowTheXdgRules) {
  {
    // With both variables unset, each folder falls back to its default below HOME.
    test::ScopedEnv home("HOME", "/home/u");
    test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    const auto dirs = xdg_app_dirs();
    EXPECT_EQ(dirs.data_dir, fs::path("/home/u/.local/share/pdf-kavro"));
    EXPECT_EQ(dirs.log_dir, fs::path("/home/u/.local/state/pdf-kavro"));
  }
  {
    test::ScopedEnv home("HOME", "/home/u");
    test::ScopedEnv data("XDG_DATA_HOME", "/x/data");
    test::ScopedEnv state("XDG_STATE_HOME", "relatif/state");  // ignored: not absolute
    const auto dirs = xdg_app_dirs();
    // The two variables are judged separately: the relative state path falls back to HOME while
    // the absolute data path is kept.
    EXPECT_EQ(dirs.data_dir, fs::path("/x/data/pdf-kavro"));
    EXPECT_EQ(dirs.log_dir, fs::path("/home/u/.local/state/pdf-kavro"));
  }
}

TEST(AppDirectories, MadePrivateToTheUser) {
  const auto root = test::temp_folder();
  const auto only_owner = fs::perms::owner_all;
  // Every missing level is made 0700, whatever the umask.
  const auto nested = root / "share" / "pdf-kavro";
  EXPECT_TRUE(make_private_directories(nested));
  EXPECT_EQ(fs::status(root / "share").permissions(), only_owner);
  EXPECT_EQ(fs::status(nested).permissions(), only_owner);
  // A folder left open by an earlier version is narrowed; its parent is not.
  fs::create_directories(root / "open" / "pdf-kavro");
  // Set after creation, because the umask would have taken bits away from a mode given when the
  // folder was made.
  fs::permissions(root / "open", fs::perms::all);
  fs::permissions(root / "open" / "pdf-kavro", fs::perms::all);
  EXPECT_TRUE(make_private_directories(root / "open" / "pdf-kavro"));
  EXPECT_EQ(fs::status(root / "open" / "pdf-kavro").permissions(), only_owner);
  EXPECT_EQ(fs::status(root / "open").permissions(), fs::perms::all);
  // Below a regular file, or a file itself: no folder.
  test::write_at(root / "fichier", "x");
  EXPECT_FALSE(make_private_directories(root / "fichier" / "share" / "pdf-kavro"));
  EXPECT_FALSE(make_private_directories(root / "fichier"));
  EXPECT_FALSE(make_private_directories(""));
}

TEST(AppDirectories, DataFolderThatCannotBeMadeMovesToOneThatCan) {
  const auto root = test::temp_folder();
  const auto file = test::write_at(root / "fichier", "x");
  const auto home = root / "home";
  struct Case {
    std::string name;
    fs::path xdg_data, home;
    std::optional<fs::path> base;  // where the data folder went; none: it stayed
    bool temporary;
  };
  // The first case keeps its folder. In the second a regular file stands where a parent folder is
  // needed, so the data goes below HOME. In the third HOME is blocked in the same way and a
  // temporary folder is the last resort.
  const Case cases[] = {
      {"usable", root / "data", home, std::nullopt, false},
      {"below a file", file / "share", home, home / ".local/share", false},
      {"home below a file too", file / "share", file / "home", std::nullopt, true},
  };
  for (const auto& c : cases) {
    test::ScopedEnv home_env("HOME", c.home.string());
    test::ScopedEnv data_env("XDG_DATA_HOME", c.xdg_data.string());
    AppDirs dirs = xdg_app_dirs();
    const auto moved = settle_data_dir(dirs);
    // A move is reported in the second and third cases only; the temporary base has no expected
    // path, as it is not known beforehand.
    ASSERT_EQ(moved.has_value(), c.base.has_value() || c.temporary) << c.name;
    ASSERT_TRUE(dirs.data_dir.has_value()) << c.name;
    EXPECT_TRUE(fs::is_directory(*dirs.data_dir)) << c.name;
    // Wherever the folder ended up, it exists and is open to its owner alone.
    EXPECT_EQ(fs::status(*dirs.data_dir).permissions(), fs::perms::owner_all) << c.name;
    if (!moved) {
      EXPECT_EQ(*dirs.data_dir, c.xdg_data / "pdf-kavro") << c.name;
      continue;
    }
    EXPECT_EQ(*dirs.data_dir, moved->base / "pdf-kavro") << c.name;
    EXPECT_EQ(moved->temporary, c.temporary) << c.name;
    if (c.base) {
      EXPECT_EQ(moved->base, *c.base) << c.name;
    }
    // This base was made by settle_data_dir and not by the test, so it has to be removed here.
    if (c.temporary) fs::remove_all(moved->base);
  }
}

}  // namespace
}  // namespace kavro::app
