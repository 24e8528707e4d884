// Style: a bag of engine style properties with one typed setter per supported CSS
// property, and the base of every UI element. Every setter ends in the one virtual
// set_property: a plain Style records the property, an Element also applies it to its
// node. Enum values (and the keyword index each maps to) are part of the mod
// interface: keep the numbering.
// Threads: touched only by the thread that has the owning context open.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <rml/Property.h>
#include <rml/Types.h>

#include "recompui/ui_context.h"

namespace recompui {

// Eight bits a channel: alpha runs from 0 (clear) to 255 (opaque), and 128 is about half. A Color
// made with no arguments is opaque white.
struct Color {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
};

// The length setters below take Dp when no unit is passed, so a bare 23 means 23 dp. Percent
// counts in whole percents: 100 is the full size and 1 a hundredth of it.
enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };
// The CSS values static and fixed have no entry here.
enum class Position : uint32_t { Absolute = 0, Relative = 1 };
enum class Display : uint32_t {
    None = 0,
    Block = 1,
    Inline = 2,
    InlineBlock = 3,
    FlowRoot = 4,
    Flex = 5,
    InlineFlex = 6,
    Table = 7,
    InlineTable = 8,
    TableRow = 9,
    TableRowGroup = 10,
    TableColumn = 11,
    TableColumnGroup = 12,
    TableCell = 13,
};
enum class Visibility : uint32_t { Visible = 0, Hidden = 1 };
enum class Cursor : uint32_t { None = 0, Pointer = 1 };
enum class FlexDirection : uint32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
// The numbers belong to this enum alone: 3 is SpaceBetween here but Baseline in AlignItems, so a
// value cannot be cast from one to the other.
enum class JustifyContent : uint32_t {
    FlexStart = 0,
    FlexEnd = 1,
    Center = 2,
    SpaceBetween = 3,
    SpaceAround = 4,
    SpaceEvenly = 5
};
enum class AlignItems : uint32_t { FlexStart = 0, FlexEnd = 1, Center = 2, Baseline = 3, Stretch = 4 };
enum class Overflow : uint32_t { Visible = 0, Hidden = 1, Auto = 2, Scroll = 3 };
enum class TextAlign : uint32_t { Left = 0, Right = 1, Center = 2, Justify = 3 };
enum class TextTransform : uint32_t { None = 0, Capitalize = 1, Uppercase = 2, Lowercase = 3 };
enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };
enum class Drag : uint32_t { None = 0, Drag = 1, DragDrop = 2, Block = 3, Clone = 4 };
enum class TabIndex : uint32_t { None = 0, Auto = 1 };
// Clockwise from Up. The engine's arrow key codes run left, up, right, down instead, so
// Element::ProcessEvent maps them case by case and not by an offset.
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

// Element derives from Style and needs it complete, so this header can only name it, as set_nav
// does with a pointer.
class Element;

class Style {
public:
    Style() = default;
    // Elements keep raw pointers to the styles given to add_style, so a Style has to stay where it
    // was built. Deleting the copies also rules out moves.
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    // Element's override writes to the node first and then calls this version to record the value.
    // A setter that went round this method would leave one of the two behind.
    virtual void set_property(Rml::PropertyId property_id, const Rml::Property& property);
    virtual ~Style();
    virtual void set_nav_auto(NavDirection direction);
    virtual void set_nav_none(NavDirection direction);
    virtual void set_nav(NavDirection direction, Element* target);
    virtual void set_nav_manual(NavDirection direction, const std::string& target);
    virtual bool is_element() const { return false; }

    void set_visibility(Visibility visibility);
    void set_position(Position position);
    void set_left(float left, Unit unit = Unit::Dp);
    void set_top(float top, Unit unit = Unit::Dp);
    void set_right(float right, Unit unit = Unit::Dp);
    void set_bottom(float bottom, Unit unit = Unit::Dp);
    void set_width(float width, Unit unit = Unit::Dp);
    // Auto is a keyword and not a length, so it cannot travel as a float and a unit and has its
    // own setter, as it does for height, margins and the flex basis.
    void set_width_auto();
    void set_height(float height, Unit unit = Unit::Dp);
    void set_height_auto();
    void set_min_width(float width, Unit unit = Unit::Dp);
    void set_min_height(float height, Unit unit = Unit::Dp);
    void set_max_width(float width, Unit unit = Unit::Dp);
    void set_max_height(float height, Unit unit = Unit::Dp);
    void set_padding(float padding, Unit unit = Unit::Dp);
    void set_padding_left(float padding, Unit unit = Unit::Dp);
    void set_padding_top(float padding, Unit unit = Unit::Dp);
    void set_padding_right(float padding, Unit unit = Unit::Dp);
    void set_padding_bottom(float padding, Unit unit = Unit::Dp);
    void set_margin(float margin, Unit unit = Unit::Dp);
    void set_margin_left(float margin, Unit unit = Unit::Dp);
    void set_margin_top(float margin, Unit unit = Unit::Dp);
    void set_margin_right(float margin, Unit unit = Unit::Dp);
    void set_margin_bottom(float margin, Unit unit = Unit::Dp);
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_border_width(float width, Unit unit = Unit::Dp);
    void set_border_left_width(float width, Unit unit = Unit::Dp);
    void set_border_top_width(float width, Unit unit = Unit::Dp);
    void set_border_right_width(float width, Unit unit = Unit::Dp);
    void set_border_bottom_width(float width, Unit unit = Unit::Dp);
    void set_border_radius(float radius, Unit unit = Unit::Dp);
    void set_border_top_left_radius(float radius, Unit unit = Unit::Dp);
    void set_border_top_right_radius(float radius, Unit unit = Unit::Dp);
    void set_border_bottom_left_radius(float radius, Unit unit = Unit::Dp);
    void set_border_bottom_right_radius(float radius, Unit unit = Unit::Dp);
    void set_background_color(const Color& color);
    void set_border_color(const Color& color);
    void set_border_left_color(const Color& color);
    void set_border_top_color(const Color& color);
    void set_border_right_color(const Color& color);
    void set_border_bottom_color(const Color& color);
    void set_color(const Color& color);
    void set_cursor(Cursor cursor);
    // On the CSS scale, 0 for clear to 1 for opaque, unlike the 0 to 255 of Color's alpha.
    void set_opacity(float opacity);
    void set_display(Display display);
    void set_justify_content(JustifyContent justify_content);
    void set_flex_grow(float grow);
    void set_flex_shrink(float shrink);
    void set_flex_basis(float basis, Unit unit = Unit::Dp);
    void set_flex_basis_auto();
    void set_flex(float grow, float shrink);
    // The basis is in dp unless a unit is given: 1, 1, 100 asks for 100 dp, while ScrollContainer
    // adds Unit::Percent to start from its parent's full size.
    void set_flex(float grow, float shrink, float basis, Unit basis_unit = Unit::Dp);
    void set_flex_direction(FlexDirection flex_direction);
    void set_align_items(AlignItems align_items);
    void set_overflow(Overflow overflow);
    void set_overflow_x(Overflow overflow);
    void set_overflow_y(Overflow overflow);
    void set_font_size(float size, Unit unit = Unit::Dp);
    void set_letter_spacing(float spacing, Unit unit = Unit::Dp);
    // A length and not a factor of the font size: 1.0 means 1 dp. Button and Label pass the font
    // size itself, such as 28 for a 28 dp font.
    void set_line_height(float height, Unit unit = Unit::Dp);
    void set_font_style(FontStyle style);
    void set_font_weight(uint32_t weight);
    void set_font_family(std::string_view family);
    void set_text_align(TextAlign text_align);
    void set_text_transform(TextTransform text_transform);
    void set_gap(float gap, Unit unit = Unit::Dp);
    void set_row_gap(float gap, Unit unit = Unit::Dp);
    void set_column_gap(float gap, Unit unit = Unit::Dp);
    void set_drag(Drag drag);
    void set_tab_index(TabIndex tab_index);
    void set_tab_index_auto();
    void set_tab_index_none();
    // Separate from the tab index: Element::enable_focus sets both, while enabling or disabling a
    // Button or Clickable changes only this one.
    void set_focusable(bool focusable);

    // The key under which the owning context stores this object; -1 until stored.
    ResourceId resource_id = ResourceId::none();

protected:
    // C++ lets a derived class reach a protected member only through its own type.
    // Element::apply_style reads the map of plain Style objects, so it needs the friendship.
    friend class Element;
    // Holds at most one value for a property. In a state style these are the properties it
    // changes; in an Element they are the base look that apply_styles writes before the active
    // styles.
    std::map<Rml::PropertyId, Rml::Property> property_map;
};

} // namespace recompui
