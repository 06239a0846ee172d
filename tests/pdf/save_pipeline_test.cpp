// The save pipeline with scripted stages: the order of the stages and the
// files they read, the verification of the result, and no temporary file
// left behind on any path, failures and exceptions included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <set>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/save/save.h"
#include "pdf/text.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::read_file;
using test::write_file;

ipc::Ann rd(float x, float y, float w, float h, std::string mode = "black", std::uint16_t page = 0) {
  return ipc::ann::Rd{page, x, y, w, h, std::move(mode)};
}

TEST(BurnZones, NormalisedInRequestOrderNonFiniteSkipped) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<ipc::Ann> add{
      rd(100, 50, -30, 20, "erase", 2), ipc::ann::Hl{0, 1, 2, 3, 4, ""}, rd(10, 60, 5, -40, "Erase"), rd(inf, 0, 1, 1),
      rd(0, std::nanf(""), 1, 1),       rd(1, 2, 3, 4, "black"),
  };
  const auto zones = burn_zones(add);
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[0].x, 70);
  EXPECT_EQ(zones[0].y, 50);
  EXPECT_EQ(zones[0].w, 30);
  EXPECT_EQ(zones[0].h, 20);
  EXPECT_EQ(zones[0].page, 2);
  EXPECT_TRUE(zones[0].erase);
  EXPECT_EQ(zones[1].y, 20);
  EXPECT_EQ(zones[1].h, 40);
  EXPECT_FALSE(zones[1].erase);  // the mode is compared exactly
  EXPECT_FALSE(zones[2].erase);
}

class SavePipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }
  void SetUp() override {
    // "Hello" at (100, 700) on a 612 x 792 page: top-left y about 80..92.
    write_file(source_, test::simple_pdf({test::PageSpec{612, 792, 0, test::text_at(100, 700, 12, "Hello world")},
                                          test::PageSpec{}}));
    write_file(out_, "old contents");
  }

  SaveRequest request() const {
    SaveRequest r;
    r.source = source_;
    r.out = out_;
    r.expected_pages = 2;
    return r;
  }

  // Stages that copy their input and note what they read.
  SaveStages copying_stages() {
    SaveStages s;
    s.text_edits = [this](const std::string& in, const std::string& out, const std::vector<ipc::TextEdit>&) -> Status {
      read_.push_back("text:" + name_of(in));
      write_file(out, read_file(in));
      return {};
    };
    s.redaction = [this](const std::string& in, const std::string& out, const std::vector<RedactZone>&,
                         const PageContents&, ZonePictures*) -> Result<ReadUnder> {
      read_.push_back("redact:" + name_of(in));
      write_file(out, read_file(in));
      return ReadUnder{{"hello"}};
    };
    s.object_edits = [this](const std::string& in, const std::string& out, const ObjectEdits& edits) -> Status {
      const std::string burnt = edits.burnt_pages.empty() ? "" : "+" + name_of(edits.burnt_pages);
      read_.push_back("object:" + name_of(in) + burnt + ":" + std::to_string(edits.terms.size()));
      write_file(out, read_file(in));
      return {};
    };
    return s;
  }

  // "source", or the tag of a temporary beside the output.
  std::string name_of(const std::string& path) const {
    if (path == source_) return "source";
    for (const char* tag : {"edit", "redact", "part"}) {
      if (path.find(std::string(".out.pdf.") + tag + "-") != std::string::npos) return tag;
    }
    return path;
  }

  void expect_untouched(const std::string& what) {
    EXPECT_EQ(read_file(out_), "old contents") << what;
    EXPECT_EQ(test::dir_entries(dir_), (std::set<std::string>{"source.pdf", "out.pdf"})) << what;
  }

  std::string dir_ = test::make_temp_dir();
  std::string source_ = dir_ + "/source.pdf";
  std::string out_ = dir_ + "/out.pdf";
  std::vector<std::string> read_;
};

TEST_F(SavePipeline, StagesRunOnlyWithWorkAndEachReadsTheLatestFile) {
  struct Case {
    std::string name;
    bool texts, zones;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"nothing", false, false, {"object:source:0"}},
      {"texts", true, false, {"text:source", "object:edit:0"}},
      {"zones", false, true, {"redact:source", "object:source+redact:1"}},
      {"both", true, true, {"text:source", "redact:edit", "object:edit+redact:1"}},
  };
  for (const auto& c : cases) {
    read_.clear();
    SaveRequest r = request();
    if (c.texts) r.texts.push_back(ipc::TextEdit{0, {0}, "Hello  world\n"});
    if (c.zones) r.zones.push_back(RedactZone{300, 300, 50, 50, 0, false});
    const auto result = save_with_edits(r, copying_stages());
    ASSERT_TRUE(result.has_value()) << c.name << ": " << ipc::error_wire_text(result.error());
    EXPECT_EQ(read_, c.read) << c.name;
    EXPECT_EQ(read_file(out_), read_file(source_)) << c.name;
    EXPECT_EQ(test::dir_entries(dir_), (std::set<std::string>{"source.pdf", "out.pdf"})) << c.name;
    write_file(out_, "old contents");
  }
}

TEST_F(SavePipeline, AFailingStageLeavesTheOutputAndNoTemporary) {
  const auto writes_then_fails = [](ErrorCode code) {
    return [code](const std::string&, const std::string& out, const auto&) {
      write_file(out, "partial");
      return fail(code);
    };
  };
  struct Case {
    std::string name;
    std::function<void(SaveStages&)> script;
    ErrorCode code;
  };
  const Case cases[] = {
      {"text stage", [&](SaveStages& s) { s.text_edits = writes_then_fails(ErrorCode::edit_failed); },
       ErrorCode::edit_failed},
      {"redaction stage",
       [&](SaveStages& s) {
         s.redaction = [](const std::string&, const std::string& out, const std::vector<RedactZone>&,
                          const PageContents&, ZonePictures*) -> Result<ReadUnder> {
           write_file(out, "partial");
           return fail(ErrorCode::internal);
         };
       },
       ErrorCode::internal},
      {"object stage", [&](SaveStages& s) { s.object_edits = writes_then_fails(ErrorCode::bad_url); },
       ErrorCode::bad_url},
      {"verification reopens nothing",
       [&](SaveStages& s) {
         s.object_edits = [](const std::string&, const std::string& out, const ObjectEdits&) -> Status {
           write_file(out, "not a PDF");
           return {};
         };
       },
       ErrorCode::corrupted},
  };
  for (const auto& c : cases) {
    SaveRequest r = request();
    r.texts.push_back(ipc::TextEdit{0, {0}, "Hello world"});
    r.zones.push_back(RedactZone{300, 300, 50, 50, 0, false});
    SaveStages stages = copying_stages();
    c.script(stages);
    const auto result = save_with_edits(r, stages);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    expect_untouched(c.name);
  }
}

TEST_F(SavePipeline, MemoryRunningOutInAStageStillRemovesEveryTemporary) {
  SaveRequest r = request();
  r.texts.push_back(ipc::TextEdit{0, {0}, "Hello world"});
  r.zones.push_back(RedactZone{300, 300, 50, 50, 0, false});
  SaveStages stages = copying_stages();
  stages.object_edits = [](const std::string&, const std::string& out, const ObjectEdits&) -> Status {
    write_file(out, "partial");
    throw std::bad_alloc();
  };
  EXPECT_THROW((void)save_with_edits(r, stages), std::bad_alloc);
  expect_untouched("bad_alloc");
}

TEST_F(SavePipeline, VerificationOfPagesZonesAndTexts) {
  struct Case {
    std::string name;
    std::uint16_t pages;
    std::vector<RedactZone> zones;
    std::vector<std::string> texts;
    std::optional<ipc::EngineError> error;
  };
  const auto internal = ipc::EngineError::internal("texte encore présent sous une zone biffée");
  const auto code = [](ErrorCode c) { return ipc::EngineError::of(c); };
  const Case cases[] = {
      {"all well", 2, {{300, 300, 50, 50, 0, false}}, {"Hello world"}, std::nullopt},
      {"page count changed", 3, {}, {}, code(ErrorCode::unsupported)},
      {"no document open", 0, {}, {}, code(ErrorCode::unsupported)},
      {"text under a zone", 2, {{90, 70, 100, 30, 0, false}}, {}, internal},
      {"zone on the other page", 2, {{90, 70, 100, 30, 1, false}}, {}, std::nullopt},
      {"white space differs", 2, {}, {"Hel lo\twor\nld"}, std::nullopt},
      {"white space only", 2, {}, {" \n"}, std::nullopt},
      {"letter case differs", 2, {}, {"hello world"}, code(ErrorCode::edit_failed)},
      {"text not on its page", 2, {}, {"Bonjour"}, code(ErrorCode::edit_failed)},
  };
  for (const auto& c : cases) {
    SaveRequest r = request();
    r.expected_pages = c.pages;
    r.zones = c.zones;
    for (const auto& t : c.texts) r.texts.push_back(ipc::TextEdit{0, {0}, t});
    const auto result = save_with_edits(r, copying_stages());
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << ipc::error_wire_text(result.error());
      write_file(out_, "old contents");
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
    expect_untouched(c.name);
  }
}

// A retyped line missing from the written file went with a zone only when a
// zone of its page took it, as the text edits wrote it; any other line must
// still be found.
TEST_F(SavePipeline, ARetypedLineMayGoOnlyWithAZoneOverIt) {
  struct Case {
    std::string name;
    RedactZone zone;
    bool passes;
  };
  const Case cases[] = {
      {"the zone over the line", {90, 70, 100, 30, 0, false}, true},
      {"a zone elsewhere on its page", {300, 300, 50, 50, 0, false}, false},
      {"a zone on another page", {90, 70, 100, 30, 1, false}, false},
  };
  const std::string blank = test::simple_pdf({test::PageSpec{}, test::PageSpec{}});
  for (const auto& c : cases) {
    SaveRequest r = request();
    r.texts.push_back(ipc::TextEdit{0, {0}, "Hello world"});
    r.zones.push_back(c.zone);
    SaveStages stages = copying_stages();
    // Nothing of the line is left in the file written.
    stages.object_edits = [&](const std::string&, const std::string& out, const ObjectEdits&) -> Status {
      write_file(out, blank);
      return {};
    };
    const auto result = save_with_edits(r, stages);
    if (c.passes) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << ipc::error_wire_text(result.error());
      write_file(out_, "old contents");
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().code, ErrorCode::edit_failed) << c.name;
    }
    expect_untouched(c.name);
  }
}

TEST_F(SavePipeline, ZoneEdgeSlackAndTheZoneLimit) {
  // Where the first character's centre lies, on the displayed page.
  SaveRequest probe = request();
  std::vector<ipc::Ch> chars;
  {
    auto doc = open_with_pdfium(source_, std::nullopt);
    ASSERT_TRUE(doc.has_value());
    auto read = read_page_chars(*doc, 0, 100);
    ASSERT_TRUE(read.has_value());
    chars = *read;
  }
  ASSERT_FALSE(chars.empty());
  const float cx = chars[0].x + chars[0].w / 2;
  const float cy = chars[0].y + chars[0].h / 2;
  // A zone whose left edge lies 0.4 left of the centre passes; 0.6, it fails
  // (the zone ends just right of the centre, before the next character).
  for (const auto& [inset, passes] : {std::pair{0.4f, true}, std::pair{0.6f, false}}) {
    SaveRequest r = request();
    r.zones.push_back(RedactZone{cx - inset, cy - 5, inset + 1, 10, 0, false});
    const auto result = save_with_edits(r, copying_stages());
    EXPECT_EQ(result.has_value(), passes) << inset;
    write_file(out_, "old contents");
  }

  SaveRequest many = request();
  many.zones.assign(2001, RedactZone{500, 500, 1, 1, 0, false});
  const auto refused = save_with_edits(many, copying_stages());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ipc::EngineError::too_large("zones biffées"));
  expect_untouched("2001 zones");
  many.zones.resize(2000);
  EXPECT_TRUE(save_with_edits(many, copying_stages()).has_value());
}

}  // namespace
}  // namespace kavro::pdf
