/*
 * Turns typed style calls into RmlUi properties and stores them in a map keyed by property id.
 * Small helpers convert lengths, colours, numbers and enum values into the form the engine reads,
 * and the setters pass the results to set_property. Calls that cover several sides, corners or
 * axes are written out as the individual properties. Setting a property again replaces its value,
 * so between a group call and a single-side call the later one wins.
 */
#include "recompui/ui_style.h"

#include <array>

#include "recompui/ui_element.h"

namespace recompui {

namespace {

using Rml::PropertyId;

// Keyword indices as the engine numbers each property's keyword list.
constexpr int keyword_none = 0;
// "auto" has two numbers, depending on the property's keyword list. Mixing them up picks another
// keyword: 0 means "auto" for a width but "none" for navigation.
constexpr int keyword_auto_only = 0;  // "auto" where it is the only keyword of a length property
constexpr int keyword_auto = 1;       // "auto" in the "none, auto" lists
constexpr int keyword_border_box = 1; // box-sizing: "content-box, border-box"

Rml::Property make_length(float value, Unit unit) {
    // The mod interface passes its unit number through unchanged.
    static constexpr std::array<Rml::Unit, 3> units = {Rml::Unit::PX, Rml::Unit::DP, Rml::Unit::PERCENT};
    // The number indexes the table, so the table's order must match the Unit values: 0 is PX, 1 is
    // DP, 2 is PERCENT. The unsigned cast turns a negative number into a large one, so a single
    // comparison sends everything else to UNKNOWN.
    const auto index = static_cast<uint32_t>(unit);
    return Rml::Property(value, index < units.size() ? units[index] : Rml::Unit::UNKNOWN);
}

// The engine reads the integer as a position in the property's own keyword list, so the same
// number means different things for different properties.
Rml::Property make_keyword(int keyword) { return Rml::Property(keyword, Rml::Unit::KEYWORD); }

Rml::Property make_number(float value) { return Rml::Property(value, Rml::Unit::NUMBER); }

Rml::Property make_color(const Color& color) {
    return Rml::Property(Rml::Colourb(color.r, color.g, color.b, color.a), Rml::Unit::COLOUR);
}

// The keyword of an enum whose values equal the engine's indices; `fallback` for a
// value past `count`.
template <typename E> int passthrough_keyword(E value, uint32_t count, E fallback) {
    const auto number = static_cast<uint32_t>(value);
    // With a count of 4, value 3 passes through as 3, while 4 becomes the fallback. The count must
    // equal the length of the engine's keyword list for that property.
    return static_cast<int>(number < count ? number : static_cast<uint32_t>(fallback));
}

// Returns false and leaves id unset for a number that is no direction, so callers must check the
// result before using id.
bool nav_property(NavDirection direction, PropertyId& id) {
    switch (direction) {
    case NavDirection::Up:
        id = PropertyId::NavUp;
        return true;
    case NavDirection::Right:
        id = PropertyId::NavRight;
        return true;
    case NavDirection::Down:
        id = PropertyId::NavDown;
        return true;
    case NavDirection::Left:
        id = PropertyId::NavLeft;
        return true;
    }
    return false;
}

} // namespace

Style::~Style() { property_map.clear(); }

// Replaces an existing entry; a plain insert would keep the old value and make repeated setter
// calls useless.
void Style::set_property(Rml::PropertyId property_id, const Rml::Property& property) {
    property_map.insert_or_assign(property_id, property);
}

void Style::set_nav_auto(NavDirection direction) {
    PropertyId id;
    // An unknown direction leaves the map untouched. The other navigation setters follow the same
    // rule.
    if (nav_property(direction, id))
        set_property(id, make_keyword(keyword_auto));
}

void Style::set_nav_none(NavDirection direction) {
    PropertyId id;
    if (nav_property(direction, id))
        set_property(id, make_keyword(keyword_none));
}

// A target with id "quit" is stored as "#quit", so the target needs its id before this call.
void Style::set_nav(NavDirection direction, Element* target) {
    // The selector is fixed now: a later change of the target's id does not follow.
    set_nav_manual(direction, "#" + (target ? target->get_id() : std::string()));
}

// Stored as a string, which sets a selector apart from the "none" and "auto" keywords kept under
// the same id. Whichever form was set last is the one in force.
void Style::set_nav_manual(NavDirection direction, const std::string& target) {
    PropertyId id;
    if (nav_property(direction, id))
        set_property(id, Rml::Property(Rml::String(target), Rml::Unit::STRING));
}

void Style::set_visibility(Visibility visibility) {
    // Only 0 and 1 are accepted and used directly as the keyword index. Any other number is
    // ignored and keeps the earlier setting, rather than falling back to a default.
    if (static_cast<uint32_t>(visibility) <= 1)
        set_property(PropertyId::Visibility, make_keyword(static_cast<int>(visibility)));
}

// The engine lists "static, relative, absolute, fixed", hence 1 and 2. The indices are written out
// here, so the enum's own numbering does not matter.
void Style::set_position(Position position) {
    switch (position) {
    case Position::Absolute:
        set_property(PropertyId::Position, make_keyword(2));
        return;
    case Position::Relative:
        set_property(PropertyId::Position, make_keyword(1));
        return;
    }
}

void Style::set_left(float left, Unit unit) { set_property(PropertyId::Left, make_length(left, unit)); }
void Style::set_top(float top, Unit unit) { set_property(PropertyId::Top, make_length(top, unit)); }
void Style::set_right(float right, Unit unit) { set_property(PropertyId::Right, make_length(right, unit)); }
void Style::set_bottom(float bottom, Unit unit) { set_property(PropertyId::Bottom, make_length(bottom, unit)); }
void Style::set_width(float width, Unit unit) { set_property(PropertyId::Width, make_length(width, unit)); }
// Shares its id with the length form, so "auto" replaces an earlier width and a later width
// replaces "auto".
void Style::set_width_auto() { set_property(PropertyId::Width, make_keyword(keyword_auto_only)); }
void Style::set_height(float height, Unit unit) { set_property(PropertyId::Height, make_length(height, unit)); }
void Style::set_height_auto() { set_property(PropertyId::Height, make_keyword(keyword_auto_only)); }
void Style::set_min_width(float width, Unit unit) { set_property(PropertyId::MinWidth, make_length(width, unit)); }
void Style::set_min_height(float height, Unit unit) { set_property(PropertyId::MinHeight, make_length(height, unit)); }
void Style::set_max_width(float width, Unit unit) { set_property(PropertyId::MaxWidth, make_length(width, unit)); }
void Style::set_max_height(float height, Unit unit) { set_property(PropertyId::MaxHeight, make_length(height, unit)); }

// Written as four side properties. After set_padding(8) and then set_padding_left(2), the left
// side has 2 and the others keep 8; in the opposite order all four have 8.
void Style::set_padding(float padding, Unit unit) {
    const Rml::Property length = make_length(padding, unit);
    for (PropertyId id :
         {PropertyId::PaddingLeft, PropertyId::PaddingTop, PropertyId::PaddingRight, PropertyId::PaddingBottom})
        set_property(id, length);
}
void Style::set_padding_left(float padding, Unit unit) {
    set_property(PropertyId::PaddingLeft, make_length(padding, unit));
}
void Style::set_padding_top(float padding, Unit unit) {
    set_property(PropertyId::PaddingTop, make_length(padding, unit));
}
void Style::set_padding_right(float padding, Unit unit) {
    set_property(PropertyId::PaddingRight, make_length(padding, unit));
}
void Style::set_padding_bottom(float padding, Unit unit) {
    set_property(PropertyId::PaddingBottom, make_length(padding, unit));
}

// Shared by the length and "auto" forms, so both cover the same four sides.
static constexpr PropertyId margin_ids[] = {PropertyId::MarginLeft, PropertyId::MarginTop, PropertyId::MarginRight,
                                            PropertyId::MarginBottom};

void Style::set_margin(float margin, Unit unit) {
    const Rml::Property length = make_length(margin, unit);
    for (PropertyId id : margin_ids)
        set_property(id, length);
}
void Style::set_margin_left(float margin, Unit unit) {
    set_property(PropertyId::MarginLeft, make_length(margin, unit));
}
void Style::set_margin_top(float margin, Unit unit) { set_property(PropertyId::MarginTop, make_length(margin, unit)); }
void Style::set_margin_right(float margin, Unit unit) {
    set_property(PropertyId::MarginRight, make_length(margin, unit));
}
void Style::set_margin_bottom(float margin, Unit unit) {
    set_property(PropertyId::MarginBottom, make_length(margin, unit));
}
// For margins "auto" is the only keyword, so its index is 0 and not the 1 used for navigation and
// focus.
void Style::set_margin_auto() {
    for (PropertyId id : margin_ids)
        set_property(id, make_keyword(keyword_auto_only));
}
void Style::set_margin_left_auto() { set_property(PropertyId::MarginLeft, make_keyword(keyword_auto_only)); }
void Style::set_margin_top_auto() { set_property(PropertyId::MarginTop, make_keyword(keyword_auto_only)); }
void Style::set_margin_right_auto() { set_property(PropertyId::MarginRight, make_keyword(keyword_auto_only)); }
void Style::set_margin_bottom_auto() { set_property(PropertyId::MarginBottom, make_keyword(keyword_auto_only)); }

// One length is built and stored for each of the four edges, so a single edge can still be changed
// afterwards.
void Style::set_border_width(float width, Unit unit) {
    const Rml::Property length = make_length(width, unit);
    for (PropertyId id : {PropertyId::BorderTopWidth, PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth,
                          PropertyId::BorderRightWidth})
        set_property(id, length);
}
void Style::set_border_left_width(float width, Unit unit) {
    set_property(PropertyId::BorderLeftWidth, make_length(width, unit));
}
void Style::set_border_top_width(float width, Unit unit) {
    set_property(PropertyId::BorderTopWidth, make_length(width, unit));
}
void Style::set_border_right_width(float width, Unit unit) {
    set_property(PropertyId::BorderRightWidth, make_length(width, unit));
}
void Style::set_border_bottom_width(float width, Unit unit) {
    set_property(PropertyId::BorderBottomWidth, make_length(width, unit));
}

// Works on corners rather than edges; each corner remains a separate property that a later call
// can override.
void Style::set_border_radius(float radius, Unit unit) {
    const Rml::Property length = make_length(radius, unit);
    for (PropertyId id : {PropertyId::BorderTopLeftRadius, PropertyId::BorderTopRightRadius,
                          PropertyId::BorderBottomLeftRadius, PropertyId::BorderBottomRightRadius})
        set_property(id, length);
}
void Style::set_border_top_left_radius(float radius, Unit unit) {
    set_property(PropertyId::BorderTopLeftRadius, make_length(radius, unit));
}
void Style::set_border_top_right_radius(float radius, Unit unit) {
    set_property(PropertyId::BorderTopRightRadius, make_length(radius, unit));
}
void Style::set_border_bottom_left_radius(float radius, Unit unit) {
    set_property(PropertyId::BorderBottomLeftRadius, make_length(radius, unit));
}
void Style::set_border_bottom_right_radius(float radius, Unit unit) {
    set_property(PropertyId::BorderBottomRightRadius, make_length(radius, unit));
}

void Style::set_background_color(const Color& color) { set_property(PropertyId::BackgroundColor, make_color(color)); }
// Colours all four edges, but an edge shows only where it has a width. A radio option gives a
// width to its bottom edge alone, so there this call colours just the underline.
void Style::set_border_color(const Color& color) {
    const Rml::Property colour = make_color(color);
    for (PropertyId id : {PropertyId::BorderTopColor, PropertyId::BorderBottomColor, PropertyId::BorderLeftColor,
                          PropertyId::BorderRightColor})
        set_property(id, colour);
}
void Style::set_border_left_color(const Color& color) { set_property(PropertyId::BorderLeftColor, make_color(color)); }
void Style::set_border_top_color(const Color& color) { set_property(PropertyId::BorderTopColor, make_color(color)); }
void Style::set_border_right_color(const Color& color) {
    set_property(PropertyId::BorderRightColor, make_color(color));
}
void Style::set_border_bottom_color(const Color& color) {
    set_property(PropertyId::BorderBottomColor, make_color(color));
}
void Style::set_color(const Color& color) { set_property(PropertyId::Color, make_color(color)); }

// The cursor is stored by name as a string, not as a keyword index. None writes an entry as well,
// so it replaces an earlier "pointer"; a slider relies on this when it is disabled.
void Style::set_cursor(Cursor cursor) {
    switch (cursor) {
    case Cursor::None:
        set_property(PropertyId::Cursor, Rml::Property(Rml::String(), Rml::Unit::STRING));
        return;
    case Cursor::Pointer:
        set_property(PropertyId::Cursor, Rml::Property(Rml::String("pointer"), Rml::Unit::STRING));
        return;
    }
}

// Stored as given, with no clamping to the range 0 to 1.
void Style::set_opacity(float opacity) { set_property(PropertyId::Opacity, make_number(opacity)); }

// The enum value is used as the engine's keyword index, so the enum must keep the engine's order.
// The list has 14 entries, 0 to 13; a number from 14 up becomes Block.
void Style::set_display(Display display) {
    set_property(PropertyId::Display, make_keyword(passthrough_keyword(display, 14, Display::Block)));
}

// Six keywords, numbered 0 to 5; anything beyond them becomes FlexStart.
void Style::set_justify_content(JustifyContent justify_content) {
    set_property(PropertyId::JustifyContent,
                 make_keyword(passthrough_keyword(justify_content, 6, JustifyContent::FlexStart)));
}

// Grow and shrink are plain factors without a unit, while the basis is a length or "auto".
void Style::set_flex_grow(float grow) { set_property(PropertyId::FlexGrow, make_number(grow)); }
void Style::set_flex_shrink(float shrink) { set_property(PropertyId::FlexShrink, make_number(shrink)); }
void Style::set_flex_basis(float basis, Unit unit) { set_property(PropertyId::FlexBasis, make_length(basis, unit)); }
void Style::set_flex_basis_auto() { set_property(PropertyId::FlexBasis, make_keyword(keyword_auto_only)); }

// Writes the basis explicitly. Leaving it out would keep a basis from an earlier call, and the
// result would depend on what had been set before.
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}

void Style::set_flex(float grow, float shrink, float basis, Unit basis_unit) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, basis_unit);
}

// An unknown direction leaves the earlier setting in place, since the switch has no default.
void Style::set_flex_direction(FlexDirection flex_direction) {
    // The engine's order is "row, row-reverse, column, column-reverse".
    const auto set = [this](int keyword) { set_property(PropertyId::FlexDirection, make_keyword(keyword)); };
    switch (flex_direction) {
    case FlexDirection::Row:
        set(0);
        return;
    case FlexDirection::Column:
        set(2);
        return;
    case FlexDirection::RowReverse:
        set(1);
        return;
    case FlexDirection::ColumnReverse:
        set(3);
        return;
    }
}

// Takes the enum value as the keyword index for 0 to 4 and uses FlexStart otherwise.
void Style::set_align_items(AlignItems align_items) {
    set_property(PropertyId::AlignItems, make_keyword(passthrough_keyword(align_items, 5, AlignItems::FlexStart)));
}

// Overflow is kept per axis, so a later call for one axis changes that axis only.
void Style::set_overflow(Overflow overflow) {
    set_overflow_x(overflow);
    set_overflow_y(overflow);
}
void Style::set_overflow_x(Overflow overflow) {
    set_property(PropertyId::OverflowX, make_keyword(passthrough_keyword(overflow, 4, Overflow::Visible)));
}
void Style::set_overflow_y(Overflow overflow) {
    set_property(PropertyId::OverflowY, make_keyword(passthrough_keyword(overflow, 4, Overflow::Visible)));
}

void Style::set_font_size(float size, Unit unit) { set_property(PropertyId::FontSize, make_length(size, unit)); }
void Style::set_letter_spacing(float spacing, Unit unit) {
    set_property(PropertyId::LetterSpacing, make_length(spacing, unit));
}
void Style::set_line_height(float height, Unit unit) {
    set_property(PropertyId::LineHeight, make_length(height, unit));
}

// Like visibility, accepts only 0 and 1 and ignores other numbers.
void Style::set_font_style(FontStyle style) {
    if (static_cast<uint32_t>(style) <= 1)
        set_property(PropertyId::FontStyle, make_keyword(static_cast<int>(style)));
}

// The weight itself is stored as the keyword value, so 400 stays 400 instead of becoming a list
// position. Only the low 16 bits are kept: 65936, which is 65536 + 400, is also stored as 400.
void Style::set_font_weight(uint32_t weight) {
    set_property(PropertyId::FontWeight, make_keyword(static_cast<int>(weight & 0xFFFFu)));
}

// The name is copied into a string, so the caller's view need not outlive the call.
void Style::set_font_family(std::string_view family) {
    set_property(PropertyId::FontFamily, Rml::Property(Rml::String(family), Rml::Unit::UNKNOWN));
}

void Style::set_text_align(TextAlign text_align) {
    set_property(PropertyId::TextAlign, make_keyword(passthrough_keyword(text_align, 4, TextAlign::Left)));
}

// A number past the four known transforms becomes None, which leaves the text as written.
void Style::set_text_transform(TextTransform text_transform) {
    set_property(PropertyId::TextTransform, make_keyword(passthrough_keyword(text_transform, 4, TextTransform::None)));
}

// Sets the spacing between rows and between columns. In a one-line row such as Radio, the column
// gap is what separates the options.
void Style::set_gap(float gap, Unit unit) {
    set_row_gap(gap, unit);
    set_column_gap(gap, unit);
}
void Style::set_row_gap(float gap, Unit unit) { set_property(PropertyId::RowGap, make_length(gap, unit)); }
void Style::set_column_gap(float gap, Unit unit) { set_property(PropertyId::ColumnGap, make_length(gap, unit)); }

// A number outside 0 to 4 becomes None, so a bad value does not make an element draggable.
void Style::set_drag(Drag drag) {
    set_property(PropertyId::Drag, make_keyword(passthrough_keyword(drag, 5, Drag::None)));
}

// Tests for Auto alone, so any other value, including an unknown number, is stored as "none".
void Style::set_tab_index(TabIndex tab_index) {
    set_property(PropertyId::TabIndex, make_keyword(tab_index == TabIndex::Auto ? keyword_auto : keyword_none));
}
void Style::set_tab_index_auto() { set_tab_index(TabIndex::Auto); }
void Style::set_tab_index_none() { set_tab_index(TabIndex::None); }

// Decides whether the element can take focus at all, whereas the tab index concerns reaching it by
// tabbing. The two are separate properties, and changing one leaves the other as it was.
void Style::set_focusable(bool focusable) {
    set_property(PropertyId::Focus, make_keyword(focusable ? keyword_auto : keyword_none));
}

} // namespace recompui
