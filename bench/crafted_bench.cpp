// The crafted inputs of tests/engine/crafted_inputs_test.cpp at full size,
// through the real doc-engine, each request on an engine of its own.
//
//   crafted_bench STAGE_DIR WORK_DIR
//     Writes the files into WORK_DIR (for crafted_bench.sh to give to the
//     peers), then prints one line per case: its name, the file, the time
//     from request to reply (ms), the engine's processor time (ms) and peak
//     resident memory (MiB), its start and the opening included, and the
//     reply's beginning.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crafted_files.h"
#include "engine_client.h"

namespace {

// Builds a conversion request in which the kind doubles as the extension of the output:
// from_pdf("docx", "/tmp/x") gives {"FromPdf":{"kind":"docx","dest":"/tmp/x/out.docx"}}. The kind
// goes in unescaped, so it must be a plain word; only the path passes through json_string.
std::string from_pdf(const std::string& kind, const std::string& dir) {
  return "{\"FromPdf\":{\"kind\":\"" + kind + "\",\"dest\":" + bench::json_string(dir + "/out." + kind) + "}}";
}

struct Case {
  const char* name;
  const char* file;
  // False when the request names its own input file, as ToPdf does; no Open is then sent.
  bool open_first;
  // Called once the engine object exists, with the input's full path and that engine's private
  // directory. Output belongs in the latter, which is deleted after the case.
  std::function<std::string(const std::string& file, const std::string& dir)> request;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kavro::test;
  if (argc != 3) bench::die("usage: crafted_bench STAGE_DIR WORK_DIR");
  const std::string stage = argv[1];
  const std::string work = argv[2];
  // WORK_DIR must already exist, since write_file creates files but no directories. Every input is
  // written before the first engine starts, so building them is in no measured time.
  bench::write_file(work + "/letters.pdf", one_letter_objects_pdf(300'000));
  bench::write_file(work + "/grid.pdf", word_grid_pdf(100, 200));
  bench::write_file(work + "/unused.pdf", unused_gibibyte_streams_pdf());
  bench::write_file(work + "/pictures.pdf", repeated_pictures_pdf(500, 60'000, 1000));
  bench::write_file(work + "/note.pdf", long_note_pdf(6'000'000));
  bench::write_file(work + "/large.png", white_png(7700, 7700));
  bench::write_file(work + "/ocrlayer.pdf", invisible_letters_scan_pdf(64'000));
  bench::write_file(work + "/script.pdf", nested_script_form_pdf(8'000'000));
  bench::write_file(work + "/forms.pdf", words_in_drawn_forms_pdf(1000, 100));
  // The same shape at 4,000 and 16,000: work that grows linearly takes about 4 times as long on
  // the second, quadratic work about 16 times. The 500 and 2,000 layers below form the same kind
  // of pair.
  bench::write_file(work + "/names4k.pdf", repeated_script_names_pdf(4'000));
  bench::write_file(work + "/names16k.pdf", repeated_script_names_pdf(16'000));
  bench::write_file(work + "/layers500.pdf", jpeg_under_flate_layers_pdf(500));
  bench::write_file(work + "/layers2000.pdf", jpeg_under_flate_layers_pdf(2'000));
  bench::write_file(work + "/self.pdf", self_drawing_form_pdf(2));
  bench::write_file(work + "/shared.pdf",
                    under_shared_visibility(simple_pdf({PageSpec{300, 200, 0, text_at(20, 100, 12, "Layered"), ""}})));

  // A request without arguments is a bare JSON string, so the quotes are part of what is sent.
  const auto privacy = [](const std::string&, const std::string&) { return std::string("\"Privacy\""); };
  // The open document and the one entry of "others" are the same file, so the engine meets the
  // same content twice in one merge.
  const auto merge_after_itself = [](const std::string& file, const std::string& dir) {
    return "{\"Merge\":{\"others\":[" + bench::json_string(file) +
           "],\"dest\":" + bench::json_string(dir + "/out.pdf") + "}}";
  };
  const auto render = [](const std::string&, const std::string&) {
    return std::string(R"({"Render":{"index":0,"width":1000}})");
  };
  // Rows are printed in this order. Several share a name, so a result is identified by name and
  // file together.
  const std::vector<Case> cases{
      {"TextBlocks", "letters.pdf", true,
       [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); }},
      {"FromPdf xlsx", "letters.pdf", true,
       [](const std::string&, const std::string& dir) { return from_pdf("xlsx", dir); }},
      {"FromPdf docx", "letters.pdf", true,
       [](const std::string&, const std::string& dir) { return from_pdf("docx", dir); }},
      {"FromPdf docx", "grid.pdf", true,
       [](const std::string&, const std::string& dir) { return from_pdf("docx", dir); }},
      {"Privacy", "letters.pdf", true,
       [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }},
      {"Save, a zone", "unused.pdf", true,
       [](const std::string&, const std::string& dir) {
         // kZoneOverSecret is inserted as it stands and must already be valid JSON. The two braces
         // ending the next literal close the Save object and the request.
         return "{\"Save\":{\"out\":" + bench::json_string(dir + "/out.pdf") + ",\"add\":" + kZoneOverSecret +
                R"(,"remove":[],"fields":[],"images":[],"texts":[]}})";
       }},
      {"Render", "pictures.pdf", true, render},
      {"FromPdf pptx", "pictures.pdf", true,
       [](const std::string&, const std::string& dir) { return from_pdf("pptx", dir); }},
      {"Render", "note.pdf", true, render},
      {"Privacy", "note.pdf", true, [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }},
      {"Privacy", "forms.pdf", true, [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }},
      {"Render", "shared.pdf", true, render},
      {"Privacy", "shared.pdf", true,
       [](const std::string&, const std::string&) { return std::string("\"Privacy\""); }},
      {"Scan enhance", "ocrlayer.pdf", true,
       [](const std::string&, const std::string& dir) {
         return "{\"Scan\":{\"op\":\"enhance\",\"indices\":[0],\"out\":" + bench::json_string(dir + "/out.pdf") + "}}";
       }},
      {"Merge", "script.pdf", true,
       [](const std::string& file, const std::string& dir) {
         return "{\"Merge\":{\"others\":[" + bench::json_string(file) +
                "],\"dest\":" + bench::json_string(dir + "/out.pdf") + "}}";
       }},
      {"Merge", "names4k.pdf", true, merge_after_itself},
      {"Merge", "names16k.pdf", true, merge_after_itself},
      {"Privacy", "layers500.pdf", true, privacy},
      {"Privacy", "layers2000.pdf", true, privacy},
      {"Render", "self.pdf", true, render},
      {"TextBlocks", "self.pdf", true,
       [](const std::string&, const std::string&) { return std::string(R"({"TextBlocks":{"page":0}})"); }},
      {"ToPdf", "large.png", false,
       [](const std::string& file, const std::string& dir) {
         return "{\"ToPdf\":{\"files\":[" + bench::json_string(file) +
                "],\"dest\":" + bench::json_string(dir + "/out.pdf") + ",\"lang\":\"fr\"}}";
       }},
  };
  std::printf("%-14s %-14s %10s %10s %10s  %s\n", "case", "file", "ms", "cpu ms", "peak MiB", "reply");
  for (const Case& c : cases) {
    // mkdtemp replaces the X's in place, so the template must be a writable array, made anew on
    // each pass: a second call on a used one would fail.
    char private_dir[] = "/tmp/kavro-crafted-engine-XXXXXX";
    if (::mkdtemp(private_dir) == nullptr) bench::die("mkdtemp");
    const std::string file = work + "/" + c.file;
    // The constructor returns right after the fork, without waiting for the engine to be ready. An
    // Opened reply shows that start-up is over; with no Open, whatever remains of it falls inside
    // the timed request.
    bench::Engine engine(stage, private_dir);
    if (c.open_first && engine.request(bench::open_request(file)).second.rfind("{\"Opened\":", 0) != 0) {
      bench::die("open " + file);
    }
    const auto asked = bench::Clock::now();
    const auto reply = engine.request(c.request(file, private_dir));
    const double ms = bench::ms_since(asked);
    // Must follow the time reading, as it closes the pipes and blocks until the engine exits;
    // processor time and peak memory come from that wait. The destructor's later call then finds
    // nothing left to do.
    const bench::Engine::Usage used = engine.finish();
    // Kind byte 1 marks a binary payload, shown only by its size. Other replies are printed as
    // text whatever they say, so an error reply to the measured request appears in its row and the
    // run goes on.
    const std::string said = reply.first == 1 ? "<raw " + std::to_string(reply.second.size()) + ">" : reply.second;
    std::printf("%-14s %-14s %10.1f %10.1f %10.1f  %s\n", c.name, c.file, ms, used.cpu_ms,
                static_cast<double>(used.peak_kib) / 1024.0, said.substr(0, 40).c_str());
    // Standard output is fully buffered when it goes to a file or pipe; flushing shows each row as
    // its case ends and keeps it if a later case is interrupted.
    std::fflush(stdout);
    [[maybe_unused]] const int removed = std::system(("rm -rf '" + std::string(private_dir) + "'").c_str());
  }
  return 0;
}
