// Text recognition through the real engine: each image (PGM or PPM) given on
// the command line is wrapped as an image-only PDF page at its resolution,
// made searchable with Scan "ocr" (twice, the second time with the models
// loaded), and the text of the result written beside it; the time of each
// Scan, the engine's processor time for the second, its peak resident memory
// and address space are printed.
//
//   ocr_bench OUT_DIR IMAGE.pnm[@DPI]...
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_client.h"
#include "pdf/compress/image_codec.h"
#include "pdf_builder.h"

namespace {

std::string read_all_file(const std::string& path) {
  std::string out;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) bench::die("cannot read " + path);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
  std::fclose(file);
  return out;
}

void write_all_file(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) bench::die("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A binary PGM or PPM ("P5" or "P6", maxval 255).
kavro::pdf::Image read_pnm(const std::string& path) {
  const std::string data = read_all_file(path);
  std::size_t at = 2;
  auto number = [&] {
    while (at < data.size() && (data[at] < '0' || data[at] > '9')) {
      if (data[at] == '#') at = data.find('\n', at);
      ++at;
    }
    std::size_t value = 0;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
      value = value * 10 + static_cast<std::size_t>(data[at++] - '0');
    }
    return value;
  };
  const std::size_t w = number(), h = number();
  number();
  ++at;
  const std::size_t channels = data.compare(0, 2, "P6") == 0 ? 3 : 1;
  if ((channels == 1 && data.compare(0, 2, "P5") != 0) || data.size() < at + w * h * channels) {
    bench::die(path + " is not an 8-bit PGM or PPM");
  }
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), channels,
          std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at), data.end())};
}

std::string image_page_pdf(const kavro::pdf::Image& image, double dpi) {
  const auto jpeg = kavro::pdf::encode_jpeg(image, 90);
  if (!jpeg) bench::die("JPEG encoding failed");
  const std::string w = std::to_string(image.width * 72.0 / dpi), h = std::to_string(image.height * 72.0 / dpi);
  const std::string draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
  return kavro::test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
          "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
          std::to_string(image.height) + " /ColorSpace " + (image.channels == 3 ? "/DeviceRGB" : "/DeviceGray") +
          " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg->size()) + " >>\nstream\n" + *jpeg +
          "\nendstream",
  });
}

long peak_address_space_kib = 0;

// A "Vm...:" figure of /proc/PID/status, in KiB.
long status_kib(pid_t pid, const std::string& key) {
  const std::string status = read_all_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find(key);
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + key.size(), nullptr, 10);
}

// User and system time of a process so far, from /proc/PID/stat.
double cpu_ms(pid_t pid) {
  const std::string stat = read_all_file("/proc/" + std::to_string(pid) + "/stat");
  // Fields after the command name, which may hold spaces: state is field 3,
  // utime and stime fields 14 and 15.
  std::size_t at = stat.rfind(')') + 2;
  for (int field = 3; field < 14; ++field) at = stat.find(' ', at) + 1;
  char* end = nullptr;
  const double user = std::strtod(stat.c_str() + at, &end);
  const double system = std::strtod(end, nullptr);
  return (user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Timing {
  double first_ms = 0;   // models loaded on the way
  double second_ms = 0;  // models already loaded: the time of a page
  double second_cpu_ms = 0;
  bench::Engine::Usage usage;
};

// Opens `pdf` in a fresh engine and recognises it twice, the second time with
// the models loaded; the result of the first is kept at `out`.
Timing recognise(const std::string& stage, const std::string& dir, const std::string& pdf, const std::string& out) {
  bench::Engine engine(stage, dir);
  Timing timing;
  for (const std::string& dest : {out, out + ".again.pdf"}) {
    const auto opened = engine.request("{\"Open\":{\"path\":" + bench::json_string(pdf) + ",\"password\":null}}");
    if (opened.second.rfind("{\"Opened\"", 0) != 0) bench::die("Open: " + opened.second);
    const auto start = bench::Clock::now();
    const double cpu_start = cpu_ms(engine.pid());
    const auto reply =
        engine.request("{\"Scan\":{\"op\":\"ocr\",\"indices\":[],\"out\":" + bench::json_string(dest) + "}}");
    (dest == out ? timing.first_ms : timing.second_ms) = bench::ms_since(start);
    timing.second_cpu_ms = cpu_ms(engine.pid()) - cpu_start;
    if (reply.second != "\"Done\"") bench::die("Scan: " + reply.second);
  }
  peak_address_space_kib = status_kib(engine.pid(), "VmPeak:");
  timing.usage = engine.finish();
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) bench::die("usage: ocr_bench OUT_DIR IMAGE.pgm[@DPI]...");
  const std::string stage = KAVRO_STAGE_DIR, dir = argv[1];
  ::mkdir((dir + "/engine").c_str(), 0700);
  const std::string private_dir = dir + "/engine";
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    double dpi = 300;
    if (const auto at = arg.rfind('@'); at != std::string::npos) {
      dpi = std::stod(arg.substr(at + 1));
      arg.resize(at);
    }
    const kavro::pdf::Image image = read_pnm(arg);
    const std::string pdf = arg + ".pdf", out = private_dir + "/out.pdf";
    write_all_file(pdf, image_page_pdf(image, dpi));
    const Timing t = recognise(stage, private_dir, pdf, out);
    std::rename(out.c_str(), (arg + ".ocr.pdf").c_str());
    std::printf(
        "%s %u x %u px: %.0f ms, %.0f ms with loading the models, %.0f ms processor time, engine peak %ld MiB "
        "resident, %ld MiB address space\n",
        arg.c_str(), image.width, image.height, t.second_ms, t.first_ms, t.second_cpu_ms, t.usage.peak_kib / 1024,
        peak_address_space_kib / 1024);
  }
  return 0;
}
