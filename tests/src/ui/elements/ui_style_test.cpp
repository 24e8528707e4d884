/*
 * Calls the setters of a Style that belongs to no element and checks which engine properties they
 * record, with their values and units. Probe opens the protected property map, and a table case
 * starts with an empty Probe so that nothing left by an earlier setter can satisfy it. Comparing
 * whole Rml::Property objects covers value and unit together. The tests separate three outcomes
 * for a number without an enumerator: some setters fall back to a default keyword, some record
 * nothing, and lengths are stored with an unknown unit.
 */
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "recompui/ui_style.h"

namespace {

using namespace recompui;
using Rml::PropertyId;

// Reads what a Style recorded.
class Probe : public Style {
public:
    using Style::property_map;
    // Returns a copy, or nullopt when the property was never recorded. That keeps "not set" apart
    // from keyword 0, which is a real value for many properties.
    std::optional<Rml::Property> get(PropertyId id) const {
        auto found = property_map.find(id);
        return found == property_map.end() ? std::nullopt : std::optional(found->second);
    }
};

// Keywords are stored as a plain int with the KEYWORD unit, so expected values have to be built
// the same way to compare equal.
Rml::Property keyword(int value) { return Rml::Property(value, Rml::Unit::KEYWORD); }

// Casts a raw number to an enum, including numbers that have no enumerator, so that the setters'
// handling of unknown values can be reached.
template <typename E> E as(uint32_t value) { return static_cast<E>(value); }

TEST(Style, EnumsMapToTheEnginesKeywords) {
    // Keyword numbers belong to the engine and count separately for each property: "auto" is 0 for
    // width but 1 for tab-index and navigation. They need not match the enum either. Position 2 is
    // out of range in the next test, yet Position::Absolute maps to keyword 2, so a plain cast in
    // that setter would be wrong. Overflow 9 appears twice because set_overflow writes two
    // properties and a row checks one. The font weight 70000 keeps its low 16 bits: 70000 - 65536
    // = 4464.
    const struct {
        const char* name;
        std::function<void(Style&)> set;
        PropertyId id;
        int keyword;
    } cases[] = {
        {"display 5 is flex", [](Style& s) { s.set_display(Display::Flex); }, PropertyId::Display, 5},
        {"display 14 falls back to block", [](Style& s) { s.set_display(as<Display>(14)); }, PropertyId::Display, 1},
        {"display 0 is none", [](Style& s) { s.set_display(Display::None); }, PropertyId::Display, 0},
        {"justify 7 falls back to flex-start", [](Style& s) { s.set_justify_content(as<JustifyContent>(7)); },
         PropertyId::JustifyContent, 0},
        {"justify space-evenly", [](Style& s) { s.set_justify_content(JustifyContent::SpaceEvenly); },
         PropertyId::JustifyContent, 5},
        {"align 9 falls back to flex-start", [](Style& s) { s.set_align_items(as<AlignItems>(9)); },
         PropertyId::AlignItems, 0},
        {"overflow 9 falls back to visible (x)", [](Style& s) { s.set_overflow(as<Overflow>(9)); },
         PropertyId::OverflowX, 0},
        {"overflow 9 falls back to visible (y)", [](Style& s) { s.set_overflow(as<Overflow>(9)); },
         PropertyId::OverflowY, 0},
        {"overflow scroll", [](Style& s) { s.set_overflow_y(Overflow::Scroll); }, PropertyId::OverflowY, 3},
        {"text-align 4 falls back to left", [](Style& s) { s.set_text_align(as<TextAlign>(4)); }, PropertyId::TextAlign,
         0},
        {"text-transform 8 falls back to none", [](Style& s) { s.set_text_transform(as<TextTransform>(8)); },
         PropertyId::TextTransform, 0},
        {"drag 5 falls back to none", [](Style& s) { s.set_drag(as<Drag>(5)); }, PropertyId::Drag, 0},
        {"drag clone", [](Style& s) { s.set_drag(Drag::Clone); }, PropertyId::Drag, 4},
        {"tab-index 5 is none", [](Style& s) { s.set_tab_index(as<TabIndex>(5)); }, PropertyId::TabIndex, 0},
        {"tab-index auto", [](Style& s) { s.set_tab_index_auto(); }, PropertyId::TabIndex, 1},
        {"position absolute", [](Style& s) { s.set_position(Position::Absolute); }, PropertyId::Position, 2},
        {"position relative", [](Style& s) { s.set_position(Position::Relative); }, PropertyId::Position, 1},
        {"flex-direction column", [](Style& s) { s.set_flex_direction(FlexDirection::Column); },
         PropertyId::FlexDirection, 2},
        {"flex-direction row-reverse", [](Style& s) { s.set_flex_direction(FlexDirection::RowReverse); },
         PropertyId::FlexDirection, 1},
        {"flex-direction column-reverse", [](Style& s) { s.set_flex_direction(FlexDirection::ColumnReverse); },
         PropertyId::FlexDirection, 3},
        {"visibility hidden", [](Style& s) { s.set_visibility(Visibility::Hidden); }, PropertyId::Visibility, 1},
        {"font-style italic", [](Style& s) { s.set_font_style(FontStyle::Italic); }, PropertyId::FontStyle, 1},
        {"font-weight 700", [](Style& s) { s.set_font_weight(700); }, PropertyId::FontWeight, 700},
        {"font-weight keeps its low 16 bits", [](Style& s) { s.set_font_weight(70000); }, PropertyId::FontWeight,
         70000 & 0xFFFF},
        {"focusable", [](Style& s) { s.set_focusable(true); }, PropertyId::Focus, 1},
        {"not focusable", [](Style& s) { s.set_focusable(false); }, PropertyId::Focus, 0},
        {"nav auto", [](Style& s) { s.set_nav_auto(NavDirection::Left); }, PropertyId::NavLeft, 1},
        {"nav none", [](Style& s) { s.set_nav_none(NavDirection::Up); }, PropertyId::NavUp, 0},
        {"width auto", [](Style& s) { s.set_width_auto(); }, PropertyId::Width, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe style;
        c.set(style);
        // This must stop the test, since the next lines dereference the optional.
        ASSERT_TRUE(style.get(c.id).has_value());
        EXPECT_EQ(*style.get(c.id), keyword(c.keyword));
        // The stored variant must be an int even where the setter narrowed the number, as the font
        // weight does with its 16 bits.
        EXPECT_EQ(style.get(c.id)->value.GetType(), Rml::Variant::INT);
    }
}

TEST(Style, OutOfRangeValuesWithoutAFallbackStoreNothing) {
    // These setters have no default to fall back to, unlike set_display or set_overflow. In the
    // last row the bad number is the direction, which chooses the property to write, so there is
    // no property left to record.
    const struct {
        const char* name;
        std::function<void(Style&)> set;
    } cases[] = {
        {"position 2", [](Style& s) { s.set_position(as<Position>(2)); }},
        {"visibility 2", [](Style& s) { s.set_visibility(as<Visibility>(2)); }},
        {"font-style 2", [](Style& s) { s.set_font_style(as<FontStyle>(2)); }},
        {"cursor 2", [](Style& s) { s.set_cursor(as<Cursor>(2)); }},
        {"flex-direction 4", [](Style& s) { s.set_flex_direction(as<FlexDirection>(4)); }},
        {"nav direction 4", [](Style& s) { s.set_nav_auto(as<NavDirection>(4)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe style;
        c.set(style);
        // The whole map is checked and not one id, so a value written to the wrong property would
        // fail too.
        EXPECT_TRUE(style.property_map.empty());
    }
}

TEST(Style, LengthsTakeTheirUnitFromTheModTable) {
    // Units 0, 1 and 2 are px, dp and percent. Other numbers don't drop the call: the length is
    // still recorded, with the unit UNKNOWN.
    const struct {
        uint32_t unit;
        Rml::Unit expected;
    } cases[] = {
        {0, Rml::Unit::PX},      {1, Rml::Unit::DP},       {2, Rml::Unit::PERCENT},
        {3, Rml::Unit::UNKNOWN}, {99, Rml::Unit::UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        Probe style;
        style.set_width(50.0f, as<Unit>(c.unit));
        // The number is stored as given for any of the units; 50 percent is 50.0 and not 0.5.
        EXPECT_EQ(*style.get(PropertyId::Width), Rml::Property(50.0f, c.expected));
    }
}

TEST(Style, GroupSettersWriteEverySideAndLaterSettersReplaceOne) {
    Probe style;
    // Order matters here: the group setter writes all four sides, so calling it after
    // set_margin_top would put the top back to 4 dp.
    style.set_margin(4.0f, Unit::Dp);
    style.set_margin_top(8.0f, Unit::Px);
    EXPECT_EQ(*style.get(PropertyId::MarginTop), Rml::Property(8.0f, Rml::Unit::PX));
    for (PropertyId id : {PropertyId::MarginLeft, PropertyId::MarginRight, PropertyId::MarginBottom})
        EXPECT_EQ(*style.get(id), Rml::Property(4.0f, Rml::Unit::DP));
    // Four entries after five writes show that the later top margin replaced the first one and
    // wasn't added beside it.
    EXPECT_EQ(style.property_map.size(), 4u);

    Probe colours;
    // One colour is recorded as four separate properties, one for each side of the border.
    colours.set_border_color({1, 2, 3, 4});
    EXPECT_EQ(colours.property_map.size(), 4u);
    EXPECT_EQ(*colours.get(PropertyId::BorderLeftColor), Rml::Property(Rml::Colourb(1, 2, 3, 4), Rml::Unit::COLOUR));

    Probe flex;
    // Without a basis argument the basis becomes keyword 0 and not a length, while grow and shrink
    // are plain numbers.
    flex.set_flex(1.0f, 1.0f);
    EXPECT_EQ(*flex.get(PropertyId::FlexBasis), keyword(0));
    EXPECT_EQ(*flex.get(PropertyId::FlexGrow), Rml::Property(1.0f, Rml::Unit::NUMBER));
    // The longer form replaces the keyword with a length. A shrink of 0 is recorded like any other
    // number and isn't taken to mean "unset".
    flex.set_flex(2.0f, 0.0f, 100.0f, Unit::Percent);
    EXPECT_EQ(*flex.get(PropertyId::FlexBasis), Rml::Property(100.0f, Rml::Unit::PERCENT));
    EXPECT_EQ(*flex.get(PropertyId::FlexShrink), Rml::Property(0.0f, Rml::Unit::NUMBER));

    Probe gaps;
    // One gap value goes to both the rows and the columns.
    gaps.set_gap(3.0f, Unit::Px);
    EXPECT_EQ(*gaps.get(PropertyId::RowGap), *gaps.get(PropertyId::ColumnGap));
}

TEST(Style, StringsKeepTheirUnits) {
    Probe style;
    style.set_cursor(Cursor::Pointer);
    EXPECT_EQ(*style.get(PropertyId::Cursor), Rml::Property(Rml::String("pointer"), Rml::Unit::STRING));
    // Cursor::None still records a property, whereas the out-of-range cursor 2 in the earlier test
    // records none.
    style.set_cursor(Cursor::None);
    EXPECT_EQ(*style.get(PropertyId::Cursor), Rml::Property(Rml::String(), Rml::Unit::STRING));
    // The font family is the one string here stored with the unit UNKNOWN; comparing it with the
    // STRING unit would fail.
    style.set_font_family("promptfont");
    EXPECT_EQ(*style.get(PropertyId::FontFamily), Rml::Property(Rml::String("promptfont"), Rml::Unit::UNKNOWN));
    // set_nav_manual stores the target exactly as passed, so the caller supplies the "#". set_nav
    // adds it to the target's id itself, which is why a null target below leaves a bare "#".
    style.set_nav_manual(NavDirection::Down, "#tab_mods");
    EXPECT_EQ(*style.get(PropertyId::NavDown), Rml::Property(Rml::String("#tab_mods"), Rml::Unit::STRING));
    // A target that was never stored has no id yet.
    style.set_nav(NavDirection::Right, nullptr);
    EXPECT_EQ(*style.get(PropertyId::NavRight), Rml::Property(Rml::String("#"), Rml::Unit::STRING));
    // A Style made on its own isn't an element and holds no resource id, so these tests need no
    // open context.
    EXPECT_FALSE(style.is_element());
    EXPECT_TRUE(style.resource_id.is_none());
}

} // namespace
