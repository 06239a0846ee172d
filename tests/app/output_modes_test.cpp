// Every way an output takes the place of a file, through the command layer
// and the real engine, over a destination that is absent, 0600 or 0640: the
// hidden sibling it is written to is never wider than the destination while
// it is written, and the result keeps the destination's mode.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "app/state/output_files.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::EngineDriver;

// What happened to the hidden entries of a folder while a command ran, in
// order: each name with the inotify events it had.
class HiddenEntries {
 public:
  explicit HiddenEntries(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_FROM | IN_DELETE);
  }
  ~HiddenEntries() {
    if (fd_ >= 0) ::close(fd_);
  }
  HiddenEntries(const HiddenEntries&) = delete;
  HiddenEntries& operator=(const HiddenEntries&) = delete;

  bool watching() const { return fd_ >= 0; }

  std::map<std::string, std::vector<std::string>> events() {
    std::map<std::string, std::vector<std::string>> seen;
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.starts_with(".")) seen[name].push_back(event_name(event->mask));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  static std::string event_name(std::uint32_t mask) {
    if ((mask & IN_CREATE) != 0) return "created";
    if ((mask & IN_ATTRIB) != 0) return "attributes changed";
    if ((mask & IN_MOVED_FROM) != 0) return "renamed";
    return "removed";
  }

  int fd_;
};

std::string octal(mode_t mode) {
  std::ostringstream text;
  text << std::oct << mode;
  return text.str();
}

struct Way {
  const char* name;
  const char* extension;
  bool own_file;  // the destination is the open document's own file
  bool replaces;  // an existing destination can be chosen
  // Runs the command that writes `destination`; `doc` is the document open
  // on it when `own_file`, else the exports' document.
  std::function<CommandReply(EngineDriver&, std::uint64_t doc, const fs::path& destination)> run;
};

std::string doc_arg(std::uint64_t doc) { return R"({"docId":)" + std::to_string(doc); }

std::vector<Way> ways(const fs::path& text_input) {
  return {
      {"save in place", "pdf", true, true,
       [](EngineDriver& app, std::uint64_t doc, const fs::path&) {
         (void)app.run("set_doc_props", test::title_args(doc, "Privé"));
         return app.run("save_pdf", test::save_args(doc, false));
       }},
      {"protect over itself", "pdf", true, true,
       [](EngineDriver& app, std::uint64_t doc, const fs::path& destination) {
         app.driver.desktop().choose_save(destination);
         return app.run("protect_pdf", doc_arg(doc) + R"(,"user":"clé","owner":""})");
       }},
      {"save as", "pdf", false, true,
       [](EngineDriver& app, std::uint64_t doc, const fs::path& destination) {
         app.driver.desktop().choose_save(destination);
         return app.run("save_pdf", test::save_args(doc, true));
       }},
      {"text export", "txt", false, true,
       [](EngineDriver& app, std::uint64_t doc, const fs::path& destination) {
         app.driver.desktop().choose_save(destination);
         return app.run("export_text", doc_arg(doc) + "}");
       }},
      {"calendar export", "ics", false, true,
       [](EngineDriver& app, std::uint64_t, const fs::path& destination) {
         app.driver.desktop().choose_save(destination);
         return app.run("save_ics", R"({"name":"x","content":"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"})");
       }},
      // Each image goes under a free name: there is never a file to replace.
      {"page images", "jpg", false, false,
       [](EngineDriver& app, std::uint64_t doc, const fs::path& destination) {
         app.driver.desktop().answer_folder(DialogChoice{destination.parent_path()});
         return app.run("export_images", doc_arg(doc) + "}");
       }},
      {"new PDF", "pdf", false, true,
       [](EngineDriver& app, std::uint64_t, const fs::path& destination) {
         app.driver.desktop().choose_save(destination);
         return app.run("new_pdf", R"({"format":"a4","landscape":false,"pages":1})");
       }},
      {"conversion from PDF", "docx", false, true,
       [](EngineDriver& app, std::uint64_t doc, const fs::path& destination) {
         app.driver.desktop().choose_save(destination);
         return app.run("convert_file", doc_arg(doc) + R"(,"kind":"docx","lang":"fr"})");
       }},
      {"conversion to PDF", "pdf", false, true,
       [text_input](EngineDriver& app, std::uint64_t, const fs::path& destination) {
         app.driver.desktop().answer_open_files({DialogChoice{text_input}});
         app.driver.desktop().choose_save(destination);
         return app.run("convert_file", R"({"docId":null,"kind":"pdf","lang":"fr"})");
       }},
  };
}

std::uint64_t opened_id(const CommandReply& reply) {
  std::smatch match;
  return std::regex_search(reply.body, match, std::regex(R"("id":(\d+))")) ? std::stoull(match[1].str()) : 0;
}

// A sibling made with a wider mode and narrowed later shows as a change of
// its attributes (IN_ATTRIB) before it is renamed; one that has none kept
// the mode it was made with, which the result shows. So: no such change,
// and the result with the destination's mode. With the umask at 022 every
// mode of the table can be made as it is.
TEST(OutputModes, NoOutputIsWiderWhileWrittenThanItsDestinationAndEachKeepsItsMode) {
  const mode_t umask_before = ::umask(022);
  const fs::path folder = test::temp_folder();
  const fs::path sources = test::temp_folder();
  const fs::path exported = test::write_at(sources / "rapport.pdf", test::simple_pdf({test::PageSpec{}}));
  const fs::path text_input = test::write_at(sources / "notes.txt", "Une ligne\n");
  EngineDriver app;
  const std::uint64_t exports_doc = opened_id(app.open(exported));
  ASSERT_NE(exports_doc, 0u);

  int row = 0;
  for (const std::optional<mode_t> mode :
       {std::optional<mode_t>(), std::optional<mode_t>(0600), std::optional<mode_t>(0640)}) {
    for (const Way& way : ways(text_input)) {
      if ((mode && !way.replaces) || (!mode && way.own_file)) continue;
      SCOPED_TRACE(std::string(way.name) + (mode ? ", destination " + octal(*mode) : ", no destination"));
      const fs::path subfolder = folder / std::to_string(++row);
      fs::create_directory(subfolder);
      fs::path destination = subfolder / (std::string("sortie.") + way.extension);
      std::uint64_t doc = exports_doc;
      if (mode) {
        test::write_at(destination, way.own_file ? test::simple_pdf({test::PageSpec{}}) : std::string("ancien"));
        ASSERT_EQ(::chmod(destination.c_str(), *mode), 0);
      }
      if (way.own_file) {
        doc = opened_id(app.open(destination));
        ASSERT_NE(doc, 0u);
      }

      HiddenEntries hidden(subfolder);
      ASSERT_TRUE(hidden.watching());
      const CommandReply reply = way.run(app, doc, destination);
      EXPECT_TRUE(test::is_json(reply)) << reply.body;
      if (std::string(way.name) == "page images") destination = subfolder / "rapport - page 001.jpg";

      const auto siblings = hidden.events();
      EXPECT_EQ(siblings.size(), 1u);
      for (const auto& [name, events] : siblings) {
        EXPECT_EQ(events, (std::vector<std::string>{"created", "renamed"})) << name;
      }
      EXPECT_EQ(octal(test::mode_of(destination)), octal(mode.value_or(0644)));
      EXPECT_EQ(test::names_in(subfolder), std::vector<std::string>{destination.filename().string()});
      if (way.own_file || std::string(way.name) == "new PDF") {
        // The document open on the file goes, so the next row may choose it.
        const std::uint64_t open = way.own_file ? doc : opened_id(reply);
        EXPECT_TRUE(test::is_json(app.run("close_pdf", doc_arg(open) + "}")));
      }
    }
  }
  ::umask(umask_before);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::remove_all(sources, ignored);
}

// Whose file it is and who may read it, as getfacl and stat read them.
std::string access_of(const fs::path& file) {
  return test::command_output("getfacl -p -n --omit-header '" + file.string() + "'") +
         test::command_output("stat -c '%u %g %a' '" + file.string() + "'");
}

// A file shared through its access list (a named user may read it, its own
// group may not, though the list's mask lets reading through), or with no
// list at all, given to another group and (by root) to another owner, in a
// folder of its own or in a shared one whose default list names other users
// and groups: whichever way it is replaced it keeps exactly its owner, group
// and list.
TEST(OutputModes, EveryOutputKeepsTheOwnerGroupAndAccessListOfTheFileItReplaces) {
  const mode_t umask_before = ::umask(022);
  const fs::path folder = test::temp_folder();
  const fs::path sources = test::temp_folder();
  const fs::path exported = test::write_at(sources / "rapport.pdf", test::simple_pdf({test::PageSpec{}}));
  const fs::path text_input = test::write_at(sources / "notes.txt", "Une ligne\n");
  EngineDriver app;
  const std::uint64_t exports_doc = opened_id(app.open(exported));
  ASSERT_NE(exports_doc, 0u);
  // Root gives the file to a user and group of its choice; another user
  // keeps its own.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 1001 : ::geteuid();
  const gid_t group = root ? 2000 : ::getegid();
  struct Shape {
    const char* name;
    const char* folder_list;  // setfacl's arguments for the folder, or none
    const char* file_list;    // and for the file
  };
  const Shape shapes[] = {
      {"its own list", nullptr, "-m u:1:r,g::-,m::r"},
      {"no list, shared folder", "-d -m u:65534:r,g:2000:rw", "-b"},
      {"its own list, shared folder", "-d -m u:65534:r,g:2000:rw", "-b -m u:1:r,g::-,m::r"},
  };
  int row = 0;
  for (const Shape& shape : shapes) {
    for (const Way& way : ways(text_input)) {
      if (!way.replaces) continue;
      SCOPED_TRACE(std::string(way.name) + ", " + shape.name);
      const fs::path subfolder = folder / std::to_string(++row);
      fs::create_directory(subfolder);
      if (shape.folder_list) {
        ASSERT_EQ(std::system(("setfacl " + std::string(shape.folder_list) + " '" + subfolder.string() + "'").c_str()),
                  0);
      }
      const fs::path destination = subfolder / (std::string("sortie.") + way.extension);
      test::write_at(destination, way.own_file ? test::simple_pdf({test::PageSpec{}}) : std::string("ancien"));
      ASSERT_EQ(::chown(destination.c_str(), owner, group), 0);
      // Readable by all: the engine, which gives up root's powers, opens it.
      ASSERT_EQ(::chmod(destination.c_str(), 0644), 0);
      ASSERT_EQ(std::system(("setfacl " + std::string(shape.file_list) + " '" + destination.string() + "'").c_str()),
                0);
      const std::string before = access_of(destination);
      ASSERT_EQ(before.find("65534"), std::string::npos) << before;
      std::uint64_t doc = exports_doc;
      if (way.own_file) {
        doc = opened_id(app.open(destination));
        ASSERT_NE(doc, 0u);
      }
      const CommandReply reply = way.run(app, doc, destination);
      EXPECT_TRUE(test::is_json(reply)) << reply.body;
      EXPECT_EQ(access_of(destination), before);
      EXPECT_EQ(test::names_in(subfolder), std::vector<std::string>{destination.filename().string()});
      if (way.own_file || std::string(way.name) == "new PDF") {
        const std::uint64_t open = way.own_file ? doc : opened_id(reply);
        EXPECT_TRUE(test::is_json(app.run("close_pdf", doc_arg(open) + "}")));
      }
    }
  }
  ::umask(umask_before);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::remove_all(sources, ignored);
}

}  // namespace
}  // namespace kavro::app
