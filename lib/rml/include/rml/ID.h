#pragma once
// Numeric ids of the built-in properties, shorthands and events.
// The order of NavUp, NavRight, NavDown, NavLeft is relied on by callers (they
// step through the four ids as one range); keep those four consecutive.

#include <cstdint>

namespace Rml {

enum class PropertyId : std::uint8_t {
    Invalid = 0,

    MarginTop,
    MarginRight,
    MarginBottom,
    MarginLeft,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    PaddingLeft,
    BorderTopWidth,
    BorderRightWidth,
    BorderBottomWidth,
    BorderLeftWidth,
    BorderTopColor,
    BorderRightColor,
    BorderBottomColor,
    BorderLeftColor,
    BorderTopLeftRadius,
    BorderTopRightRadius,
    BorderBottomRightRadius,
    BorderBottomLeftRadius,

    Display,
    Position,
    Top,
    Right,
    Bottom,
    Left,
    BoxSizing,
    ZIndex,
    Width,
    MinWidth,
    MaxWidth,
    Height,
    MinHeight,
    MaxHeight,
    LineHeight,
    OverflowX,
    OverflowY,
    Visibility,

    BackgroundColor,
    Color,
    Opacity,

    FontFamily,
    FontStyle,
    FontWeight,
    FontSize,
    LetterSpacing,
    TextAlign,
    TextTransform,
    WhiteSpace,
    WordBreak,

    RowGap,
    ColumnGap,

    Cursor,
    Drag,
    TabIndex,
    Focus,
    PointerEvents,

    AlignContent,
    AlignItems,
    AlignSelf,
    FlexBasis,
    FlexDirection,
    FlexGrow,
    FlexShrink,
    FlexWrap,
    JustifyContent,

    NavUp,
    NavRight,
    NavDown,
    NavLeft,

    NumDefinedIds,
    MaxNumIds = 128,
};

enum class ShorthandId : std::uint8_t {
    Invalid = 0,
    Margin,
    Padding,
    BorderWidth,
    BorderColor,
    BorderTop,
    BorderRight,
    BorderBottom,
    BorderLeft,
    Border,
    BorderRadius,
    Overflow,
    Flex,
    Gap,
    Nav,
    NumDefinedIds,
};

enum class EventId : std::uint16_t {
    Invalid = 0,

    Mousedown,
    Mousescroll,
    Mouseover,
    Mouseout,
    Focus,
    Blur,
    Keydown,
    Keyup,
    Textinput,
    Mouseup,
    Click,
    Dblclick,
    Load,
    Unload,
    Show,
    Hide,
    Mousemove,
    Dragmove,
    Drag,
    Dragstart,
    Dragover,
    Dragdrop,
    Dragout,
    Dragend,
    Handledrag,
    Resize,
    Scroll,
    Animationend,
    Transitionend,
    Change,
    Submit,
    Tabchange,

    NumDefinedIds,
    // Ids of event names the engine does not know are handed out from here on.
    FirstCustomId = NumDefinedIds,
    MaxNumIds = 0xffff,
};

} // namespace Rml
