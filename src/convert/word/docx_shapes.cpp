// Drawings in Word runs: DrawingML pictures, shapes, groups and charts,
// inline or anchored, and the VML shapes of older documents.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "convert/chart/chart.h"
#include "convert/chart/chart_cells.h"
#include "convert/drawingml/color.h"
#include "convert/drawingml/line_style.h"
#include "convert/drawingml/placement.h"
#include "convert/word/docx_internal.h"
#include "convert/word/vml.h"

namespace kavro::convert::docx {

namespace {

// Bounds of one read, each against a hostile document.
constexpr std::size_t kMaxGroupDepth = 8;
constexpr std::size_t kMaxDrawingItems = 500;
constexpr float kEmuPerPoint = 12700;

// A signed decimal: an optional sign, then digits only.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The turn, flips and outline of a shape's or picture's properties.
void read_placement(const XmlNode& properties, DrawingItem& item) {
  if (const XmlNode* xfrm = child(properties, "a:xfrm")) {
    item.rotation = read_rotation(xfrm->attributes);
    item.flip_horizontal = attr(*xfrm, "flipH") == "1";
    item.flip_vertical = attr(*xfrm, "flipV") == "1";
  }
  if (const XmlNode* geom = child(properties, "a:prstGeom")) {
    item.geometry = std::string(attr(*geom, "prst"));
    if (const XmlNode* guides = child(*geom, "a:avLst")) {
      for (const XmlNode& guide : guides->children)
        if (guide.is_element && guide.name == "a:gd") read_shape_guide(guide.attributes, item.adjust);
    }
  }
}

DrawingBox group_box(const XmlNode& element, const GroupTransform& group) {
  const XmlNode* props = nullptr;
  for (const std::string_view name : {"wps:spPr", "pic:spPr", "wpg:grpSpPr"}) {
    if (!props) props = xml_child(element.children, name);
  }
  const XmlNode* xfrm = props ? xml_child(props->children, "a:xfrm") : nullptr;
  const XmlNode* off = xfrm ? xml_child(xfrm->children, "a:off") : nullptr;
  const XmlNode* ext = xfrm ? xml_child(xfrm->children, "a:ext") : nullptr;
  if (!off || !ext) return group.box;
  const float x = attr_float(off->attributes, "x").value_or(0) / kEmuPerPoint;
  const float y = attr_float(off->attributes, "y").value_or(0) / kEmuPerPoint;
  const float w = attr_float(ext->attributes, "cx").value_or(0) / kEmuPerPoint;
  const float h = attr_float(ext->attributes, "cy").value_or(0) / kEmuPerPoint;
  return DrawingBox{group.box.x + (x - group.child_x) * group.scale_x,
                    group.box.y + (y - group.child_y) * group.scale_y, std::max(w * group.scale_x, 0.0F),
                    std::max(h * group.scale_y, 0.0F)};
}

// The position, wrap and stacking of an anchored drawing, without its items.
FloatingObject anchored_object(const XmlNode& frame, float width, float height) {
  FloatingObject object;
  object.width = width;
  object.height = height;
  object.behind_text = attr(frame, "behindDoc") == "1" || attr(frame, "behindDoc") == "true";
  object.z_order = static_cast<std::int64_t>(std::min<std::uint64_t>(
      attr_unsigned(frame.attributes, "relativeHeight").value_or(0), std::numeric_limits<std::int64_t>::max()));
  const auto position = [&](std::string_view name, std::string& relative, std::string& align,
                            std::optional<float>& offset) {
    const XmlNode* pos = child(frame, name);
    if (!pos) return;
    relative = std::string(attr(*pos, "relativeFrom"));
    if (const XmlNode* o = child(*pos, "wp:posOffset")) {
      std::string text = xml_text(o->children);
      float value = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
      if (r.ec == std::errc{}) offset = std::clamp(value / kEmuPerPoint, -14400.0F, 14400.0F);
    }
    if (const XmlNode* a = child(*pos, "wp:align")) align = xml_text(a->children);
  };
  position("wp:positionH", object.horizontal_relative, object.horizontal_align, object.horizontal_offset);
  position("wp:positionV", object.vertical_relative, object.vertical_align, object.vertical_offset);
  if (child(frame, "wp:wrapSquare") || child(frame, "wp:wrapTight") || child(frame, "wp:wrapThrough")) {
    object.wrap = Wrap{0, 0, 0, 9, 9};
  } else if (child(frame, "wp:wrapTopAndBottom")) {
    object.wrap = Wrap{1, 0, 0, 0, 0};
  }
  return object;
}

GroupTransform group_transform(const XmlNode& element, const DrawingBox& box) {
  GroupTransform inner{box, 0, 0, 1, 1};
  const XmlNode* props = child(element, element.name == "wpc:wpc" ? "wpc:whole" : "wpg:grpSpPr");
  if (!props) props = child(element, "wpg:grpSpPr");
  const XmlNode* xfrm = props ? child(*props, "a:xfrm") : nullptr;
  if (!xfrm) return inner;
  const XmlNode* ch_off = child(*xfrm, "a:chOff");
  const XmlNode* ch_ext = child(*xfrm, "a:chExt");
  const XmlNode* ext = child(*xfrm, "a:ext");
  if (ch_off && ch_ext && ext) {
    inner.child_x = attr_float(ch_off->attributes, "x").value_or(0) / kEmuPerPoint;
    inner.child_y = attr_float(ch_off->attributes, "y").value_or(0) / kEmuPerPoint;
    const float cw = attr_float(ch_ext->attributes, "cx").value_or(0) / kEmuPerPoint;
    const float chh = attr_float(ch_ext->attributes, "cy").value_or(0) / kEmuPerPoint;
    inner.scale_x = cw > 0 ? box.width / cw : 1;
    inner.scale_y = chh > 0 ? box.height / chh : 1;
  }
  return inner;
}

// A shape's outline; none for an outline without fill.
std::optional<DrawingLine> read_shape_line(const XmlNode& ln, const ThemeColors& theme_colors) {
  if (child(ln, "a:noFill")) return std::nullopt;
  DrawingLine line;
  line.width = std::clamp(attr_float(ln.attributes, "w").value_or(9525) / kEmuPerPoint, 0.25F, 20.0F);
  if (const XmlNode* lf = child(ln, "a:solidFill"))
    line.color = read_shape_color(lf->children, theme_colors).value_or(Rgb{});
  read_line_attrs(ln.attributes, line.style);
  for (const XmlNode& part : ln.children) {
    if (!part.is_element) continue;
    read_line_child(part.name, part.attributes, line.style);
    for (const XmlNode& stop : part.children)
      if (stop.is_element) read_line_child(stop.name, stop.attributes, line.style);
  }
  return line;
}

// Where a shape's text sits and how far it keeps from the edges.
void read_body_properties(const XmlNode& body, DrawingItem& item) {
  const std::string_view anchor = attr(body, "anchor");
  item.text_anchor = anchor == "ctr" ? DrawingItem::TextAnchor::centre
                     : anchor == "b" ? DrawingItem::TextAnchor::bottom
                                     : DrawingItem::TextAnchor::top;
  const auto inset = [&](std::string_view key, float& field) {
    if (const auto v = attr_float(body.attributes, key)) field = std::clamp(*v / kEmuPerPoint, 0.0F, 300.0F);
  };
  inset("lIns", item.inset_left);
  inset("tIns", item.inset_top);
  inset("rIns", item.inset_right);
  inset("bIns", item.inset_bottom);
}

// A text box's own default insets: 0.1 inch across, 0.05 inch down.
void set_default_insets(DrawingItem& item) {
  item.inset_left = 7.2F;
  item.inset_top = 3.6F;
  item.inset_right = 7.2F;
  item.inset_bottom = 3.6F;
}

// A VML shape's size from its style, in points; a horizontal rule without
// a width spans its share of the text width (451 points for all of it).
std::pair<float, float> vml_size(const XmlNode& shape, std::string_view style) {
  const auto length = [&](std::string_view name) {
    const auto value = vml_style_property(style, name);
    return std::clamp(value ? parse_vml_length(*value).value_or(0) : 0.0F, 0.0F, 3000.0F);
  };
  float width = length("width");
  if (attr(shape, "o:hr") == "t" && width < 1) {
    const auto pct = attr_float(shape.attributes, "o:hrpct");
    width = pct && *pct > 0 ? std::min(*pct / 1000, 1.0F) * 451 : 451;
  }
  return {width, length("height")};
}

// The position, wrap and stacking of an absolutely placed VML shape.
FloatingObject vml_floating(const XmlNode& shape, std::string_view style, float width, float height) {
  FloatingObject object;
  object.width = width;
  object.height = height;
  const auto text_of = [&](std::string_view attribute, std::string_view property, std::string_view fallback) {
    if (const auto v = xml_attr(shape.attributes, attribute)) return std::string(*v);
    return std::string(vml_style_property(style, property).value_or(fallback));
  };
  object.horizontal_relative = text_of("o:hrel", "mso-position-horizontal-relative", "column");
  object.horizontal_align = std::string(vml_style_property(style, "mso-position-horizontal").value_or(""));
  object.vertical_relative = text_of("o:vrel", "mso-position-vertical-relative", "paragraph");
  object.vertical_align = std::string(vml_style_property(style, "mso-position-vertical").value_or(""));
  const auto offset = [&](std::string_view first, std::string_view second) -> std::optional<float> {
    for (const std::string_view name : {first, second}) {
      if (const auto v = vml_style_property(style, name)) {
        if (const auto points = parse_vml_length(*v)) return points;
      }
    }
    return std::nullopt;
  };
  object.horizontal_offset = offset("margin-left", "left");
  object.vertical_offset = offset("margin-top", "top");
  const auto z_index = parse_signed(vml_style_property(style, "z-index").value_or(""));
  object.z_order = z_index.value_or(0);
  if (z_index && *z_index < 0) {
    object.behind_text = true;
  } else if (const XmlNode* wrap = child(shape, "w10:wrap")) {
    const std::string_view type = attr(*wrap, "type");
    if (type == "tight" || type == "square" || type == "through") object.wrap = Wrap{0, 0, 0, 9, 9};
    if (type == "topAndBottom") object.wrap = Wrap{1, 0, 0, 0, 0};
  }
  return object;
}

}  // namespace

void Reader::read_drawing(const XmlNode& drawing, RunContext& context) {
  for (const XmlNode& frame : drawing.children) {
    if (!frame.is_element || (frame.name != "wp:inline" && frame.name != "wp:anchor")) continue;
    const XmlNode* extent = child(frame, "wp:extent");
    if (!extent) continue;
    const float width = std::clamp(attr_float(extent->attributes, "cx").value_or(0) / kEmuPerPoint, 0.0F, 14400.0F);
    const float height = std::clamp(attr_float(extent->attributes, "cy").value_or(0) / kEmuPerPoint, 0.0F, 14400.0F);
    const XmlNode* graphic = child(frame, "a:graphic");
    const XmlNode* data = graphic ? child(*graphic, "a:graphicData") : nullptr;
    if (!data) continue;
    std::vector<DrawingItem> items;
    std::shared_ptr<const ChartSpec> chart;
    for (const XmlNode& element : data->children) {
      if (!element.is_element) continue;
      if (element.name == "c:chart") {
        const auto target = relationships_.find(std::string(attr(element, "r:id")));
        if (target == relationships_.end()) continue;
        if (auto parsed = read_package_chart(package_, resolve_part_target(folder_, target->second), theme_colors_))
          chart = std::make_shared<const ChartSpec>(std::move(*parsed));
      } else {
        read_wps_shape(element, DrawingBox{0, 0, width, height}, std::nullopt, items, 0);
      }
    }
    // A chart takes its place in the flow, anchored or not: an anchor's
    // position and wrap are not read for it.
    if (chart) {
      carry(context, FlowBlock{ChartBlock{chart, std::max(width, 50.0F), std::max(height, 50.0F), 0}});
      continue;
    }
    if (frame.name == "wp:inline") {
      if (!items.empty()) carry(context, FlowBlock{ImageBlock{std::move(items), width, height, 0}});
      continue;
    }
    FloatingObject object = anchored_object(frame, width, height);
    object.items = std::move(items);
    if (!object.items.empty()) carry(context, FlowBlock{std::move(object)});
  }
}

void Reader::read_wps_shape(const XmlNode& element, const DrawingBox& frame_box,
                            const std::optional<GroupTransform>& group, std::vector<DrawingItem>& items,
                            std::size_t depth) {
  if (depth > kMaxGroupDepth || items.size() > kMaxDrawingItems) return;
  const DrawingBox box = group ? group_box(element, *group) : frame_box;
  const std::string_view name = element.name;
  if (name == "wpg:wgp" || name == "wpg:grpSp" || name == "wpc:wpc") {
    const GroupTransform inner = group_transform(element, box);
    for (const XmlNode& member : element.children) {
      if (member.is_element) read_wps_shape(member, box, inner, items, depth + 1);
    }
  } else if (name == "pic:pic") {
    read_picture(element, box, items);
  } else if (name == "wps:wsp") {
    items.push_back(read_shape(element, box));
  }
}

// The first of a picture's images (at most four tried) that loads.
void Reader::read_picture(const XmlNode& element, const DrawingBox& box, std::vector<DrawingItem>& items) {
  std::vector<const XmlNode*> blips;
  xml_find_all(element.children, "a:blip", blips);
  for (std::size_t i = 0; i < blips.size() && i < 4; ++i) {
    if (auto image = load_image(attr(*blips[i], "r:embed"))) {
      DrawingItem item;
      item.x = box.x;
      item.y = box.y;
      item.width = box.width;
      item.height = box.height;
      item.picture = std::move(*image);
      if (const XmlNode* fill = child(element, "pic:blipFill")) {
        if (const XmlNode* crop = child(*fill, "a:srcRect")) item.crop = read_source_rect(crop->attributes);
      }
      if (const XmlNode* sppr = child(element, "pic:spPr")) read_placement(*sppr, item);
      items.push_back(std::move(item));
      break;
    }
  }
}

DrawingItem Reader::read_shape(const XmlNode& element, const DrawingBox& box) {
  DrawingItem item;
  item.x = box.x;
  item.y = box.y;
  item.width = box.width;
  item.height = box.height;
  set_default_insets(item);
  if (const XmlNode* sppr = child(element, "wps:spPr")) {
    read_placement(*sppr, item);
    if (const XmlNode* fill = child(*sppr, "a:solidFill")) item.fill = read_shape_color(fill->children, theme_colors_);
    if (const XmlNode* ln = child(*sppr, "a:ln")) {
      if (auto line = read_shape_line(*ln, theme_colors_)) item.line = *line;
    }
  }
  if (const XmlNode* txbx = child(element, "wps:txbx")) {
    if (const XmlNode* content = child(*txbx, "w:txbxContent")) {
      read_separate_blocks(content->children, item.text, nullptr, nullptr);
    }
  }
  if (const XmlNode* body = child(element, "wps:bodyPr")) read_body_properties(*body, item);
  return item;
}

void Reader::read_vml_shape(const XmlNode& container, RunContext& context) {
  for (const XmlNode& shape : container.children) {
    if (!shape.is_element) continue;
    const std::string_view kind = shape.name;
    if (kind != "v:rect" && kind != "v:oval" && kind != "v:shape" && kind != "v:image" && kind != "v:roundrect")
      continue;
    const std::string_view style = attr(shape, "style");
    const auto [width, height] = vml_size(shape, style);
    if (width < 1 || height < 1 || vml_style_property(style, "visibility") == "hidden") continue;
    std::optional<DrawingItem> item = read_vml_item(shape, width, height);
    if (!item) continue;
    if (vml_style_property(style, "position") != "absolute") {
      std::vector<DrawingItem> items;
      items.push_back(std::move(*item));
      carry(context, FlowBlock{ImageBlock{std::move(items), width, height, 0}});
      continue;
    }
    FloatingObject object = vml_floating(shape, style, width, height);
    object.items.push_back(std::move(*item));
    carry(context, FlowBlock{std::move(object)});
  }
}

// The shape's picture, text, fill and outline; none when it shows nothing.
std::optional<DrawingItem> Reader::read_vml_item(const XmlNode& shape, float width, float height) {
  const std::string_view kind = shape.name;
  DrawingItem item;
  item.width = width;
  item.height = height;
  set_default_insets(item);
  item.geometry = kind == "v:oval" ? "ellipse" : kind == "v:roundrect" ? "roundRect" : "rect";
  if (const XmlNode* data = child(shape, "v:imagedata")) {
    auto id = xml_attr(data->attributes, "r:id");
    if (!id) id = xml_attr(data->attributes, "o:relid");
    if (id) {
      if (auto image = load_image(*id)) item.picture = std::move(*image);
    }
  }
  if (const XmlNode* box = child(shape, "v:textbox")) {
    if (const XmlNode* content = child(*box, "w:txbxContent"))
      read_separate_blocks(content->children, item.text, nullptr, nullptr);
  }
  const auto is_false = [&](std::string_view name) {
    const auto v = xml_attr(shape.attributes, name);
    return v && (*v == "false" || *v == "f");
  };
  if (!item.picture && !is_false("filled")) {
    const auto fill = xml_attr(shape.attributes, "fillcolor");
    const auto color = fill ? parse_vml_color(*fill) : std::nullopt;
    if (color) {
      item.fill = color;
    } else if (kind != "v:shape") {
      item.fill = Rgb{1, 1, 1};
    }
  }
  const auto stroke = xml_attr(shape.attributes, "strokecolor");
  const bool outlined = ((!item.picture && kind != "v:shape") || stroke) && !is_false("stroked");
  if (outlined) {
    DrawingLine line;
    line.color = stroke ? parse_vml_color(*stroke).value_or(Rgb{}) : Rgb{};
    const auto weight = xml_attr(shape.attributes, "strokeweight");
    line.width = weight ? parse_vml_length(*weight).value_or(0.75F) : 0.75F;
    item.line = line;
  }
  if (!item.picture && !item.line && !item.fill && item.text.empty()) return std::nullopt;
  return item;
}
}  // namespace kavro::convert::docx
