#pragma once
// Keyword enums of the built-in properties. Each enum's numbers are the keyword
// indices of its property (the position of the keyword in its list); callers store
// those numbers, so the order of every list is fixed.

#include "rml/Types.h"

namespace Rml {
namespace Style {

enum class Display : std::uint8_t {
    None,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell
};
enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed };
enum class Visibility : std::uint8_t { Visible, Hidden };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class JustifyContent : std::uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : std::uint8_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : std::uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly, Stretch };
enum class AlignSelf : std::uint8_t { Auto, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class FlexWrap : std::uint8_t { Nowrap, Wrap, WrapReverse };
enum class Overflow : std::uint8_t { Visible, Hidden, Auto, Scroll };
enum class TextAlign : std::uint8_t { Left, Right, Center, Justify };
enum class TextTransform : std::uint8_t { None, Capitalize, Uppercase, Lowercase };
enum class FontStyle : std::uint8_t { Normal, Italic };
// The keyword value is the weight itself.
enum class FontWeight : std::uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class WhiteSpace : std::uint8_t { Normal, Pre, Nowrap, Prewrap, Preline };
enum class WordBreak : std::uint8_t { Normal, BreakWord };
enum class Drag : std::uint8_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : std::uint8_t { None, Auto };
enum class Focus : std::uint8_t { None, Auto };
enum class PointerEvents : std::uint8_t { None, Auto };
enum class BoxSizing : std::uint8_t { ContentBox, BorderBox };
// Keyword indices shared by every property that takes "auto" as its first keyword
// (width, height, margins, offsets, flex-basis).
enum class LengthKeyword : std::uint8_t { Auto };
enum class Nav : std::uint8_t { None, Auto };

// The keyword-valued and paint values of an element after the cascade and inheritance.
// Read through the accessors; the engine fills the fields.
class ComputedValues {
public:
    Display display() const { return display_; }
    Position position() const { return position_; }
    Visibility visibility() const { return visibility_; }
    FlexDirection flex_direction() const { return flex_direction_; }
    JustifyContent justify_content() const { return justify_content_; }
    AlignItems align_items() const { return align_items_; }
    AlignContent align_content() const { return align_content_; }
    AlignSelf align_self() const { return align_self_; }
    FlexWrap flex_wrap() const { return flex_wrap_; }
    Overflow overflow_x() const { return overflow_x_; }
    Overflow overflow_y() const { return overflow_y_; }
    TextAlign text_align() const { return text_align_; }
    TextTransform text_transform() const { return text_transform_; }
    FontStyle font_style() const { return font_style_; }
    FontWeight font_weight() const { return font_weight_; }
    WhiteSpace white_space() const { return white_space_; }
    WordBreak word_break() const { return word_break_; }
    Drag drag() const { return drag_; }
    TabIndex tab_index() const { return tab_index_; }
    Focus focus() const { return focus_; }
    PointerEvents pointer_events() const { return pointer_events_; }
    BoxSizing box_sizing() const { return box_sizing_; }
    const Colourb& color() const { return color_; }
    const Colourb& background_color() const { return background_color_; }
    float opacity() const { return opacity_; }
    const String& font_family() const { return font_family_; }
    const String& cursor() const { return cursor_; }

    // Fields, public so the engine can fill them.
    Display display_ = Display::Inline;
    Position position_ = Position::Static;
    Visibility visibility_ = Visibility::Visible;
    FlexDirection flex_direction_ = FlexDirection::Row;
    JustifyContent justify_content_ = JustifyContent::FlexStart;
    AlignItems align_items_ = AlignItems::Stretch;
    AlignContent align_content_ = AlignContent::Stretch;
    AlignSelf align_self_ = AlignSelf::Auto;
    FlexWrap flex_wrap_ = FlexWrap::Nowrap;
    Overflow overflow_x_ = Overflow::Visible;
    Overflow overflow_y_ = Overflow::Visible;
    TextAlign text_align_ = TextAlign::Left;
    TextTransform text_transform_ = TextTransform::None;
    FontStyle font_style_ = FontStyle::Normal;
    FontWeight font_weight_ = FontWeight::Normal;
    WhiteSpace white_space_ = WhiteSpace::Normal;
    WordBreak word_break_ = WordBreak::Normal;
    Drag drag_ = Drag::None;
    TabIndex tab_index_ = TabIndex::None;
    Focus focus_ = Focus::Auto;
    PointerEvents pointer_events_ = PointerEvents::Auto;
    BoxSizing box_sizing_ = BoxSizing::ContentBox;
    Colourb color_{255, 255, 255, 255};
    Colourb background_color_{0, 0, 0, 0};
    float opacity_ = 1.0f;
    String font_family_;
    String cursor_;
};

} // namespace Style
} // namespace Rml
