// Crafted inputs through the real engine, one row each: the file is built
// here, sent to an engine of its own, and the reply must come with its code
// within a time and a peak memory that hold on a busy 2-core machine (what
// the work itself costs is measured by bench/crafted_bench.sh).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "crafted_files.h"
#include "engine_harness.h"

namespace kavro::test {
namespace {

struct Row {
  const char* name;  // letters, digits and underscores: the name of its test
  // Writes the input into the directory and returns its path.
  std::function<std::string(const std::string& dir)> input;
  bool open_first;  // the input is opened as the engine's document first
  // The request, given the input's path and the engine's private directory.
  std::function<std::string(const std::string& input, const std::string& private_dir)> request;
  std::string reply;  // what the reply begins with; "<raw" for bytes
  int seconds;        // from the request to its reply, stretched by the time factor
  int peak_mib;       // the engine's peak resident memory, its start and the opening included
  // Requests sent after it, each with what its reply begins with, each
  // within the same time: the engine goes on answering.
  std::vector<std::pair<std::string, std::string>> then = {};
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string written(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  write_file(path, bytes);
  return path;
}

std::string from_pdf(const std::string& kind, const std::string& private_dir) {
  return "{\"FromPdf\":{\"kind\":" + json_quote(kind) + ",\"dest\":" + json_quote(private_dir + "/out." + kind) + "}}";
}

// One line of text, all of it under a membership with a shared visibility
// expression.
std::string shared_visibility_page() {
  return under_shared_visibility(simple_pdf({PageSpec{300, 200, 0, text_at(20, 100, 12, "Layered words"), ""}}));
}

// The peak resident memory of a running process, in MiB; -1 when unknown.
long peak_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

// Under AddressSanitizer the resident peak holds its shadow memory, the red
// zones around each block and the quarantine of freed ones, not what the
// engine itself needs: only the reply and its time are checked there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsTheEngines = false;
#else
constexpr bool kPeakIsTheEngines = true;
#endif

// One page with "Secret" under kZoneOverSecret, its tree's node naming
// itself as its parent: PDFium follows /Parent for what a page inherits.
std::string parent_loop_pdf() {
  const std::string secret = text_at(300, 700, 14, "Secret");
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(secret.size()) + " >>\nstream\n" + secret + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// A form whose default font is the page tree's node: qpdf copies no such
// node, and hands back an empty handle when asked for one by itself.
std::string font_is_the_page_tree_pdf() {
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /Font << /Helv 2 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nom) /V (Jean) /DA (/Helv 10 Tf 0 g) /Rect [72 700 272 720] "
      "/P 3 0 R >>",
  });
}

// A LibreOffice export of the tests' fixtures through qpdf's editable form,
// one line of it changed by `edit` (a sed expression).
std::string edited_export(const std::string& dir, const std::string& fixture, const std::string& edit) {
  const std::string qdf = dir + "/edited.qdf", out = dir + "/edited.pdf";
  command_output("qpdf --qdf --object-streams=disable '" + std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/" +
                 fixture + "' '" + qdf + "' && sed -i '" + edit + "' '" + qdf + "' && fix-qdf '" + qdf + "' > '" + out +
                 "'");
  return out;
}

std::string zone_save(const std::string& engine_dir) {
  return "{\"Save\":{\"out\":" + json_quote(engine_dir + "/out.pdf") + ",\"add\":" + kZoneOverSecret +
         R"(,"remove":[],"fields":[],"images":[],"texts":[]}})";
}

std::string dossier_twice(const std::string& input, const std::string& engine_dir) {
  return "{\"Dossier\":{\"parts\":[{\"path\":" + json_quote(input) +
         ",\"title\":\"A\"},{\"path\":" + json_quote(input) +
         ",\"title\":\"B\"}],\"opts\":{\"title\":\"T\",\"toc\":true},\"dest\":" + json_quote(engine_dir + "/out.pdf") +
         "}}";
}

std::string render_request(const std::string& /*input*/, const std::string& /*private_dir*/) {
  return R"({"Render":{"index":0,"width":600}})";
}

constexpr const char* kRefused = R"({"Err":"too_large:draw_time"})";

// What follows a page refused for its drawing: its text and characters read
// when loading it is allowed, refused when it is not; drawing it again
// refused at once. A page drawn is read and drawn again.
const std::vector<std::pair<std::string, std::string>> kReadAfter = {
    {R"({"Text":{"index":0}})", R"({"Text":)"},
    {R"({"PageChars":{"page":0}})", R"({"Chars":)"},
    {R"({"Render":{"index":0,"width":300}})", kRefused},
};
const std::vector<std::pair<std::string, std::string>> kDrawnAfter = {
    {R"({"Text":{"index":0}})", R"({"Text":)"},
    {R"({"PageChars":{"page":0}})", R"({"Chars":)"},
    {R"({"Render":{"index":0,"width":300}})", "<raw"},
};
const std::vector<std::pair<std::string, std::string>> kRefusedAfter = {
    {R"({"Text":{"index":0}})", R"({"Text":"")"},
    {R"({"PageChars":{"page":0}})", kRefused},
    {R"({"Render":{"index":0,"width":300}})", kRefused},
};

const Row kRows[] = {
    // Every object's text used to be asked for alone, each time walking the
    // whole page's characters.
    {"TextBlocks_of_300000_one_letter_objects",
     [](const std::string& dir) { return written(dir, "letters.pdf", one_letter_objects_pdf(300'000)); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); },
     R"({"Blocks":[{)", 30, 400},
    {"FromPdf_xlsx_of_300000_one_letter_objects",
     [](const std::string& dir) { return written(dir, "letters.pdf", one_letter_objects_pdf(300'000)); }, true,
     [](const std::string&, const std::string& engine_dir) { return from_pdf("xlsx", engine_dir); }, "\"Done\"", 60,
     600},
    // Each merge of two table columns asked again of every pair whether a
    // row keeps it apart: minutes for a grid of 20,000 words.
    {"FromPdf_docx_of_a_grid_of_20000_words",
     [](const std::string& dir) { return written(dir, "grid.pdf", word_grid_pdf(100, 200)); }, true,
     [](const std::string&, const std::string& engine_dir) { return from_pdf("docx", engine_dir); }, "\"Done\"", 60,
     600},
    // Object streams are inflated where an object in them is used: a save
    // that inflated every one read two gibibytes.
    {"Save_with_a_zone_of_unused_gibibyte_object_streams",
     [](const std::string& dir) { return written(dir, "unused.pdf", unused_gibibyte_streams_pdf()); }, true,
     [](const std::string&, const std::string& engine_dir) {
       return "{\"Save\":{\"out\":" + json_quote(engine_dir + "/out.pdf") + ",\"add\":" + kZoneOverSecret +
              R"(,"remove":[],"fields":[],"images":[],"texts":[]}})";
     },
     "\"Done\"", 30, 300},
    // Each drawing decodes its picture again: the drawing is given up.
    {"Render_of_60000_drawings_of_100_pictures",
     [](const std::string& dir) { return written(dir, "pictures.pdf", repeated_pictures_pdf(100, 60'000, 1000)); },
     true, [](const std::string&, const std::string&) { return std::string(R"({"Render":{"index":0,"width":1000}})"); },
     R"({"Err":"too_large:draw_time"})", 45, 800},
    {"FromPdf_pptx_of_60000_drawings_of_100_pictures",
     [](const std::string& dir) { return written(dir, "pictures.pdf", repeated_pictures_pdf(100, 60'000, 1000)); },
     true, [](const std::string&, const std::string& engine_dir) { return from_pdf("pptx", engine_dir); },
     R"({"Err":"too_large:draw_time"})", 45, 800},
    // PDFium lays out the whole text of a note in a popup it never draws.
    {"Render_of_a_note_of_6_MB",
     [](const std::string& dir) { return written(dir, "note.pdf", long_note_pdf(6'000'000)); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"Render":{"index":0,"width":1000}})"); },
     "<raw", 15, 300},
    {"Privacy_of_a_note_of_6_MB",
     [](const std::string& dir) { return written(dir, "note.pdf", long_note_pdf(6'000'000)); }, true,
     [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }, R"({"Privacy":{)", 20, 300},
    // PDFium walks a layer-visibility expression along every path, for each
    // object it governs, in steps a drawing cannot pause: 20 arrays naming
    // one another three times each held a drawing, and the report's, for
    // hours. Such a page is not drawn; it is still searched, reported and
    // exported. On page content, on a form's own membership, and on
    // LibreOffice 7.4's export of tests/fixtures/libreoffice-salary.fodt.
    {"Render_of_a_page_under_a_shared_visibility_expression",
     [](const std::string& dir) { return written(dir, "shared.pdf", shared_visibility_page()); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"Render":{"index":0,"width":1000}})"); },
     R"({"Err":"too_large:draw_time"})", 10, 300},
    {"Render_of_a_form_under_a_shared_visibility_expression",
     [](const std::string& dir) { return written(dir, "form.pdf", form_under_shared_visibility_pdf()); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"Render":{"index":0,"width":1000}})"); },
     R"({"Err":"too_large:draw_time"})", 10, 300},
    {"Render_of_an_exported_page_under_a_shared_visibility_expression",
     [](const std::string& dir) {
       const std::string exported = read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-salary.pdf");
       return written(dir, "exported.pdf", under_shared_visibility(exported));
     },
     true, [](const std::string&, const std::string&) { return std::string(R"({"Render":{"index":0,"width":200}})"); },
     R"({"Err":"too_large:draw_time"})", 10, 300},
    {"FindAll_on_a_page_under_a_shared_visibility_expression",
     [](const std::string& dir) { return written(dir, "shared.pdf", shared_visibility_page()); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"FindAll":{"query":"layered"}})"); },
     R"({"Hits":[[0,1]]})", 10, 300},
    {"Privacy_of_a_page_under_a_shared_visibility_expression",
     [](const std::string& dir) { return written(dir, "shared.pdf", shared_visibility_page()); }, true,
     [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }, R"({"Privacy":{)", 10, 300},
    {"FromPdf_docx_of_a_page_under_a_shared_visibility_expression",
     [](const std::string& dir) { return written(dir, "shared.pdf", shared_visibility_page()); }, true,
     [](const std::string&, const std::string& engine_dir) { return from_pdf("docx", engine_dir); }, "\"Done\"", 10,
     300},
    // A join that renames a field renames it in the scripts too, in one pass
    // whatever the nesting of their brackets.
    {"Merge_renaming_in_a_script_of_8_MB",
     [](const std::string& dir) { return written(dir, "script.pdf", nested_script_form_pdf(8'000'000)); }, true,
     [](const std::string& input, const std::string& engine_dir) {
       return "{\"Merge\":{\"others\":[" + json_quote(input) + "],\"dest\":" + json_quote(engine_dir + "/out.pdf") +
              "}}";
     },
     "\"Done\"", 20, 300},
    // Every object drawn through a form is examined, up to the page's bound
    // of objects, each text against every cover drawn after it.
    {"Privacy_of_a_form_of_words_under_squares_drawn_1000_times",
     [](const std::string& dir) { return written(dir, "forms.pdf", words_in_drawn_forms_pdf(1000, 100)); }, true,
     [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }, R"({"Privacy":{)", 60, 400},
    // The hidden-text reading counts operands and bytes, not only operators:
    // it used to read every drawing of the form to the end (gigabytes).
    {"Privacy_of_a_120_KB_form_of_operands_drawn_2000_times",
     [](const std::string& dir) { return written(dir, "operands.pdf", operand_form_pdf(2000)); }, true,
     [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }, R"({"Privacy":{)", 60, 400},
    // PDFium's copy of a page for burning followed the loop for ever.
    {"Save_with_a_zone_on_a_page_under_a_parent_loop",
     [](const std::string& dir) { return written(dir, "loop.pdf", parent_loop_pdf()); }, true,
     [](const std::string&, const std::string& engine_dir) { return zone_save(engine_dir); }, "\"Done\"", 20, 300},
    {"Save_with_a_zone_on_a_LibreOffice_export_under_a_parent_loop",
     [](const std::string& dir) {
       return edited_export(dir, "libreoffice-text-scaled.pdf", "s|^  /Type /Pages$|  /Type /Pages /Parent 4 0 R|");
     },
     true, [](const std::string&, const std::string& engine_dir) { return zone_save(engine_dir); }, "\"Done\"", 20,
     300},
    // The second file's form brought its font in as an empty handle, which
    // ended the engine when the joined model was freed.
    {"Dossier_twice_of_a_form_whose_font_is_the_page_tree",
     [](const std::string& dir) { return written(dir, "font.pdf", font_is_the_page_tree_pdf()); }, true, dossier_twice,
     "\"Done\"", 20, 300},
    {"Dossier_twice_of_a_LibreOffice_form_whose_font_is_the_page_tree",
     [](const std::string& dir) { return edited_export(dir, "office_form.pdf", "s|^  /He 20 0 R$|  /He 8 0 R|"); },
     true, dossier_twice, "\"Done\"", 20, 300},
    // PDFium builds a form for each drawing of one, its content read again,
    // 40 forms deep: a form drawing itself twice ran the engine out of memory
    // in whatever loaded the page. Such a page is refused at once, as is
    // LibreOffice's placed page made to draw itself; a form drawing itself
    // once, and 2^14 forms in all, still load.
    {"Render_of_a_page_whose_form_draws_itself_twice",
     [](const std::string& dir) { return written(dir, "self.pdf", self_drawing_form_pdf(2)); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"Render":{"index":0,"width":600}})"); },
     R"({"Err":"too_large:draw_time"})", 10, 200},
    {"TextBlocks_of_a_page_whose_form_draws_itself_twice",
     [](const std::string& dir) { return written(dir, "self.pdf", self_drawing_form_pdf(2)); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); },
     R"({"Err":"too_large:draw_time"})", 10, 200},
    {"Privacy_of_a_page_whose_form_draws_itself_twice",
     [](const std::string& dir) { return written(dir, "self.pdf", self_drawing_form_pdf(2)); }, true,
     [](const std::string&, const std::string&) { return std::string("\"Privacy\""); },
     R"({"Err":"too_large:draw_time"})", 10, 200},
    {"Save_with_a_zone_on_a_page_whose_form_draws_itself_twice",
     [](const std::string& dir) { return written(dir, "self.pdf", self_drawing_form_pdf(2)); }, true,
     [](const std::string&, const std::string& engine_dir) { return zone_save(engine_dir); },
     R"({"Err":"too_large:draw_time"})", 10, 200},
    {"TextBlocks_of_a_LibreOffice_placed_page_drawing_itself_twice",
     [](const std::string& dir) {
       return edited_export(dir, "libreoffice-placed-pdf.pdf",
                            "s|^      /F1 13 0 R$|      /F1 13 0 R >> /XObject << /Im5 11 0 R|;"
                            "s|^0 g BT /F1 24 Tf 40 160 Td|/Im5 Do /Im5 Do 0 g BT /F1 24 Tf 40 160 Td|");
     },
     true, [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); },
     R"({"Err":"too_large:draw_time"})", 10, 200},
    {"TextBlocks_of_a_page_whose_listed_contents_draw_a_form_drawing_itself_twice",
     [](const std::string& dir) { return written(dir, "listed.pdf", self_drawing_form_pdf(2, true)); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); },
     R"({"Err":"too_large:draw_time"})", 10, 200},
    {"TextBlocks_of_a_page_whose_form_draws_itself_once",
     [](const std::string& dir) { return written(dir, "once.pdf", self_drawing_form_pdf(1)); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); },
     R"({"Blocks":[{)", 10, 200},
    // Contents PDFium reads while it draws, past the page's own forms: a
    // form drawing itself twice reached through a pattern's cell, a Type 3
    // glyph, an appearance, a soft mask's group, the page's resources (its
    // own hold no XObjects) or after an inline image, ran the engine out of
    // memory; a pattern whose cell draws the form it fills, a soft mask
    // whose group sets it, and patterns painting with one another spun for
    // ever. Each is refused at once, and the engine answers what follows.
    {"Render_of_a_pattern_cell_drawing_a_form_that_draws_itself_twice",
     [](const std::string&
            dir) { return written(dir, "reached.pdf", reaching_doubling_form_pdf(Reached::pattern_cell)); },
     true, render_request, kRefused, 10, 200, kReadAfter},
    {"Render_of_a_Type_3_glyph_drawing_a_form_that_draws_itself_twice",
     [](const std::string&
            dir) { return written(dir, "reached.pdf", reaching_doubling_form_pdf(Reached::type3_glyph)); },
     true, render_request, kRefused, 10, 200, kRefusedAfter},
    {"Render_of_a_Type_3_glyph_drawing_a_form_that_draws_itself_twice_through_the_font_resources",
     [](const std::string& dir) {
       return written(dir, "reached.pdf", reaching_doubling_form_pdf(Reached::type3_font_resources));
     },
     true, render_request, kRefused, 10, 200, kRefusedAfter},
    {"Render_of_an_appearance_drawing_a_form_that_draws_itself_twice",
     [](const std::string&
            dir) { return written(dir, "reached.pdf", reaching_doubling_form_pdf(Reached::appearance)); },
     true, render_request, kRefused, 10, 200, kReadAfter},
    {"Render_of_a_soft_mask_group_drawing_a_form_that_draws_itself_twice",
     [](const std::string&
            dir) { return written(dir, "reached.pdf", reaching_doubling_form_pdf(Reached::soft_mask_group)); },
     true, render_request, kRefused, 10, 200, kReadAfter},
    {"Render_of_a_form_drawing_itself_twice_through_the_page_resources",
     [](const std::string&
            dir) { return written(dir, "reached.pdf", reaching_doubling_form_pdf(Reached::page_resources)); },
     true, render_request, kRefused, 10, 200, kRefusedAfter},
    {"Render_of_a_form_drawing_itself_twice_after_an_inline_image",
     [](const std::string&
            dir) { return written(dir, "reached.pdf", reaching_doubling_form_pdf(Reached::after_inline_image)); },
     true, render_request, kRefused, 10, 200, kRefusedAfter},
    // The root of a tree as deep as pages are listed holds the page's
    // resources: measured as PDFium inherits them, up the whole Parent chain.
    {"Render_of_a_form_drawing_itself_twice_inherited_from_1024_levels_up",
     [](const std::string& dir) { return written(dir, "deep.pdf", deep_inherited_doubling_form_pdf(1024)); }, true,
     render_request, kRefused, 10, 200, kRefusedAfter},
    // A tree the guard cannot follow to the page, which PDFium follows: every
    // page is measured.
    {"Render_of_a_form_drawing_itself_twice_under_a_node_without_a_count",
     [](const std::string& dir) { return written(dir, "uncounted.pdf", deep_inherited_doubling_form_pdf(3, false)); },
     true, render_request, kRefused, 10, 200, kRefusedAfter},
    {"TextBlocks_of_a_LibreOffice_placed_page_drawing_itself_through_the_page_resources",
     [](const std::string& dir) {
       return edited_export(dir, "libreoffice-placed-pdf.pdf",
                            "s|^0 g BT /F1 24 Tf 40 160 Td|/Im4 Do /Im4 Do 0 g BT /F1 24 Tf 40 160 Td|");
     },
     true, [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); }, kRefused,
     10, 200, kRefusedAfter},
    {"Render_of_a_pattern_whose_cell_draws_the_form_it_fills",
     [](const std::string& dir) { return written(dir, "itself.pdf", drawing_itself_pdf(false)); }, true, render_request,
     kRefused, 10, 200, kReadAfter},
    {"Render_of_a_soft_mask_whose_group_sets_it",
     [](const std::string& dir) { return written(dir, "itself.pdf", drawing_itself_pdf(true)); }, true, render_request,
     kRefused, 10, 200, kReadAfter},
    {"Render_of_40_patterns_each_painting_twice_with_the_next",
     [](const std::string& dir) { return written(dir, "chain.pdf", pattern_chain_pdf(40)); }, true, render_request,
     kRefused, 10, 200, kReadAfter},
    // Drawn, then read as the page view reads a page it shows: forms and
    // page objects past what memory holds are refused (2^18 - 1 nested
    // forms took 2.4 GB, 18 million operators 1.6 GB, and reading them after
    // built a second copy); a plan of 50,000 placed blocks draws and reads.
    {"Render_and_reading_of_262143_forms_within_one_another",
     [](const std::string& dir) { return written(dir, "nested.pdf", doubling_forms_pdf(18)); }, true, render_request,
     kRefused, 10, 200, kRefusedAfter},
    // The save burns zone pages in copies made in memory, which the guard
    // has no file to measure: the file's pages are measured first.
    {"Save_with_a_zone_on_262143_forms_within_one_another",
     [](const std::string& dir) { return written(dir, "nested.pdf", doubling_forms_pdf(18)); }, true,
     [](const std::string&, const std::string& engine_dir) { return zone_save(engine_dir); }, kRefused, 10, 200},
    {"Render_and_reading_of_18_million_path_operators",
     [](const std::string& dir) { return written(dir, "paths.pdf", stroked_paths_pdf(6'000'000)); }, true,
     render_request, kRefused, 30, 600, kRefusedAfter},
    // Read by the quick reader (its data inflates to less than 64 MB).
    {"Render_and_reading_of_12_million_path_operators",
     [](const std::string& dir) { return written(dir, "paths.pdf", stroked_paths_pdf(4'000'000)); }, true,
     render_request, kRefused, 30, 600, kRefusedAfter},
    {"Render_and_reading_of_140000_placed_blocks",
     [](const std::string& dir) { return written(dir, "blocks.pdf", placed_blocks_pdf(140'000)); }, true, render_request,
     kRefused, 10, 200, kRefusedAfter},
    {"Render_and_reading_of_50000_placed_blocks",
     [](const std::string& dir) { return written(dir, "blocks.pdf", placed_blocks_pdf(50'000)); }, true, render_request,
     "<raw", 30, 900, kDrawnAfter},
    // One appearance shown 50,000 times draws, as other renderers draw it.
    {"Render_of_50000_annotations_sharing_one_appearance",
     [](const std::string& dir) { return written(dir, "notes.pdf", shared_appearance_pdf(50'000)); }, true,
     render_request, "<raw", 30, 900, kDrawnAfter},
    // PDFium builds an appearance for every annotation showing it: 50,000
    // of 240 strokes each (some 2 GB) are refused at once, and read.
    {"Render_of_50000_annotations_sharing_an_appearance_of_240_strokes",
     [](const std::string& dir) {
       std::string strokes = "0 0 1 RG";
       for (int i = 0; i < 240; ++i) strokes += i % 2 == 0 ? " 0 0 m 10 10 l" : " S";
       return written(dir, "notes.pdf", shared_appearance_pdf(50'000, strokes));
     },
     true, render_request, kRefused, 10, 400, kReadAfter},
    {"Render_of_16383_forms_drawn_within_one_another",
     [](const std::string& dir) { return written(dir, "doubling.pdf", doubling_forms_pdf(14)); }, true,
     [](const std::string&, const std::string&) { return std::string(R"({"Render":{"index":0,"width":600}})"); },
     "<raw", 20, 400},
    // Whole, only larger than a page of the conversion takes: refused from its
    // header, not called damaged.
    {"ToPdf_of_a_59_megapixel_png",
     [](const std::string& dir) { return written(dir, "large.png", white_png(7700, 7700)); }, false,
     [](const std::string& input, const std::string& engine_dir) {
       return "{\"ToPdf\":{\"files\":[" + json_quote(input) + "],\"dest\":" + json_quote(engine_dir + "/out.pdf") +
              ",\"lang\":\"fr\"}}";
     },
     R"({"Err":"too_large:pixels"})", 10, 200},
    // The office reader opened it and waited for a writer for ever.
    {"ToPdf_of_a_pipe_named_docx",
     [](const std::string& dir) {
       const std::string path = dir + "/tube.docx";
       return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
     },
     false,
     [](const std::string& input, const std::string& engine_dir) {
       return "{\"ToPdf\":{\"files\":[" + json_quote(input) + "],\"dest\":" + json_quote(engine_dir + "/out.pdf") +
              ",\"lang\":\"fr\"}}";
     },
     R"({"Err":"io:not_file"})", 10, 200},
};

class CraftedInput : public ::testing::TestWithParam<Row> {};

TEST_P(CraftedInput, AnswersWithinItsTimeAndMemory) {
  const Row& row = GetParam();
  const std::string input = row.input(make_temp_dir());
  EngineProcess engine;
  if (row.open_first) {
    ASSERT_EQ(engine.request(open_request(input)).rfind("{\"Opened\":", 0), 0u);
  }

  std::vector<std::pair<std::string, std::string>> asks{{row.request(input, engine.private_dir()), row.reply}};
  asks.insert(asks.end(), row.then.begin(), row.then.end());
  for (const auto& [request, expected] : asks) {
    SCOPED_TRACE(request);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.send(request));
    const auto reply = engine.read_reply();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    ASSERT_TRUE(reply.has_value()) << "no reply after " << ms << " ms";
    const std::string text = reply->kind == 1 ? "<raw " + std::to_string(reply->payload.size()) + ">" : reply->payload;
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text.substr(0, 200);
    EXPECT_LE(ms, wait_ms(row.seconds * 1000));
  }
  const long peak = peak_mib(engine.pid());
  EXPECT_GT(peak, 0);
  if (kPeakIsTheEngines) {
    EXPECT_LE(peak, row.peak_mib);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CraftedInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kavro::test
