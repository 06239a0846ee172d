// What the independent PDF tools say about a file the engine wrote.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "ipc/json_reader.h"

namespace kavro::test {

// Standard output of a shell command.
inline std::string tool_output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

inline bool qpdf_check_clean(const std::string& path) {
  return std::system(("qpdf --check '" + path + "' > /dev/null 2>&1").c_str()) == 0;
}

// One line per resource name that a page of the file, or a drawing it
// reaches (forms, tiling patterns, Type 3 glyphs, soft masks, annotation
// appearances), uses and its resources lack (resource_closure.py); empty when
// every name is found.
inline std::string missing_resources(const std::string& path) {
  return tool_output("python3 '" + std::string(KAVRO_SOURCE_DIR) + "/tests/engine/resource_closure.py' '" + path +
                     "' 2>&1");
}

// The same, then one line per resource that a page or a drawing it reaches
// lists and does not draw (resource_closure.py --unused): empty when each
// lists what it draws and nothing else.
inline std::string missing_or_unused_resources(const std::string& path) {
  return tool_output("python3 '" + std::string(KAVRO_SOURCE_DIR) + "/tests/engine/resource_closure.py' --unused '" +
                     path + "' 2>&1");
}

// The width and height of every picture `mutool extract` takes out of a
// file (as PNG files; any other kind counts as 0 x 0).
inline std::vector<std::pair<int, int>> extracted_pictures(const std::string& path) {
  const std::string dir = make_temp_dir();
  command_output("cd '" + dir + "' && mutool extract '" + path + "' 2>/dev/null");
  std::vector<std::pair<int, int>> sizes;
  for (const std::string& name : dir_entries(dir)) {
    if (!name.starts_with("image-")) continue;
    const std::string png = read_file(dir + "/" + name);
    const auto be32 = [&](std::size_t at) {
      int value = 0;
      for (std::size_t i = at; i < at + 4 && i < png.size(); ++i)
        value = value * 256 + static_cast<unsigned char>(png[i]);
      return value;
    };
    sizes.emplace_back(name.ends_with(".png") ? be32(16) : 0, name.ends_with(".png") ? be32(20) : 0);
  }
  command_output("rm -rf '" + dir + "'");
  return sizes;
}

// The file's objects as qpdf's JSON shows them: "N G R" -> value (a stream
// by its dictionary).
inline std::map<std::string, ipc::JsonValue> objects_of(const std::string& path) {
  ipc::JsonValue root;
  ipc::JsonError error;
  std::map<std::string, ipc::JsonValue> out;
  if (!ipc::parse_json_value(tool_output("qpdf --json=2 --json-key=qpdf '" + path + "'"), root, error, 1000)) {
    return out;
  }
  const ipc::JsonValue* qpdf = root.find("qpdf");
  if (qpdf == nullptr || qpdf->items.size() != 2) return out;
  for (const auto& [key, entry] : qpdf->items[1].members) {
    if (!key.starts_with("obj:")) continue;
    if (const auto* value = entry.find("value")) {
      out[key.substr(4)] = *value;
    } else if (const auto* stream = entry.find("stream")) {
      if (const auto* dict = stream->find("dict")) out[key.substr(4)] = *dict;
    }
  }
  return out;
}

// One line per page: its 1-based position, then the 1-based page each of its
// links leads to, "?" for a link that leads to no page; names of
// destinations are looked up in the catalog's name tree and Dests
// dictionary, as a reader follows them.
inline std::string link_pages(const std::string& path) {
  return tool_output(
      "qpdf --json '" + path +
      "' | python3 -c '\n"
      "import json,sys\n"
      "d=json.load(sys.stdin)\n"
      "o=d[\"qpdf\"][1]\n"
      "def get(x):\n"
      "  while isinstance(x,str) and (\"obj:\"+x) in o:\n"
      "    e=o[\"obj:\"+x]\n"
      "    x=e[\"value\"] if \"value\" in e else e[\"stream\"][\"dict\"]\n"
      "  return x\n"
      "pages=[p[\"object\"] for p in d[\"pages\"]]\n"
      "cat=get(o[\"trailer\"][\"value\"][\"/Root\"])\n"
      "tree={}\n"
      "def walk(n,depth):\n"
      "  n=get(n)\n"
      "  if depth>20 or not isinstance(n,dict): return\n"
      "  a=get(n.get(\"/Names\",[]))\n"
      "  for i in range(0,len(a)-1,2): tree.setdefault(a[i],a[i+1])\n"
      "  for k in get(n.get(\"/Kids\",[])): walk(k,depth+1)\n"
      "walk(get(cat.get(\"/Names\",{})).get(\"/Dests\",{}),0)\n"
      "dests=get(cat.get(\"/Dests\",{}))\n"
      "def page(dest):\n"
      "  dest=get(dest)\n"
      "  if isinstance(dest,str): dest=get(dests.get(dest) if dest.startswith(\"/\") else tree.get(dest))\n"
      "  if isinstance(dest,dict): dest=get(dest.get(\"/D\"))\n"
      "  return str(pages.index(dest[0])+1) if isinstance(dest,list) and dest and dest[0] in pages else \"?\"\n"
      "for i,p in enumerate(pages):\n"
      "  t=[]\n"
      "  for a in get(get(p).get(\"/Annots\",[])):\n"
      "    a=get(a)\n"
      "    if a.get(\"/Subtype\")!=\"/Link\": continue\n"
      "    act=get(a.get(\"/A\",{}))\n"
      "    if \"/Dest\" in a: t.append(page(a[\"/Dest\"]))\n"
      "    elif act.get(\"/S\")==\"/GoTo\": t.append(page(act.get(\"/D\")))\n"
      "  print(i+1,*t)\n"
      "'");
}

// "name@page" for each terminal form field, as qpdf lists them, joined by
// " ", fields in qpdf's order.
inline std::string form_fields(const std::string& path) {
  return tool_output("qpdf --json --json-key=acroform '" + path +
                     "' | python3 -c '\n"
                     "import json,sys\n"
                     "f=json.load(sys.stdin)[\"acroform\"][\"fields\"]\n"
                     "print(\" \".join(x[\"fullname\"]+\"@\"+str(x[\"pageposfrom1\"]) for x in f))\n"
                     "'");
}

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // from the displayed page's top-left corner
  double cx() const { return (x0 + x1) / 2; }
  double cy() const { return (y0 + y1) / 2; }
};

struct PageWords {
  double width = 0, height = 0;
  std::vector<Word> words;
  const Word* find(const std::string& text) const {
    for (const Word& w : words) {
      if (w.text == text) return &w;
    }
    return nullptr;
  }
};

// Every page with its words, as `pdftotext -bbox` places them.
inline std::vector<PageWords> words_by_page(const std::string& path) {
  const std::string html = tool_output("pdftotext -q -bbox '" + path + "' - 2>/dev/null");
  static const std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex word_re(
      R"re(<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">([^<]*)</word>)re");
  std::vector<PageWords> pages;
  std::size_t line_start = 0;
  while (line_start < html.size()) {
    std::size_t end = html.find('\n', line_start);
    if (end == std::string::npos) end = html.size();
    const std::string line = html.substr(line_start, end - line_start);
    line_start = end + 1;
    std::smatch m;
    if (std::regex_search(line, m, page_re)) {
      pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
    } else if (std::regex_search(line, m, word_re) && !pages.empty()) {
      pages.back().words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
  }
  return pages;
}

}  // namespace kavro::test
