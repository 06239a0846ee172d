#include "convert/pptx/slide_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/unicode.h"
#include "convert/chart/chart.h"
#include "convert/chart/chart_cells.h"
#include "convert/drawingml/color.h"
#include "convert/flow/layout.h"

namespace kavro::convert {
namespace {

constexpr double kEmuPerPoint = 12700;
constexpr float kDefaultRunSize = 18;
constexpr std::uint64_t kMaxGridSpan = 63;
// Beyond any table a slide can hold; only keeps the sum of spans in range.
constexpr std::uint64_t kMaxRowSpan = 1u << 16;
constexpr std::size_t kLastLevel = 8;
// Beyond what a SmartArt holds; bounds what a damaged data part costs.
constexpr std::size_t kMaxSmartArtBoxes = 200;
constexpr std::size_t kMaxSmartArtTextBytes = 4000;

enum class FillTarget : std::uint8_t { none, shape, cell, line };
enum class StyleState : std::uint8_t { none, inside, line_ref, fill_ref, font_ref };

std::optional<float> emu(std::string_view attrs, std::string_view name) {
  const auto value = parse_number(xml_attr(attrs, name));
  if (!value) return std::nullopt;
  return static_cast<float>(*value / kEmuPerPoint);
}

std::optional<std::pair<float, float>> emu_pair(std::string_view attrs, std::string_view a, std::string_view b) {
  const auto x = emu(attrs, a);
  const auto y = emu(attrs, b);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

std::uint64_t unsigned_attr(std::string_view attrs, std::string_view name, std::uint64_t fallback) {
  const auto value = parse_number(xml_attr(attrs, name));
  if (!value || *value < 0 || *value != static_cast<double>(static_cast<std::uint64_t>(*value))) return fallback;
  return static_cast<std::uint64_t>(*value);
}

bool has_visible_text(const std::vector<TextRun>& runs) {
  return std::any_of(runs.begin(), runs.end(),
                     [](const TextRun& run) { return run.text.find_first_not_of(" \t\r\n\v\f") != std::string::npos; });
}

float normalize_degrees(float degrees) {
  const float turn = std::fmod(degrees, 360.0f);
  return turn < 0 ? turn + 360 : turn;
}

PathPoint map_point(const GroupTransform& t, float x, float y) {
  return {t.xx * x + t.xy * y + t.offset_x, t.yx * x + t.yy * y + t.offset_y};
}

struct Placed {
  Box box;
  float rotation = 0;
  bool flip_h = false;
  bool flip_v = false;
};

// A box with its own turn and flips, placed through the group transform.
// Under a turned or mirrored group the box keeps its size (scaled along the
// group's axes it lies on) around its mapped centre, and the turns add up.
Placed place(const GroupTransform& t, const Box& b, float rotation, bool flip_h, bool flip_v) {
  if (t.rotation == 0 && !t.flip_h && !t.flip_v)
    return {
        {b.x * t.xx + t.offset_x, b.y * t.yy + t.offset_y, b.w * t.scale_x, b.h * t.scale_y}, rotation, flip_h, flip_v};
  const float half_turn = std::fmod(rotation, 180.0f);
  const bool sideways = half_turn >= 45 && half_turn < 135;
  const float w = b.w * (sideways ? t.scale_y : t.scale_x);
  const float h = b.h * (sideways ? t.scale_x : t.scale_y);
  const PathPoint centre = map_point(t, b.x + b.w / 2, b.y + b.h / 2);
  const bool mirrored = t.flip_h != t.flip_v;
  return {{centre.x - w / 2, centre.y - h / 2, w, h},
          normalize_degrees(t.rotation + (mirrored ? -rotation : rotation)),
          flip_h != t.flip_h,
          flip_v != t.flip_v};
}

class SlideReader {
 public:
  SlideReader(const OoxmlPackage& package, std::string_view text, std::string_view folder,
              const Relationships& relationships, const SlideReadContext& context, GroupTransform transform,
              bool nested, bool template_mode)
      : package_(package),
        tokens_(text),
        folder_(folder),
        relationships_(relationships),
        context_(context),
        theme_{context.theme_fonts, context.theme_colors},
        nested_(nested),
        template_(template_mode) {
    stack_.push_back(transform);
  }

  std::vector<SlideShape> run() {
    std::size_t i = 0;
    while (tokens_.has(i)) {
      tokens_.release_before(i);
      const XmlToken token = tokens_[i];
      if (token.kind == XmlToken::Kind::text) {
        if (collect_text_) run_text_ += xml_token_text(token);
        ++i;
      } else if (token.kind == XmlToken::Kind::start) {
        i = on_start(i);
      } else {
        on_end(token.name);
        ++i;
      }
    }
    return std::move(out_);
  }

 private:
  // Returns the index of the next token to look at.
  std::size_t on_start(std::size_t i) {
    const std::string_view name = tokens_[i].name;
    const std::string_view attrs = tokens_[i].attributes;
    if (in_txbody_) {
      if (auto next = on_text_start(i, name, attrs)) return *next;
    }
    if (in_ln_ && in_shape_ && in_sppr_) read_line_child(name, attrs, line_style_);
    if (name == "a:gd" && in_shape_ && in_sppr_) read_shape_guide(attrs, adjust_);
    // One element starts one thing: the first of these that knows it wins.
    if (!on_object_start(name, attrs) && !on_placement_start(name, attrs) && !on_line_or_fill_start(name, attrs)) {
      on_content_start(i, name, attrs);
    }
    if (name == "p:txBody" || name == "a:txBody") start_text_body();
    return i + 1;
  }

  // Shapes, pictures, frames and groups, with the group's own transform.
  bool on_object_start(std::string_view name, std::string_view attrs) {
    if (name == "p:sp" || name == "p:cxnSp") {
      start_shape();
    } else if (name == "p:pic") {
      start_picture();
    } else if (name == "p:graphicFrame") {
      start_frame();
    } else if (name == "p:grpSp") {
      stack_.push_back(stack_.back());
    } else if (name == "p:grpSpPr") {
      in_grpsppr_ = true;
      group_ = {};
    } else if (in_grpsppr_ && name == "a:xfrm") {
      group_.rotation = read_rotation(attrs);
      group_.flip_h = xml_attr(attrs, "flipH") == "1";
      group_.flip_v = xml_attr(attrs, "flipV") == "1";
    } else if (in_grpsppr_ && (name == "a:off" || name == "a:chOff")) {
      const auto xy = emu_pair(attrs, "x", "y").value_or(std::pair{0.0f, 0.0f});
      (name == "a:off" ? group_.off : group_.child_off) = xy;
    } else if (in_grpsppr_ && (name == "a:ext" || name == "a:chExt")) {
      const auto xy = emu_pair(attrs, "cx", "cy").value_or(std::pair{0.0f, 0.0f});
      (name == "a:ext" ? group_.ext : group_.child_ext) = xy;
    } else {
      return false;
    }
    return true;
  }

  void start_picture() {
    ph_key_.reset();
    embed_id_.reset();
    in_pic_ = true;
    has_off_ = has_ext_ = false;
    geometry_ = "rect";
    flip_h_ = flip_v_ = false;
    rotation_ = 0;
    crop_ = {};
  }

  // Where a shape, picture or frame lies, and its outline.
  bool on_placement_start(std::string_view name, std::string_view attrs) {
    if ((in_sppr_ || in_frame_xfrm_) && name == "a:off") {
      if (const auto xy = emu_pair(attrs, "x", "y")) {
        off_ = *xy;
        has_off_ = true;
      }
    } else if ((in_sppr_ || in_frame_xfrm_) && name == "a:ext") {
      if (const auto xy = emu_pair(attrs, "cx", "cy")) {
        ext_ = *xy;
        has_ext_ = true;
      }
    } else if (name == "p:spPr") {
      in_sppr_ = true;
    } else if (name == "p:xfrm" && in_frame_) {
      in_frame_xfrm_ = true;
    } else if (name == "a:xfrm" && (in_shape_ || in_pic_) && in_sppr_) {
      flip_h_ = xml_attr(attrs, "flipH") == "1";
      flip_v_ = xml_attr(attrs, "flipV") == "1";
      rotation_ = read_rotation(attrs);
    } else if (name == "a:prstGeom" && in_sppr_) {
      geometry_ = std::string(xml_attr(attrs, "prst").value_or("rect"));
    } else {
      return false;
    }
    return true;
  }

  // The line and the fill, given or taken from the shape's style.
  bool on_line_or_fill_start(std::string_view name, std::string_view attrs) {
    if (name == "a:ln") {
      if (in_shape_ && in_sppr_) {
        if (const auto w = emu(attrs, "w")) line_width_ = std::clamp(*w, 0.0f, 40.0f);
        read_line_attrs(attrs, line_style_);
      }
      in_ln_ = true;
    } else if (name == "a:noFill" && in_sppr_) {
      if (in_ln_) {
        line_off_ = true;
      } else {
        fill_off_ = true;
        explicit_fill_.reset();
      }
    } else if ((name == "a:solidFill" || name == "a:gradFill") && (!in_txbody_ || in_tcpr_)) {
      // A gradient is filled with its first stop's colour.
      // A cell border's own colour is not the cell's fill.
      fill_target_ = in_cell_border_                   ? FillTarget::none
                     : in_tcpr_                        ? FillTarget::cell
                     : in_shape_ && in_sppr_ && in_ln_ ? FillTarget::line
                     : in_shape_ && in_sppr_           ? FillTarget::shape
                                                       : FillTarget::none;
    } else if ((name == "p:style" && in_shape_) || (style_state_ != StyleState::none && name == "a:effectRef")) {
      style_state_ = StyleState::inside;
    } else if (style_state_ != StyleState::none && (name == "a:lnRef" || name == "a:fillRef")) {
      const bool zero = xml_attr(attrs, "idx") == "0";
      style_state_ = zero ? StyleState::inside : name == "a:lnRef" ? StyleState::line_ref : StyleState::fill_ref;
    } else if (style_state_ != StyleState::none && name == "a:fontRef") {
      style_state_ = StyleState::font_ref;
    } else {
      return false;
    }
    return true;
  }

  // Colours, placeholders, what pictures and frames point to, and tables.
  void on_content_start(std::size_t i, std::string_view name, std::string_view attrs) {
    if (is_drawing_color(name)) {
      on_color(i);
    } else if (name == "p:ph" && (in_shape_ || in_pic_)) {
      ph_key_ = PlaceholderKey{std::string(xml_attr(attrs, "type").value_or("")),
                               std::string(xml_attr(attrs, "idx").value_or(""))};
      if (in_shape_) shape_style_ = inherit_placeholder(context_.styles, &*ph_key_);
    } else if (name == "a:blip" && in_pic_) {
      const auto id = xml_attr(attrs, "r:embed");
      embed_id_ = id ? std::optional<std::string>(*id) : std::nullopt;
    } else if (name == "a:srcRect" && in_pic_) {
      crop_ = read_source_rect(attrs);
    } else if (name == "c:chart" && in_frame_) {
      chart_id_ = std::string(xml_attr(attrs, "r:id").value_or(""));
    } else if (name == "dgm:relIds" && in_frame_) {
      diagram_id_ = std::string(xml_attr(attrs, "r:dm").value_or(""));
    } else if (in_frame_) {
      on_table_start(i, name, attrs);
    }
  }

  void on_end(std::string_view name) {
    if (name == "a:t") collect_text_ = false;
    if (in_txbody_ && (name == "a:r" || name == "a:fld")) complete_run();
    if (in_txbody_ && name == "a:p") complete_paragraph();
    if (name == "p:txBody" || name == "a:txBody") in_txbody_ = false;
    if (name == "p:sp" || name == "p:cxnSp") {
      if (in_shape_) complete_shape();
      in_shape_ = false;
    } else if (name == "p:pic") {
      if (in_pic_) complete_picture();
      in_pic_ = false;
    } else if (name == "p:graphicFrame") {
      complete_frame();
    } else if (name == "p:grpSpPr") {
      combine_group();
      in_grpsppr_ = false;
    } else if (name == "p:grpSp") {
      if (stack_.size() >= 2) stack_.pop_back();
    } else if (name == "p:spPr") {
      in_sppr_ = false;
    } else if (name == "p:xfrm") {
      in_frame_xfrm_ = false;
    } else if (name == "a:ln") {
      in_ln_ = false;
    } else if (name == "a:solidFill" || name == "a:gradFill") {
      fill_target_ = FillTarget::none;
    } else if (name == "p:style") {
      style_state_ = StyleState::none;
    } else if (in_frame_) {
      on_table_end(name);
    }
  }

  // --- shapes, pictures, frames, groups ---

  void start_shape() {
    ph_key_.reset();
    paragraphs_.clear();
    geometry_ = "rect";
    shape_style_ = inherit_placeholder(context_.styles, nullptr);
    in_shape_ = true;
    has_off_ = has_ext_ = false;
    explicit_fill_.reset();
    explicit_line_.reset();
    style_fill_.reset();
    style_line_.reset();
    style_font_.reset();
    fill_off_ = line_off_ = false;
    line_width_ = 0.75f;
    line_style_ = {};
    adjust_ = {};
    flip_h_ = flip_v_ = false;
    rotation_ = 0;
    in_txbody_ = false;
  }

  void start_frame() {
    rows_.clear();
    column_widths_.clear();
    chart_id_.reset();
    diagram_id_.reset();
    table_style_.reset();
    first_row_ = band_row_ = false;
    in_frame_ = true;
    has_off_ = has_ext_ = false;
  }

  void on_color(std::size_t i) {
    if (style_state_ == StyleState::line_ref || style_state_ == StyleState::fill_ref ||
        style_state_ == StyleState::font_ref) {
      const auto color = read_color_with_modifiers(tokens_, i, context_.theme_colors);
      (style_state_ == StyleState::line_ref   ? style_line_
       : style_state_ == StyleState::fill_ref ? style_fill_
                                              : style_font_) = color;
      style_state_ = StyleState::inside;
      return;
    }
    if (fill_target_ == FillTarget::none) return;
    const auto color = read_color_with_modifiers(tokens_, i, context_.theme_colors);
    if (fill_target_ == FillTarget::shape) explicit_fill_ = color;
    if (fill_target_ == FillTarget::line) explicit_line_ = color;
    if (fill_target_ == FillTarget::cell) cell_fill_ = color;
    fill_target_ = FillTarget::none;
  }

  // The group's own map scales its child space into its box, then mirrors
  // and turns it about the box's centre; the parent's map follows.
  void combine_group() {
    if (stack_.size() < 2) return;
    const GroupTransform parent = stack_[stack_.size() - 2];
    const float sx = group_.child_ext.first > 0 ? group_.ext.first / group_.child_ext.first : 1;
    const float sy = group_.child_ext.second > 0 ? group_.ext.second / group_.child_ext.second : 1;
    const auto [ox, oy] = group_.off;
    const auto [chx, chy] = group_.child_off;
    float lxx = sx, lxy = 0, lyx = 0, lyy = sy;
    float tx = ox - sx * chx, ty = oy - sy * chy;
    if (group_.rotation != 0 || group_.flip_h || group_.flip_v) {
      const double radians = static_cast<double>(group_.rotation) * std::numbers::pi / 180;
      const auto c = static_cast<float>(std::cos(radians));
      const auto s = static_cast<float>(std::sin(radians));
      const float fx = group_.flip_h ? -1.0f : 1.0f;
      const float fy = group_.flip_v ? -1.0f : 1.0f;
      lxx = c * fx * sx;
      lxy = -s * fy * sy;
      lyx = s * fx * sx;
      lyy = c * fy * sy;
      const float cx = ox + group_.ext.first / 2, cy = oy + group_.ext.second / 2;
      const float ux = fx * (ox - cx), uy = fy * (oy - cy);
      tx = cx + c * ux - s * uy - (lxx * chx + lxy * chy);
      ty = cy + s * ux + c * uy - (lyx * chx + lyy * chy);
    }
    GroupTransform& g = stack_.back();
    g.xx = parent.xx * lxx + parent.xy * lyx;
    g.xy = parent.xx * lxy + parent.xy * lyy;
    g.yx = parent.yx * lxx + parent.yy * lyx;
    g.yy = parent.yx * lxy + parent.yy * lyy;
    g.offset_x = parent.xx * tx + parent.xy * ty + parent.offset_x;
    g.offset_y = parent.yx * tx + parent.yy * ty + parent.offset_y;
    g.scale_x = parent.scale_x * sx;
    g.scale_y = parent.scale_y * sy;
    g.rotation =
        normalize_degrees(parent.rotation + (parent.flip_h != parent.flip_v ? -group_.rotation : group_.rotation));
    g.flip_h = parent.flip_h != group_.flip_h;
    g.flip_v = parent.flip_v != group_.flip_v;
  }

  std::optional<Box> placeholder_box() const {
    if (!ph_key_) return std::nullopt;
    if (context_.layout_text) {
      if (auto box = placeholder_position(*context_.layout_text, *ph_key_)) return box;
    }
    if (context_.master_text) return placeholder_position(*context_.master_text, *ph_key_);
    return std::nullopt;
  }

  void complete_shape() {
    if (template_ && ph_key_) return;
    TextShape shape;
    shape.fill_color = fill_off_ ? std::nullopt : explicit_fill_ ? explicit_fill_ : style_fill_;
    shape.line_color = line_off_ ? std::nullopt : explicit_line_ ? explicit_line_ : style_line_;
    shape.line_width = line_width_;
    shape.flip_h = flip_h_;
    shape.flip_v = flip_v_;
    shape.rotation = rotation_;
    if (has_off_ && has_ext_) {
      const Placed placed =
          place(stack_.back(), {off_.first, off_.second, ext_.first, ext_.second}, rotation_, flip_h_, flip_v_);
      shape.box = placed.box;
      shape.rotation = placed.rotation;
      shape.flip_h = placed.flip_h;
      shape.flip_v = placed.flip_v;
    } else if (auto box = placeholder_box()) {
      shape.box = *box;
    } else {
      return;
    }
    const bool has_text = std::any_of(paragraphs_.begin(), paragraphs_.end(),
                                      [](const SlideParagraph& p) { return has_visible_text(p.runs); });
    if (!has_text && !shape.fill_color && !shape.line_color) return;
    const BodyProperties& body = shape_style_.body;
    shape.inset_left = body.inset_left.value_or(7.2f);
    shape.inset_top = body.inset_top.value_or(3.6f);
    shape.inset_right = body.inset_right.value_or(7.2f);
    shape.inset_bottom = body.inset_bottom.value_or(3.6f);
    shape.anchor = body.anchor.value_or(0);
    shape.geometry = geometry_;
    shape.line_style = std::move(line_style_);
    shape.adjust = adjust_;
    shape.paragraphs = std::move(paragraphs_);
    paragraphs_.clear();
    out_.emplace_back(std::move(shape));
  }

  std::optional<std::string> target_of(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    const auto found = relationships_.find(*id);
    if (found == relationships_.end()) return std::nullopt;
    return resolve_part_target(folder_, found->second);
  }

  void complete_picture() {
    if (template_ && ph_key_) return;
    std::optional<Box> box;
    if (has_off_ && has_ext_)
      box = Box{off_.first, off_.second, ext_.first, ext_.second};
    else
      box = placeholder_box();
    if (!box) return;
    const Placed placed = place(stack_.back(), *box, rotation_, flip_h_, flip_v_);
    const auto target = target_of(embed_id_);
    if (!target) return;
    const auto bytes = read_zip_entry(package_, *target, kMaxSlidePictureBytes);
    if (!bytes) return;
    picture_bytes_ += bytes->size();
    if (picture_bytes_ > kMaxSlidePicturesBytes) return;
    auto image = decode_document_picture(*bytes);
    if (!image) return;
    out_.emplace_back(PictureShape{std::make_shared<const DecodedImage>(std::move(*image)), placed.box, geometry_,
                                   crop_, placed.flip_h, placed.flip_v, placed.rotation});
  }

  void complete_frame() {
    const GroupTransform& top = stack_.back();
    if (has_off_ && has_ext_) {
      const Box box = place(top, {off_.first, off_.second, ext_.first, ext_.second}, 0, false, false).box;
      if (const auto target = target_of(chart_id_)) {
        if (auto chart = read_package_chart(package_, *target, context_.theme_colors))
          out_.emplace_back(ChartShape{std::make_shared<const ChartSpec>(std::move(*chart)), box});
      }
      if (!nested_ && diagram_id_) read_smartart(box);
    }
    if (has_off_ && !rows_.empty()) {
      SlideTable table;
      const PathPoint origin = map_point(top, off_.first, off_.second);
      table.x = origin.x;
      table.y = origin.y;
      table.column_widths = std::move(column_widths_);
      if (top.scale_x > 0)
        for (float& w : table.column_widths) w *= top.scale_x;
      table.rows = std::move(rows_);
      if (table_style_ && table_style_accent(*table_style_))
        table.border_color = theme_light1_color(context_.theme_colors);
      out_.emplace_back(std::move(table));
    }
    chart_id_.reset();
    diagram_id_.reset();
    rows_.clear();
    column_widths_.clear();
    in_frame_ = false;
  }

  void read_smartart(const Box& frame) {
    const auto data_part = target_of(diagram_id_);
    if (!data_part) return;
    const auto data = read_part_text(package_, *data_part);
    if (!data) return;
    std::optional<std::string> drawing_id;
    for (const XmlToken& token : tokenize_xml(*data)) {
      if (token.kind != XmlToken::Kind::start || token.name != "dsp:dataModelExt") continue;
      if (const auto id = xml_attr(token.attributes, "relId")) {
        drawing_id = std::string(*id);
        break;
      }
    }
    const auto drawing_part = target_of(drawing_id);
    const auto drawing = drawing_part ? read_part_text(package_, *drawing_part) : std::nullopt;
    if (!drawing) {
      draw_smartart_texts(*data, frame);
      return;
    }
    const std::string text = replace_all(replace_all(*drawing, "<dsp:", "<p:"), "</dsp:", "</p:");
    const GroupTransform& top = stack_.back();
    GroupTransform origin;
    origin.xx = origin.scale_x = top.scale_x;
    origin.yy = origin.scale_y = top.scale_y;
    origin.offset_x = frame.x;
    origin.offset_y = frame.y;
    for (SlideShape& shape : read_slide(package_, text, folder_, relationships_, context_, origin, true, false))
      out_.push_back(std::move(shape));
  }

  // A SmartArt saved without the drawing of its layout: the texts of its
  // data points (those that are neither connections nor the diagram
  // itself), one box each, stacked down the frame.
  void draw_smartart_texts(std::string_view data, const Box& frame) {
    std::vector<std::vector<std::string>> texts;  // per point, its paragraphs
    bool kept = false;                            // the point being read shows
    bool in_text = false;
    bool in_run = false;
    for (const XmlToken& token : tokenize_xml(data)) {
      if (token.kind == XmlToken::Kind::start) {
        if (token.name == "dgm:pt") {
          const std::string_view type = xml_attr(token.attributes, "type").value_or("node");
          kept = (type == "node" || type == "asst") && texts.size() < kMaxSmartArtBoxes;
          if (kept) texts.emplace_back();
          in_text = false;
        } else if (token.name == "dgm:t" && kept) {
          in_text = true;
        } else if (in_text && token.name == "a:p") {
          texts.back().emplace_back();
        } else if (in_text && token.name == "a:t") {
          in_run = true;
        }
      } else if (token.kind == XmlToken::Kind::end) {
        if (token.name == "dgm:t" || token.name == "dgm:pt") in_text = false;
        if (token.name == "a:t") in_run = false;
      } else if (in_text && in_run && !texts.back().empty() && texts.back().back().size() < kMaxSmartArtTextBytes) {
        texts.back().back() += xml_token_text(token);
      }
    }
    std::vector<std::vector<std::string>> shown;
    for (std::vector<std::string>& paragraphs : texts) {
      const bool any = std::any_of(paragraphs.begin(), paragraphs.end(), [](const std::string& t) {
        return t.find_first_not_of(" \t\r\n") != std::string::npos;
      });
      if (any) shown.push_back(std::move(paragraphs));
    }
    if (shown.empty()) return;
    const auto n = static_cast<float>(shown.size());
    const float gap = std::min(frame.h * 0.1f / n, 8.0f);
    const float height = (frame.h - gap * (n - 1)) / n;
    const float size = std::clamp(height * 0.4f, 6.0f, kDefaultRunSize);
    const auto accent = context_.theme_colors.find("accent1");
    for (std::size_t i = 0; i < shown.size(); ++i) {
      TextShape box;
      box.box = {frame.x, frame.y + static_cast<float>(i) * (height + gap), frame.w, height};
      box.line_color = accent != context_.theme_colors.end() ? accent->second : Rgb{0.5f, 0.5f, 0.5f};
      box.anchor = 1;
      for (const std::string& text : shown[i]) {
        SlideParagraph paragraph;
        paragraph.alignment = 1;
        paragraph.para_size = size;
        TextRun run;
        run.text = text;
        run.size = size;
        run.font_class = context_.theme_fonts.minor_class;
        run.family = context_.theme_fonts.minor_family;
        paragraph.runs.push_back(std::move(run));
        box.paragraphs.push_back(std::move(paragraph));
      }
      out_.emplace_back(std::move(box));
    }
  }

  static std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
      out.append(text.substr(at, hit - at));
      out.append(to);
    }
    out.append(text.substr(at));
    return out;
  }

  // --- text bodies ---

  std::optional<std::size_t> on_text_start(std::size_t i, std::string_view name, std::string_view attrs) {
    if (name == "a:bodyPr") {
      read_body_properties(tokens_, i, shape_style_.body);
    } else if (name == "a:lstStyle") {
      TextBodyStyle own;
      const std::size_t next = read_list_style(tokens_, i + 1, name, own.levels, theme_);
      own.body = {};
      shape_style_ = merge_text_body_style(shape_style_, own);
      return next;
    } else if (name == "a:p") {
      runs_.clear();
      para_props_ = {};
      endpara_props_ = {};
      para_level_ = 0;
    } else if (name == "a:pPr") {
      const auto lvl = parse_number(xml_attr(attrs, "lvl"));
      para_level_ = 0;
      if (lvl && *lvl >= 0 && *lvl == static_cast<double>(static_cast<std::uint64_t>(*lvl)))
        para_level_ = static_cast<std::size_t>(std::min<double>(*lvl, kLastLevel));
      para_props_ = {};
      read_paragraph_attrs(attrs, para_props_);
      return read_text_paragraph_props(tokens_, i + 1, name, para_props_, theme_);
    } else if (name == "a:r" || name == "a:fld") {
      run_props_ = {};
      run_text_.clear();
      slide_number_field_ = name == "a:fld" && xml_attr(attrs, "type") == "slidenum";
    } else if (name == "a:rPr" || name == "a:endParaRPr") {
      ListLevel& target = name == "a:rPr" ? run_props_ : endpara_props_;
      target = {};
      read_run_attrs(attrs, target);
      return read_run_children(tokens_, i + 1, name, target, theme_);
    } else if (name == "a:t") {
      collect_text_ = true;
    } else if (name == "a:br") {
      const ListLevel level = merge_list_level(shape_style_.levels[para_level_], para_props_);
      runs_.push_back(line_break_run(level.size.value_or(kDefaultRunSize) * scale()));
    } else {
      return std::nullopt;
    }
    return i + 1;
  }

  void start_text_body() {
    counters_.fill(0);
    if (in_frame_) {
      shape_style_ = inherit_placeholder(context_.styles, nullptr);
    } else {
      paragraphs_.clear();
    }
    in_txbody_ = true;
  }

  float scale() const { return shape_style_.body.autofit ? shape_style_.body.autofit->font_scale : 1; }
  float reduction() const { return shape_style_.body.autofit ? shape_style_.body.autofit->line_reduction : 0; }
  bool in_header_row() const { return in_frame_ && header_; }

  void complete_run() {
    // The field's text is what it showed where it was saved (a placeholder
    // in masters and layouts); it shows this slide's number.
    if (std::exchange(slide_number_field_, false) && context_.slide_number)
      run_text_ = std::to_string(*context_.slide_number);
    if (run_text_.empty()) return;
    const ListLevel level = merge_list_level(shape_style_.levels[para_level_], para_props_);
    const ListLevel r = merge_list_level(level, run_props_);
    TextRun run;
    if (run_props_.color)
      run.color = *run_props_.color;
    else if (in_header_row())
      run.color = theme_light1_color(context_.theme_colors);
    else if (style_font_)
      run.color = *style_font_;
    else
      run.color = r.color.value_or(Rgb{0, 0, 0});
    run.bold = in_header_row() ? run_props_.bold.value_or(true) : r.bold.value_or(false);
    run.italic = r.italic.value_or(false);
    run.underline = r.underline.value_or(0) != 0;
    run.double_underline = r.underline == 2;
    run.strike = r.strike.value_or(false);
    if (r.typeface) {
      run.font_class = r.typeface->font_class;
      run.family = r.typeface->family;
    } else {
      run.font_class = context_.theme_fonts.minor_class;
      run.family = context_.theme_fonts.minor_family;
    }
    run.size = r.size.value_or(kDefaultRunSize) * scale();
    run.text = r.caps.value_or(false) ? base::upper_case(run_text_) : std::move(run_text_);
    run_text_.clear();
    runs_.push_back(std::move(run));
  }

  float spacing(std::optional<float> value, float size) const {
    if (!value) return 0;
    if (*value >= 0) return *value * scale();
    return size * *value * -1.2f;
  }

  void complete_paragraph() {
    const ListLevel level = merge_list_level(shape_style_.levels[para_level_], para_props_);
    const float size = level.size.value_or(kDefaultRunSize) * scale();
    const bool visible = has_visible_text(runs_);
    for (std::size_t deeper = para_level_ + 1; deeper < counters_.size(); ++deeper) counters_[deeper] = 0;
    SlideParagraph paragraph;
    if (visible && level.bullet.kind == Bullet::Kind::character) {
      paragraph.bullet = level.bullet.text;
    } else if (visible && level.bullet.kind == Bullet::Kind::auto_number) {
      std::uint32_t& counter = counters_[para_level_];
      counter = counter == 0 ? level.bullet.start : counter + 1;
      paragraph.bullet = auto_number_label(counter, level.bullet.text);
    }
    if (paragraph.bullet) {
      paragraph.bullet_color = level.bullet_color;
      paragraph.bullet_size = level.bullet_size.value_or(1);
    }
    if (level.line_spacing)
      paragraph.line_spacing = *level.line_spacing > 0 ? *level.line_spacing * (1 - reduction()) : *level.line_spacing;
    else
      paragraph.line_spacing = 1 - reduction();
    paragraph.space_before = spacing(level.space_before, size);
    paragraph.space_after = spacing(level.space_after, size);
    paragraph.margin_left = level.margin_left.value_or(0);
    paragraph.indent = level.indent.value_or(0);
    paragraph.alignment = level.alignment.value_or(0);
    paragraph.right_to_left = level.right_to_left;
    paragraph.para_size = endpara_props_.size ? *endpara_props_.size * scale() : size;
    paragraph.runs = std::move(runs_);
    runs_.clear();
    paragraphs_.push_back(std::move(paragraph));
  }

  // --- tables ---

  void on_table_start(std::size_t i, std::string_view name, std::string_view attrs) {
    if (name == "a:tblPr") {
      first_row_ = xml_attr(attrs, "firstRow") == "1";
      band_row_ = xml_attr(attrs, "bandRow") == "1";
      table_style_ = std::string(context_.default_table_style);
    } else if (name == "a:tableStyleId") {
      if (tokens_.has(i + 1) && tokens_[i + 1].kind == XmlToken::Kind::text) {
        const std::string_view raw = tokens_[i + 1].name;
        const auto first = raw.find_first_not_of(" \t\r\n");
        table_style_ = first == std::string_view::npos
                           ? std::string()
                           : std::string(raw.substr(first, raw.find_last_not_of(" \t\r\n") - first + 1));
      }
    } else if (name == "a:gridCol") {
      column_widths_.push_back(emu(attrs, "w").value_or(0));
    } else if (name == "a:tr") {
      row_height_ = emu(attrs, "h").value_or(0);
      row_cells_.clear();
      column_ = 0;
      header_ = first_row_ && rows_.empty() && table_style_ && table_style_accent(*table_style_);
    } else if (name == "a:tc") {
      paragraphs_.clear();
      const std::uint64_t span = unsigned_attr(attrs, "gridSpan", 1);
      grid_span_ = span == 0 ? 1 : std::min(span, kMaxGridSpan);
      const std::uint64_t rows = unsigned_attr(attrs, "rowSpan", 1);
      row_span_ = rows == 0 ? 1 : std::min(rows, kMaxRowSpan);
      cell_continues_row_ = xml_attr(attrs, "hMerge") == "1";
      cell_merged_ = cell_continues_row_ || xml_attr(attrs, "vMerge") == "1";
      cell_anchor_ = 0;
      cell_fill_.reset();
    } else if (in_tcpr_ && name.starts_with("a:ln")) {
      in_cell_border_ = true;
    } else if (name == "a:tcPr") {
      const auto anchor = xml_attr(attrs, "anchor");
      cell_anchor_ = anchor == "b" ? 2 : anchor == "ctr" ? 1 : 0;
      in_tcpr_ = true;
    }
  }

  void on_table_end(std::string_view name) {
    if (in_tcpr_ && name.starts_with("a:ln")) {
      in_cell_border_ = false;
    } else if (name == "a:tcPr") {
      in_tcpr_ = false;
    } else if (name == "a:tc") {
      complete_cell();
    } else if (name == "a:tr") {
      rows_.push_back({row_height_, std::move(row_cells_)});
      row_cells_.clear();
      header_ = false;
    }
  }

  void complete_cell() {
    std::optional<Rgb> band;
    if (table_style_) {
      if (const auto slot = table_style_accent(*table_style_)) {
        const auto accent = context_.theme_colors.find(*slot);
        if (accent != context_.theme_colors.end()) {
          float f = 1;
          if (!(first_row_ && rows_.empty())) {
            const std::size_t stored = rows_.size() - (first_row_ ? 1 : 0);
            f = band_row_ && stored % 2 == 0 ? 0.4f : 0.2f;
          }
          const Rgb& a = accent->second;
          band = Rgb{1 - f * (1 - a.r), 1 - f * (1 - a.g), 1 - f * (1 - a.b)};
        }
      }
    }
    // A horizontal continuation lies in the columns its row's spanning cell
    // already counted; a vertical one holds its own columns.
    const std::size_t column = column_;
    if (!cell_continues_row_) column_ += grid_span_;
    if (cell_merged_) {
      paragraphs_.clear();
      return;
    }
    SlideTableCell cell;
    cell.paragraphs = std::move(paragraphs_);
    paragraphs_.clear();
    cell.fill_color = cell_fill_ ? cell_fill_ : band;
    cell.grid_span = grid_span_;
    cell.row_span = row_span_;
    cell.column = column;
    cell.anchor = cell_anchor_;
    row_cells_.push_back(std::move(cell));
  }

  struct GroupValues {
    std::pair<float, float> off{0, 0};
    std::pair<float, float> ext{0, 0};
    std::pair<float, float> child_off{0, 0};
    std::pair<float, float> child_ext{0, 0};
    float rotation = 0;
    bool flip_h = false;
    bool flip_v = false;
  };

  const OoxmlPackage& package_;
  Tokens tokens_;
  std::string_view folder_;
  const Relationships& relationships_;
  const SlideReadContext& context_;
  ThemeContext theme_;
  bool nested_;
  bool template_;

  std::vector<GroupTransform> stack_;
  std::vector<SlideShape> out_;
  bool in_shape_ = false, in_pic_ = false, in_frame_ = false;
  bool in_sppr_ = false, in_frame_xfrm_ = false, in_ln_ = false, in_grpsppr_ = false;
  FillTarget fill_target_ = FillTarget::none;
  StyleState style_state_ = StyleState::none;
  std::pair<float, float> off_{0, 0}, ext_{0, 0};
  bool has_off_ = false, has_ext_ = false;
  GroupValues group_;
  std::string geometry_ = "rect";
  float line_width_ = 0.75f;
  LineStyle line_style_;
  ShapeAdjust adjust_;
  bool flip_h_ = false, flip_v_ = false;
  float rotation_ = 0;
  PictureCrop crop_;
  std::optional<Rgb> explicit_fill_, explicit_line_, style_fill_, style_line_, style_font_;
  bool fill_off_ = false, line_off_ = false;
  std::optional<PlaceholderKey> ph_key_;
  TextBodyStyle shape_style_;
  std::optional<std::string> embed_id_, chart_id_, diagram_id_;
  std::uint64_t picture_bytes_ = 0;

  bool in_txbody_ = false, collect_text_ = false, slide_number_field_ = false;
  std::size_t para_level_ = 0;
  ListLevel para_props_, endpara_props_, run_props_;
  std::string run_text_;
  std::vector<TextRun> runs_;
  std::vector<SlideParagraph> paragraphs_;
  std::array<std::uint32_t, 9> counters_{};

  std::vector<float> column_widths_;
  std::vector<SlideTableRow> rows_;
  std::vector<SlideTableCell> row_cells_;
  bool first_row_ = false, band_row_ = false, header_ = false;
  std::optional<std::string> table_style_;
  float row_height_ = 0;
  bool cell_merged_ = false, cell_continues_row_ = false, in_tcpr_ = false, in_cell_border_ = false;
  std::uint64_t grid_span_ = 1;
  std::uint64_t row_span_ = 1;
  std::size_t column_ = 0;
  std::uint8_t cell_anchor_ = 0;
  std::optional<Rgb> cell_fill_;
};

}  // namespace

std::vector<SlideShape> read_slide(const OoxmlPackage& package, std::string_view text, std::string_view folder,
                                   const Relationships& relationships, const SlideReadContext& context,
                                   GroupTransform transform, bool nested, bool template_mode) {
  return SlideReader(package, text, folder, relationships, context, transform, nested, template_mode).run();
}

}  // namespace kavro::convert
