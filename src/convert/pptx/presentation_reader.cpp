#include "convert/pptx/presentation_reader.h"

#include <map>
#include <utility>

#include "convert/pptx/slide_reader.h"

namespace kavro::convert {
namespace {

constexpr std::string_view kPresentationPart = "ppt/presentation.xml";
constexpr std::string_view kDefaultTableStyle = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}";
constexpr std::string_view kDefaultMaster = "ppt/slideMasters/slideMaster1.xml";
constexpr std::string_view kDefaultTheme = "ppt/theme/theme1.xml";
// Beyond what the format allows (9999); keeps the numbers in range.
constexpr double kMaxFirstSlideNumber = 1e6;
// Tokens at the start of a slide that can hold its hidden flag.
constexpr std::size_t kHiddenFlagTokens = 5;

struct PartName {
  std::string folder;
  std::string file;
};

PartName split_part(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(name)};
  return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
}

Relationships relationships_of(const OoxmlPackage& package, std::string_view part) {
  const PartName name = split_part(part);
  return read_relationships(package, name.folder + "/_rels/" + name.file + ".rels");
}

// The first target containing `kind`, in the map's order.
std::optional<std::string> related_part(const Relationships& rels, std::string_view folder, std::string_view kind) {
  for (const auto& [id, target] : rels)
    if (target.find(kind) != std::string::npos) return resolve_part_target(folder, target);
  return std::nullopt;
}

struct Theme {
  ThemeColors colors;
  ThemeFonts fonts;
};

bool is_hidden(std::string_view slide) {
  std::size_t looked = 0;
  for (const XmlToken& token : tokenize_xml(slide)) {
    if (++looked > kHiddenFlagTokens) break;
    if (token.kind == XmlToken::Kind::start && token.name == "p:sld" && xml_attr(token.attributes, "show") == "0")
      return true;
  }
  return false;
}

void append(std::vector<SlideShape>& into, std::vector<SlideShape> shapes) {
  for (SlideShape& shape : shapes) into.push_back(std::move(shape));
}

using Themes = std::map<std::string, Theme, std::less<>>;

// What the presentation part says of the slides: their size, and their
// parts in order.
struct SlideList {
  std::optional<std::pair<float, float>> size;
  std::vector<std::string> parts;
  std::uint64_t first_number = 1;  // of the first slide, hidden or not
};

SlideList read_slide_list(const OoxmlPackage& package, std::string_view presentation) {
  const Relationships presentation_rels = read_relationships(package, "ppt/_rels/presentation.xml.rels");
  SlideList list;
  for (const XmlToken& token : tokenize_xml(presentation)) {
    if (token.kind != XmlToken::Kind::start) continue;
    if (token.name == "p:presentation") {
      const auto first = parse_number(xml_attr(token.attributes, "firstSlideNum"));
      if (first && *first >= 0 && *first <= kMaxFirstSlideNumber)
        list.first_number = static_cast<std::uint64_t>(*first);
    } else if (token.name == "p:sldSz" && !list.size) {
      const auto cx = parse_number(xml_attr(token.attributes, "cx"));
      const auto cy = parse_number(xml_attr(token.attributes, "cy"));
      if (cx && cy) list.size = {static_cast<float>(*cx / 12700), static_cast<float>(*cy / 12700)};
    } else if (token.name == "p:sldId" && list.parts.size() < kMaxSlideEntries) {
      const auto id = xml_attr(token.attributes, "r:id");
      const auto found = id ? presentation_rels.find(std::string(*id)) : presentation_rels.end();
      if (found != presentation_rels.end()) list.parts.push_back(resolve_part_target("ppt", found->second));
    }
  }
  return list;
}

std::string default_table_style(const OoxmlPackage& package) {
  if (const auto styles = read_part_text(package, "ppt/tableStyles.xml")) {
    for (const XmlToken& token : tokenize_xml(*styles)) {
      if (token.kind != XmlToken::Kind::start || token.name != "a:tblStyleLst") continue;
      if (const auto def = xml_attr(token.attributes, "def")) return std::string(*def);
    }
  }
  return std::string(kDefaultTableStyle);
}

// The slides in the presentation's order; when it lists none, the numbered
// parts a package usually holds.
std::vector<std::string> slide_part_names(std::vector<std::string> listed) {
  if (!listed.empty()) return listed;
  for (std::size_t n = 1; n <= kMaxSlideEntries; ++n) listed.push_back("ppt/slides/slide" + std::to_string(n) + ".xml");
  return listed;
}

// Read once per presentation, however many masters share it.
const Theme& theme_named(const OoxmlPackage& package, const std::string& theme_name, Themes& themes) {
  auto theme = themes.find(theme_name);
  if (theme == themes.end())
    theme =
        themes.emplace(theme_name, Theme{read_theme_colors(package, theme_name), read_theme_fonts(package, theme_name)})
            .first;
  return theme->second;
}

// One slide over its layout and master: their shapes first when it shows
// them, its background or theirs.
SlideModel read_slide_model(const OoxmlPackage& package, const std::string& slide_name, const std::string& slide,
                            const std::optional<std::string>& presentation, const std::string& table_style,
                            Themes& themes, std::uint64_t slide_number) {
  const PartName slide_part = split_part(slide_name);
  const Relationships slide_rels = relationships_of(package, slide_name);

  const auto layout_name = related_part(slide_rels, slide_part.folder, "slideLayout");
  std::optional<std::string> layout;
  if (layout_name) layout = read_part_text(package, *layout_name);
  std::string master_name(kDefaultMaster);
  if (layout_name) {
    if (auto name =
            related_part(relationships_of(package, *layout_name), split_part(*layout_name).folder, "slideMaster"))
      master_name = std::move(*name);
  }
  const std::optional<std::string> master = read_part_text(package, master_name);
  const Relationships master_rels = relationships_of(package, master_name);
  const std::string theme_name =
      related_part(master_rels, split_part(master_name).folder, "theme").value_or(std::string(kDefaultTheme));
  const Theme& theme = theme_named(package, theme_name, themes);
  const ThemeContext theme_context{theme.fonts, theme.colors};

  TemplateStyles styles;
  styles.default_style = read_text_styles(theme_context, presentation, "p:defaultTextStyle");
  styles.title_style = read_text_styles(theme_context, master, "p:titleStyle");
  styles.body_style = read_text_styles(theme_context, master, "p:bodyStyle");
  styles.other_style = read_text_styles(theme_context, master, "p:otherStyle");
  styles.master_placeholders = read_placeholders(master, theme_context);
  styles.layout_placeholders = read_placeholders(layout, theme_context);

  SlideModel model;
  model.background = read_slide_background(slide, theme_context.colors);
  if (!model.background && layout) model.background = read_slide_background(*layout, theme_context.colors);
  if (!model.background && master) model.background = read_slide_background(*master, theme_context.colors);

  const SlideReadContext context{theme_context.fonts, theme_context.colors, styles, table_style, layout, master,
                                 slide_number};
  if (layout_shows_master_shapes(slide)) {
    if (master && (!layout || layout_shows_master_shapes(*layout)))
      append(model.shapes,
             read_slide(package, *master, split_part(master_name).folder, master_rels, context, {}, false, true));
    if (layout)
      append(model.shapes, read_slide(package, *layout, split_part(*layout_name).folder,
                                      relationships_of(package, *layout_name), context, {}, false, true));
  }
  append(model.shapes, read_slide(package, slide, slide_part.folder, slide_rels, context, {}, false, false));
  return model;
}

}  // namespace

std::expected<Presentation, ipc::EngineError> read_pptx(const OoxmlPackage& package) {
  Presentation result;
  const std::optional<std::string> presentation = read_part_text(package, kPresentationPart);
  SlideList slide_list = read_slide_list(package, presentation.value_or(""));
  if (slide_list.size) std::tie(result.slide_width, result.slide_height) = *slide_list.size;
  const std::string table_style = default_table_style(package);
  const std::uint64_t first_number = slide_list.first_number;
  const bool listed = !slide_list.parts.empty();
  const std::vector<std::string> slide_names = slide_part_names(std::move(slide_list.parts));

  Themes themes;
  // The error when no slide comes through: what a part that came to nothing said
  // about itself, when it said more than missing or damaged.
  EntryMiss miss = EntryMiss::absent;
  std::size_t hidden = 0;
  bool unread = false;  // a slide that should be there gave nothing
  for (std::size_t n = 0; n < slide_names.size(); ++n) {
    const std::string& slide_name = slide_names[n];
    const auto slide = fetch_part_text(package, slide_name);
    if (!slide) {
      if (miss_tells_why(slide.error())) miss = slide.error();
      unread = unread || listed || slide.error() != EntryMiss::absent;
      continue;
    }
    if (is_hidden(*slide)) {
      ++hidden;
      continue;
    }
    result.slides.push_back(
        read_slide_model(package, slide_name, *slide, presentation, table_style, themes, first_number + n));
  }
  // Every slide read and hidden: nothing is wrong with the file.
  if (result.slides.empty() && hidden > 0 && !unread) {
    return std::unexpected(ipc::EngineError::with_reason(ipc::ErrorCode::unsupported, ipc::ErrorReason::all_hidden));
  }
  if (result.slides.empty()) return std::unexpected(missing_part_error(miss));
  return result;
}

}  // namespace kavro::convert
