#include "convert/pptx/template_style.h"

#include <algorithm>

#include "convert/drawingml/color.h"

namespace kavro::convert {
namespace {

constexpr double kEmuPerPoint = 12700;
// Tokens of a part that can carry its showMasterSp attribute.
constexpr std::size_t kShowMasterTokens = 4;

bool is_start(const XmlToken& token, std::string_view name) {
  return token.kind == XmlToken::Kind::start && token.name == name;
}

bool is_end(const XmlToken& token, std::string_view name) {
  return token.kind == XmlToken::Kind::end && token.name == name;
}

std::string attr_text(std::string_view attrs, std::string_view name) {
  return std::string(xml_attr(attrs, name).value_or(""));
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

ListStyle read_text_styles(const ThemeContext& theme, const std::optional<std::string>& part,
                           std::string_view element) {
  ListStyle out{};
  if (!part) return out;
  Tokens tokens(*part);
  for (std::size_t i = 0; tokens.has(i); ++i) {
    tokens.release_before(i);
    if (is_start(tokens[i], element)) {
      read_list_style(tokens, i + 1, element, out, theme);
      break;
    }
  }
  return out;
}

std::vector<PlaceholderStyle> read_placeholders(const std::optional<std::string>& part, const ThemeContext& theme) {
  std::vector<PlaceholderStyle> out;
  if (!part) return out;
  Tokens tokens(*part);
  bool inside = false;
  std::optional<PlaceholderKey> key;
  TextBodyStyle style;
  std::size_t i = 0;
  while (tokens.has(i)) {
    tokens.release_before(i);
    const XmlToken token = tokens[i];
    if (is_start(token, "p:sp")) {
      key.reset();
      style = {};
      inside = true;
    } else if (inside && is_start(token, "p:ph")) {
      key = PlaceholderKey{attr_text(token.attributes, "type"), attr_text(token.attributes, "idx")};
    } else if (inside && is_start(token, "a:lstStyle")) {
      i = read_list_style(tokens, i + 1, "a:lstStyle", style.levels, theme);
      continue;
    } else if (inside && is_start(token, "a:bodyPr")) {
      read_body_properties(tokens, i, style.body);
    } else if (is_end(token, "p:sp")) {
      if (key) out.push_back({key->type, key->idx, style});
      key.reset();
      inside = false;
      style = {};
    }
    ++i;
  }
  return out;
}

std::optional<Rgb> read_slide_background(std::string_view part, const ThemeColors& theme) {
  Tokens tokens(part);
  bool open = false;
  for (std::size_t i = 0; tokens.has(i); ++i) {
    tokens.release_before(i);
    const XmlToken token = tokens[i];
    if (!open) {
      open = is_start(token, "p:bg");
      continue;
    }
    if (is_end(token, "p:bg")) return std::nullopt;
    if (token.kind != XmlToken::Kind::start) continue;
    if (is_drawing_color(token.name)) return read_color_with_modifiers(tokens, i, theme);
    if (token.name == "a:blipFill") return std::nullopt;
  }
  return std::nullopt;
}

bool layout_shows_master_shapes(std::string_view part) {
  std::size_t looked = 0;
  for (const XmlToken& token : tokenize_xml(part)) {
    if (++looked > kShowMasterTokens) break;
    if (!is_start(token, "p:sldLayout") && !is_start(token, "p:sld")) continue;
    const auto show = xml_attr(token.attributes, "showMasterSp");
    return !(show && show->size() == 1 && *show == "0");
  }
  return true;
}

std::string normalize_placeholder_type(std::string_view type) {
  static constexpr std::string_view kBody[] = {"",      "obj",   "tbl",     "dgm",      "pic",
                                               "chart", "media", "clipArt", "subTitle", "body"};
  if (std::find(std::begin(kBody), std::end(kBody), type) != std::end(kBody)) return "body";
  if (type == "ctrTitle" || type == "title") return "title";
  return std::string(type);
}

TextBodyStyle inherit_placeholder(const TemplateStyles& styles, const PlaceholderKey* key) {
  TextBodyStyle out = text_body_style_from_list(styles.default_style);
  if (!key) return merge_text_body_style(out, text_body_style_from_list(styles.other_style));
  const std::string category = normalize_placeholder_type(key->type);
  const ListStyle& master_style = category == "title"  ? styles.title_style
                                  : category == "body" ? styles.body_style
                                                       : styles.other_style;
  out = merge_text_body_style(out, text_body_style_from_list(master_style));
  for (const PlaceholderStyle& p : styles.master_placeholders) {
    if (normalize_placeholder_type(p.ph_type) == category) {
      out = merge_text_body_style(out, p.text_style);
      break;
    }
  }
  const auto& layout = styles.layout_placeholders;
  const PlaceholderStyle* match = nullptr;
  const auto first = [&](auto predicate) -> const PlaceholderStyle* {
    const auto found = std::find_if(layout.begin(), layout.end(), predicate);
    return found == layout.end() ? nullptr : &*found;
  };
  bool by_type = true;
  if (!key->idx.empty()) {
    match = first([&](const PlaceholderStyle& p) { return p.ph_idx == key->idx; });
    by_type = !match && !key->type.empty();
  } else if (key->type.empty()) {
    match = first([](const PlaceholderStyle& p) { return p.ph_type.empty(); });
    by_type = false;
  }
  if (by_type && !match) {
    match = first([&](const PlaceholderStyle& p) { return p.ph_type == key->type; });
    if (!match && category == "title")
      match = first([](const PlaceholderStyle& p) { return normalize_placeholder_type(p.ph_type) == "title"; });
  }
  if (match) out = merge_text_body_style(out, match->text_style);
  return out;
}

std::optional<Box> placeholder_position(std::string_view part, const PlaceholderKey& key) {
  std::optional<Box> candidate;
  bool inside = false;
  std::string type, idx;
  Box box;
  bool has_off = false, has_ext = false;
  for (const XmlToken& token : tokenize_xml(part)) {
    if (is_start(token, "p:sp")) {
      inside = true;
      type.clear();
      idx.clear();
      has_off = has_ext = false;
    } else if (inside && is_start(token, "p:ph")) {
      type = attr_text(token.attributes, "type");
      idx = attr_text(token.attributes, "idx");
    } else if (inside && is_start(token, "a:off")) {
      const auto x = parse_number(xml_attr(token.attributes, "x"));
      const auto y = parse_number(xml_attr(token.attributes, "y"));
      if (x && y) {
        box.x = static_cast<float>(*x / kEmuPerPoint);
        box.y = static_cast<float>(*y / kEmuPerPoint);
        has_off = true;
      }
    } else if (inside && is_start(token, "a:ext")) {
      const auto cx = parse_number(xml_attr(token.attributes, "cx"));
      const auto cy = parse_number(xml_attr(token.attributes, "cy"));
      if (cx && cy) {
        box.w = static_cast<float>(*cx / kEmuPerPoint);
        box.h = static_cast<float>(*cy / kEmuPerPoint);
        has_ext = true;
      }
    } else if (inside && is_end(token, "p:sp")) {
      inside = false;
      if (!has_off || !has_ext) continue;
      if (!key.idx.empty() && key.idx == idx) return box;
      if (candidate) continue;
      const bool both_titles =
          normalize_placeholder_type(type) == "title" && normalize_placeholder_type(key.type) == "title";
      const bool fits = !key.type.empty() ? (type == key.type || both_titles)
                                          : (normalize_placeholder_type(type) == "body" && !idx.empty());
      if (fits) candidate = box;
    }
  }
  return candidate;
}

std::optional<std::string> table_style_accent(std::string_view style_id) {
  std::string_view id = trim(style_id);
  while (!id.empty() && (id.front() == '{' || id.front() == '}')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '{' || id.back() == '}')) id.remove_suffix(1);
  if (id.size() != 36) return std::nullopt;
  std::string upper(id);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::pair<std::string_view, std::string_view> kStyles[] = {
      {"5C22544A-7EE6-4342-B048-85BDC9FD1C3A", "accent1"}, {"21E4AEA4-8DFA-4A89-87EB-49C32662AFE8", "accent2"},
      {"F5AB1C69-6EDB-4FF4-983F-18BD219EF322", "accent3"}, {"00A15C55-8517-42AA-B614-E9B94910E393", "accent4"},
      {"7DF18680-E054-41AD-8BC1-D1AEF772440D", "accent5"}, {"93296810-A885-4BE3-A3E7-6D5BEEA58F35", "accent6"},
      {"073A0DAA-6AF3-43AB-8588-CEC1D06C72B9", "dk1"}};
  for (const auto& [known, slot] : kStyles)
    if (upper == known) return std::string(slot);
  return std::nullopt;
}

Rgb theme_light1_color(const ThemeColors& theme) {
  const auto found = theme.find("lt1");
  return found == theme.end() ? Rgb{1, 1, 1} : found->second;
}

}  // namespace kavro::convert
