/*
 * Checks how style properties are set, parsed, computed and inherited. Tests that need a result to
 * reach computed values work on an element in a document; tests of parsing alone fill a bare
 * PropertyDictionary. Tables of cases drive much of the work, with a scoped trace naming the row
 * that failed. Rejected input matters as much as accepted input: a refused value must leave the
 * element or the dictionary as it was. The colour test swaps the registered colour parser, so it
 * ends by shutting the library down, starting it again and giving the fixture a new context.
 */
#include "RmlTestSupport.h"

namespace {

using Rml::Property;
using Rml::PropertyId;
using Rml::Unit;
using rml_test::EngineTest;

// Reads the typed getter for one property and casts its enum to int, so that a keyword's index can
// be compared with the computed value. A new row in kKeywordCases needs a case here too, or the
// test fails in the default branch.
int ComputedKeyword(Rml::Element* e, PropertyId id) {
    const Rml::Style::ComputedValues& c = e->GetComputedValues();
    switch (id) {
    case PropertyId::Position:
        return static_cast<int>(c.position());
    case PropertyId::Display:
        return static_cast<int>(c.display());
    case PropertyId::Visibility:
        return static_cast<int>(c.visibility());
    case PropertyId::FlexDirection:
        return static_cast<int>(c.flex_direction());
    case PropertyId::JustifyContent:
        return static_cast<int>(c.justify_content());
    case PropertyId::AlignItems:
        return static_cast<int>(c.align_items());
    case PropertyId::OverflowX:
        return static_cast<int>(c.overflow_x());
    case PropertyId::OverflowY:
        return static_cast<int>(c.overflow_y());
    case PropertyId::TextAlign:
        return static_cast<int>(c.text_align());
    case PropertyId::TextTransform:
        return static_cast<int>(c.text_transform());
    case PropertyId::FontStyle:
        return static_cast<int>(c.font_style());
    case PropertyId::Drag:
        return static_cast<int>(c.drag());
    case PropertyId::TabIndex:
        return static_cast<int>(c.tab_index());
    case PropertyId::Focus:
        return static_cast<int>(c.focus());
    case PropertyId::BoxSizing:
        return static_cast<int>(c.box_sizing());
    default:
        // ADD_FAILURE does not leave the function, so a value must still be returned. Keyword
        // indices start at 0, so -1 can't match one by accident.
        ADD_FAILURE() << "no computed getter in this test";
        return -1;
    }
}

// The keyword lists in index order: callers store these numbers.
const struct KeywordCase {
    // Serves both forms of the test: used directly to set by number, and turned into a name to set
    // by text.
    PropertyId id;
    // The position in the list is the value under test: under Position, "absolute" stands third
    // and so must be 2. Inserting or reordering an entry changes the numbers of those after it.
    std::vector<const char*> keywords;
} kKeywordCases[] = {
    {PropertyId::Position, {"static", "relative", "absolute", "fixed"}},
    {PropertyId::Display,
     {"none", "block", "inline", "inline-block", "flow-root", "flex", "inline-flex", "table", "inline-table",
      "table-row", "table-row-group", "table-column", "table-column-group", "table-cell"}},
    {PropertyId::Visibility, {"visible", "hidden"}},
    {PropertyId::FlexDirection, {"row", "row-reverse", "column", "column-reverse"}},
    {PropertyId::JustifyContent, {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"}},
    {PropertyId::AlignItems, {"flex-start", "flex-end", "center", "baseline", "stretch"}},
    {PropertyId::OverflowX, {"visible", "hidden", "auto", "scroll"}},
    {PropertyId::OverflowY, {"visible", "hidden", "auto", "scroll"}},
    {PropertyId::TextAlign, {"left", "right", "center", "justify"}},
    {PropertyId::TextTransform, {"none", "capitalize", "uppercase", "lowercase"}},
    {PropertyId::FontStyle, {"normal", "italic"}},
    {PropertyId::Drag, {"none", "drag", "drag-drop", "block", "clone"}},
    {PropertyId::TabIndex, {"none", "auto"}},
    {PropertyId::Focus, {"none", "auto"}},
    {PropertyId::BoxSizing, {"content-box", "border-box"}},
};

// Runs each keyword through two routes, by index and by text, and expects the same enum number
// from both. After the loop over a list it tries the values just outside that list.
TEST_F(EngineTest, KeywordIndicesGiveTheComputedEnum) {
    Rml::ElementDocument* doc = context->CreateDocument();
    Rml::Element* e = doc->AppendChild(doc->CreateElement("div"));
    for (const KeywordCase& c : kKeywordCases) {
        SCOPED_TRACE(Rml::StyleSheetSpecification::GetPropertyName(c.id));
        // One past the last valid index, and therefore also the smallest index that must be
        // refused further down.
        const int n = static_cast<int>(c.keywords.size());
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(c.keywords[static_cast<size_t>(k)]);
            EXPECT_TRUE(e->SetProperty(c.id, Property(k, Unit::KEYWORD)));
            // Read straight after the set with no context update between, so computed values have
            // to be current on demand.
            EXPECT_EQ(ComputedKeyword(e, c.id), k);
            // The stored number must print as its keyword: for Position, 2 prints as "absolute".
            EXPECT_EQ(e->GetLocalProperty(c.id)->ToString(), c.keywords[static_cast<size_t>(k)]);
            // The text form names the same index.
            e->RemoveProperty(c.id);
            // The numeric value was removed just before, so a match below can't be a leftover from
            // the first route.
            EXPECT_TRUE(e->SetProperty(Rml::StyleSheetSpecification::GetPropertyName(c.id),
                                       c.keywords[static_cast<size_t>(k)]));
            EXPECT_EQ(ComputedKeyword(e, c.id), k);
        }
        // Out of range: rejected, the old value stays.
        ASSERT_TRUE(e->SetProperty(c.id, Property(1, Unit::KEYWORD)));
        // Index 1 works as the value to keep because the shortest lists here have two keywords,
        // which makes n at least 2. For Visibility the accepted indices are 0 and 1, and 2 is
        // refused.
        EXPECT_FALSE(e->SetProperty(c.id, Property(n, Unit::KEYWORD)));
        EXPECT_FALSE(e->SetProperty(c.id, Property(-1, Unit::KEYWORD)));
        // The number 1 would be a valid index, but a length unit on a keyword property is refused.
        EXPECT_FALSE(e->SetProperty(c.id, Property(1.0f, Unit::PX)));
        // Judges the three refused calls together: had one of them stored or cleared something,
        // the computed value would no longer be 1.
        EXPECT_EQ(ComputedKeyword(e, c.id), 1);
    }
    // Enum-typed properties and the "auto" keyword of lengths.
    EXPECT_TRUE(e->SetProperty(PropertyId::Display, Property(Rml::Style::Display::Flex)));
    // A Property built from the enum itself needs no unit and must give the same result as the
    // keyword index.
    EXPECT_EQ(e->GetComputedValues().display(), Rml::Style::Display::Flex);
    // Width has a single keyword, "auto", at index 0, so index 1 is already out of range.
    EXPECT_TRUE(e->SetProperty(PropertyId::Width, Property(0, Unit::KEYWORD)));
    EXPECT_FALSE(e->SetProperty(PropertyId::Width, Property(1, Unit::KEYWORD)));
    // The refused index 1 must not have replaced "auto".
    EXPECT_EQ(*e->GetLocalProperty(PropertyId::Width), Property(0, Unit::KEYWORD));
}

// Pins the order up, right, down, left without gaps, so that NavUp plus an offset from 0 to 3
// names a direction.
TEST_F(EngineTest, NavPropertiesAreConsecutive) {
    EXPECT_EQ(static_cast<int>(PropertyId::NavRight), static_cast<int>(PropertyId::NavUp) + 1);
    EXPECT_EQ(static_cast<int>(PropertyId::NavDown), static_cast<int>(PropertyId::NavUp) + 2);
    EXPECT_EQ(static_cast<int>(PropertyId::NavLeft), static_cast<int>(PropertyId::NavUp) + 3);
    // Ties the numbers to the names: NavUp + 2 must be the property written "nav-down" in a style
    // sheet.
    EXPECT_EQ(Rml::StyleSheetSpecification::GetPropertyName(PropertyId::NavDown), "nav-down");
}

// Sets ready-made Property values, with no text parsing, and checks which combinations of
// property, unit and value type are let in.
TEST_F(EngineTest, SetPropertyValidatesUnitsAndValues) {
    Rml::ElementDocument* doc = context->CreateDocument();
    Rml::Element* e = doc->AppendChild(doc->CreateElement("div"));
    // The unit alone doesn't decide. Percent suits a width but not a border width; the integer 5
    // tagged as a colour fails because it holds no colour; the string "10px" tagged PX fails
    // because text is not parsed on this route. Font weight takes 700 and 65535 as keyword numbers
    // but refuses 0.
    const struct {
        PropertyId id;
        Property property;
        bool accepted;
    } cases[] = {
        {PropertyId::Width, Property(50.0f, Unit::PERCENT), true},
        {PropertyId::Width, Property(50.0f, Unit::DP), true},
        {PropertyId::Width, Property(50.0f, Unit::UNKNOWN), false},
        {PropertyId::Width, Property(50.0f, Unit::COLOUR), false},
        {PropertyId::BorderTopWidth, Property(1.1f, Unit::DP), true},
        {PropertyId::BorderTopWidth, Property(10.0f, Unit::PERCENT), false},
        {PropertyId::Opacity, Property(0.5f, Unit::NUMBER), true},
        {PropertyId::Opacity, Property(0.5f, Unit::PX), false},
        {PropertyId::FlexGrow, Property(1.0f, Unit::NUMBER), true},
        {PropertyId::LineHeight, Property(1.2f, Unit::NUMBER), true},
        {PropertyId::Color, Property(Rml::Colourb(1, 2, 3, 4), Unit::COLOUR), true},
        {PropertyId::Color, Property(5, Unit::COLOUR), false},
        {PropertyId::FontFamily, Property(Rml::String("Lato"), Unit::UNKNOWN), true},
        {PropertyId::FontFamily, Property(Rml::String("Lato"), Unit::STRING), true},
        {PropertyId::Cursor, Property(Rml::String("pointer"), Unit::STRING), true},
        {PropertyId::NavDown, Property(Rml::String("#tab_mods"), Unit::STRING), true},
        {PropertyId::NavDown, Property(1, Unit::KEYWORD), true},
        {PropertyId::FontWeight, Property(700, Unit::KEYWORD), true},
        {PropertyId::FontWeight, Property(65535, Unit::KEYWORD), true},
        {PropertyId::FontWeight, Property(0, Unit::KEYWORD), false},
        {PropertyId::Width, Property(Rml::String("10px"), Unit::PX), false},
        {PropertyId::Invalid, Property(1.0f, Unit::PX), false},
    };
    for (const auto& c : cases) {
        // The last row uses PropertyId::Invalid, so the name lookup, the removal and the local
        // lookup below are also called with an id that names no property.
        SCOPED_TRACE(Rml::StyleSheetSpecification::GetPropertyName(c.id) + " " + c.property.ToString());
        // Rows share ids, so the value of the row before must go first: Width is accepted in DP
        // and then refused with an unknown unit, and the refused row expects to find nothing.
        e->RemoveProperty(c.id);
        EXPECT_EQ(e->SetProperty(c.id, c.property), c.accepted);
        const Property* local = e->GetLocalProperty(c.id);
        if (c.accepted) {
            ASSERT_NE(local, nullptr);
            // What was stored must equal what was passed in, unit included, with no conversion
            // such as DP to PX.
            EXPECT_EQ(*local, c.property);
        } else {
            // The property was removed above, so a refused set must leave no local value at all.
            EXPECT_EQ(local, nullptr);
        }
    }
    // Both FontFamily rows store "Lato" and no later row touches that property, so the value is
    // still there to be computed.
    EXPECT_EQ(e->GetComputedValues().font_family(), "Lato");
}

// Parses single declarations from text into a dictionary, with no element involved, and compares
// the typed result.
TEST_F(EngineTest, ValueParsers) {
    // The property decides what a bare number means: "12" is pixels for width, while "2" stays a
    // plain number for flex-grow. Keywords ignore case, as "AUTO" shows. The value 1e39 is beyond
    // the range of a float, which ends near 3.4e38. Keyword numbers belong to their property:
    // "auto" is 0 for width and 1 for nav-up.
    const struct {
        const char* name;
        const char* value;
        bool ok;
        // Left empty and not looked at in rows where ok is false.
        Property expected;
    } cases[] = {
        {"width", "10dp", true, Property(10.0f, Unit::DP)},
        {"width", "50%", true, Property(50.0f, Unit::PERCENT)},
        {"width", "12", true, Property(12.0f, Unit::PX)},
        {"width", "-0.5px", true, Property(-0.5f, Unit::PX)},
        {"width", ".5em", true, Property(0.5f, Unit::EM)},
        {"width", "2rem", true, Property(2.0f, Unit::REM)},
        {"width", "AUTO", true, Property(0, Unit::KEYWORD)},
        {"width", "10xx", false, {}},
        {"width", "abc", false, {}},
        {"width", "nan", false, {}},
        {"width", "1e39px", false, {}},
        {"width", "", false, {}},
        {"flex-grow", "2", true, Property(2.0f, Unit::NUMBER)},
        {"flex-grow", "2px", false, {}},
        {"line-height", "1.5", true, Property(1.5f, Unit::NUMBER)},
        {"line-height", "20px", true, Property(20.0f, Unit::PX)},
        {"letter-spacing", "3.08dp", true, Property(3.08f, Unit::DP)},
        {"font-weight", "bold", true, Property(700, Unit::KEYWORD)},
        {"font-weight", "normal", true, Property(400, Unit::KEYWORD)},
        {"font-family", "\"Lato Latin\"", true, Property(Rml::String("Lato Latin"), Unit::STRING)},
        {"nav-up", "#tab_mods", true, Property(Rml::String("#tab_mods"), Unit::STRING)},
        {"nav-up", "auto", true, Property(1, Unit::KEYWORD)},
        {"display", "grid", false, {}},
        {"no-such-property", "1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Rml::String(c.name) + ": " + c.value);
        Rml::PropertyDictionary dict;
        EXPECT_EQ(Rml::StyleSheetSpecification::ParsePropertyDeclaration(dict, c.name, c.value), c.ok);
        if (!c.ok) {
            // A failed parse must not leave a partial or default entry behind.
            EXPECT_EQ(dict.GetNumProperties(), 0);
            continue;
        }
        // The table holds names as a style sheet writes them, while the dictionary is keyed by id.
        const Property* p = dict.GetProperty(Rml::StyleSheetSpecification::GetPropertyId(c.name));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, c.expected);
        // Checked apart from the value, since the expected properties in the table are built
        // without a definition.
        EXPECT_NE(p->definition, nullptr);
    }
}

// Parses shorthand declarations and looks up the longhands they expand to. Rows list the longhands
// of interest, not always the full set, so one missing from a row is not checked: "margin: auto"
// looks at the left margin alone.
TEST_F(EngineTest, Shorthands) {
    using PD = Rml::PropertyDictionary;
    auto px = [](float v) { return Property(v, Unit::PX); };
    const struct {
        const char* name;
        const char* value;
        // Box shorthands run top, right, bottom, left, and a missing left copies right: "1 2 3"
        // gives 1, 2, 3, 2. A lone "2" for flex sets grow to 2 and the basis to 0%, while a lone
        // "100px" sets the basis and makes grow 1. An alpha of 0.5 becomes 127, because 127.5 is
        // cut down.
        std::vector<std::pair<PropertyId, Property>> expected;
    } cases[] = {
        {"margin",
         "1px 2px",
         {{PropertyId::MarginTop, px(1)},
          {PropertyId::MarginRight, px(2)},
          {PropertyId::MarginBottom, px(1)},
          {PropertyId::MarginLeft, px(2)}}},
        {"padding",
         "1 2 3",
         {{PropertyId::PaddingTop, px(1)},
          {PropertyId::PaddingRight, px(2)},
          {PropertyId::PaddingBottom, px(3)},
          {PropertyId::PaddingLeft, px(2)}}},
        {"margin", "auto", {{PropertyId::MarginLeft, Property(0, Unit::KEYWORD)}}},
        {"border-radius",
         "1 2 3 4",
         {{PropertyId::BorderTopLeftRadius, px(1)},
          {PropertyId::BorderTopRightRadius, px(2)},
          {PropertyId::BorderBottomRightRadius, px(3)},
          {PropertyId::BorderBottomLeftRadius, px(4)}}},
        {"border",
         "red 2dp",
         {{PropertyId::BorderLeftWidth, Property(2.0f, Unit::DP)},
          {PropertyId::BorderTopColor, Property(Rml::Colourb(255, 0, 0, 255), Unit::COLOUR)}}},
        {"border-top",
         "1px rgba(0, 0, 0, 0.5)",
         {{PropertyId::BorderTopWidth, px(1)},
          {PropertyId::BorderTopColor, Property(Rml::Colourb(0, 0, 0, 127), Unit::COLOUR)}}},
        {"overflow",
         "hidden auto",
         {{PropertyId::OverflowX, Property(1, Unit::KEYWORD)}, {PropertyId::OverflowY, Property(2, Unit::KEYWORD)}}},
        {"gap", "24px", {{PropertyId::RowGap, px(24)}, {PropertyId::ColumnGap, px(24)}}},
        {"flex",
         "1 1 100%",
         {{PropertyId::FlexGrow, Property(1.0f, Unit::NUMBER)},
          {PropertyId::FlexShrink, Property(1.0f, Unit::NUMBER)},
          {PropertyId::FlexBasis, Property(100.0f, Unit::PERCENT)}}},
        {"flex",
         "2",
         {{PropertyId::FlexGrow, Property(2.0f, Unit::NUMBER)},
          {PropertyId::FlexBasis, Property(0.0f, Unit::PERCENT)}}},
        {"flex",
         "none",
         {{PropertyId::FlexShrink, Property(0.0f, Unit::NUMBER)}, {PropertyId::FlexBasis, Property(0, Unit::KEYWORD)}}},
        {"flex", "100px", {{PropertyId::FlexGrow, Property(1.0f, Unit::NUMBER)}, {PropertyId::FlexBasis, px(100)}}},
        {"nav",
         "auto",
         {{PropertyId::NavUp, Property(1, Unit::KEYWORD)}, {PropertyId::NavLeft, Property(1, Unit::KEYWORD)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Rml::String(c.name) + ": " + c.value);
        // Fresh for each row, as margin and flex occur more than once and an older longhand could
        // otherwise satisfy a later row.
        PD dict;
        ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(dict, c.name, c.value));
        for (const auto& [id, expected] : c.expected) {
            const Property* p = dict.GetProperty(id);
            ASSERT_NE(p, nullptr) << Rml::StyleSheetSpecification::GetPropertyName(id);
            EXPECT_EQ(*p, expected) << Rml::StyleSheetSpecification::GetPropertyName(id);
        }
    }
    // Values that must be refused: too many parts, a bad part after a good one, two widths for one
    // border, an unknown keyword and an empty value.
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{{"margin", "1 2 3 4 5"},
                                                                                      {"margin", "1 x"},
                                                                                      {"border", "1px 2px"},
                                                                                      {"flex", "1 1 1 1"},
                                                                                      {"overflow", "a"},
                                                                                      {"gap", ""}}) {
        SCOPED_TRACE(Rml::String(name) + ": " + value);
        PD dict;
        EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(dict, name, value));
        // In "1 x" the first part is valid on its own, so storing longhands while still reading
        // the list would show up here.
        EXPECT_EQ(dict.GetNumProperties(), 0) << "nothing is half-applied";
    }
}

// Accepts cornflowerblue besides what the built-in parser takes.
class CornflowerParser final : public Rml::PropertyParser {
public:
    // Keeps a plain pointer, so the fallback must outlive this object. It must also be fetched
    // before this parser is registered under the same name; otherwise it would be this parser
    // itself and ParseValue would call itself without end.
    explicit CornflowerParser(Rml::PropertyParser* fallback) : fallback_(fallback) {}
    // Handles one exact, case-sensitive name and passes the rest to the fallback with its
    // parameters untouched, so its answer and its effect on the property are what the caller sees.
    bool ParseValue(Property& property, const Rml::String& value, const Rml::ParameterMap& parameters) const override {
        ++calls;
        if (value == "cornflowerblue") {
            property.value = Rml::Variant(Rml::Colourb(100, 149, 237, 255));
            property.unit = Unit::COLOUR;
            return true;
        }
        return fallback_->ParseValue(property, value, parameters);
    }
    // Counts forwarded values as well as the extra name. It is mutable because ParseValue is
    // const.
    mutable int calls = 0;

private:
    Rml::PropertyParser* fallback_;
};

// Runs one colour table twice, first with the built-in parser and then with the replacement. The
// second run shows that the old colours still work through the fallback and that the one extra
// name is now accepted.
TEST_F(EngineTest, ColourTableInlineAndAfterParserReplacement) {
    struct Case {
        const char* value;
        bool ok;
        Rml::Colourb colour;
    };
    // Short hex digits are doubled, so "#0008" has alpha 0x88, and lengths of five or seven digits
    // fail. Fractional alpha is cut down: 0.25 x 255 = 63.75 gives 63. Channels are clamped,
    // turning 300 into 255 and -5 into 0. rgb needs three values and rgba four, but a missing
    // closing bracket is accepted.
    const Case cases[] = {
        {"#FFF", true, {255, 255, 255, 255}},
        {"#ffffff", true, {255, 255, 255, 255}},
        {"#0008", true, {0, 0, 0, 0x88}},
        {"#12345678", true, {0x12, 0x34, 0x56, 0x78}},
        {"#ffffff0", false, {}},
        {"#fffff", false, {}},
        {"#GG0000", false, {}},
        {"#", false, {}},
        {"rgba(255, 0, 0, 1)", true, {255, 0, 0, 255}},
        {"rgba(255,0,0,0.25)", true, {255, 0, 0, 63}},
        {"rgba(255, 0, 0, 0.5)", true, {255, 0, 0, 127}},
        {"rgba(255, 0, 0, 50%)", true, {255, 0, 0, 127}},
        {"rgba(100%, 0%, 0%, 1)", true, {255, 0, 0, 255}},
        {"rgb(300, -5, 0)", true, {255, 0, 0, 255}},
        {"rgb(1, 2)", false, {}},
        {"rgba(1, 2, 3)", false, {}},
        {"rgb 1,2,3", false, {}},
        {"rgb(1, 2, 3", true, {1, 2, 3, 255}},
        {"WhiteSmoke", true, {245, 245, 245, 255}},
        {"transparent", true, {0, 0, 0, 0}},
        {"cornflowerblue", false, {}},
        {"", false, {}},
    };
    Rml::ElementDocument* doc = context->CreateDocument();
    Rml::Element* e = doc->AppendChild(doc->CreateElement("div"));
    // Tries one row through SetProperty and, if the colour is valid, again through the style
    // attribute. The flag changes the expected outcome of the cornflowerblue row and of no other.
    auto check = [&](const Case& c, bool cornflower) {
        SCOPED_TRACE(c.value);
        e->RemoveProperty(PropertyId::BackgroundColor);
        const bool ok = c.ok || (cornflower && Rml::String(c.value) == "cornflowerblue");
        EXPECT_EQ(e->SetProperty("background-color", c.value), ok);
        const Property* p = e->GetLocalProperty(PropertyId::BackgroundColor);
        if (!ok) {
            EXPECT_EQ(p, nullptr);
            return;
        }
        ASSERT_NE(p, nullptr);
        // With the replacement installed, cornflowerblue is accepted although its row has ok false
        // and an empty colour, so for that row just the presence of a value is checked.
        if (c.ok) {
            EXPECT_EQ(p->Get<Rml::Colourb>(), c.colour);
        }
        // The style attribute goes through the same parser.
        e->RemoveProperty(PropertyId::BackgroundColor);
        // The value from SetProperty was removed first, so what is found next came from the
        // attribute. The following row starts by removing it again.
        e->SetAttribute("style", Rml::String("background-color: ") + c.value + ";");
        ASSERT_NE(e->GetLocalProperty(PropertyId::BackgroundColor), nullptr);
    };
    for (const Case& c : cases)
        check(c, false);

    // The built-in parser has to be looked up before the registration on the next line replaces
    // it.
    CornflowerParser replacement(Rml::StyleSheetSpecification::GetParser("color"));
    // The registry now points at a local object, which must be out of use before this test
    // returns. The shutdown at the end sees to that.
    ASSERT_TRUE(Rml::StyleSheetSpecification::RegisterParser("color", &replacement));
    EXPECT_EQ(Rml::StyleSheetSpecification::GetParser("color"), &replacement);
    for (const Case& c : cases)
        check(c, true);
    // Shows that the second run really went through the replacement and not around it.
    EXPECT_GT(replacement.calls, 0);
    // Every colour property uses the registered parser, shorthands included.
    Rml::PropertyDictionary dict;
    EXPECT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(dict, "border-color", "cornflowerblue"));
    // Re-initialising restores the built-in parser.
    Rml::Shutdown();
    // The shutdown ends the life of the old context, so the fixture's pointer is given a new one
    // of the same name.
    ASSERT_TRUE(Rml::Initialise());
    context = Rml::CreateContext("main", {1920, 1080});
    EXPECT_NE(Rml::StyleSheetSpecification::GetParser("color"), &replacement);
}

// Follows values from a parent to its child, separating what an element holds itself from what it
// inherits or gets by default, then changes them and reads again.
TEST_F(EngineTest, InheritanceAndLocalValues) {
    Rml::ElementDocument* doc = Load("<rml><body><div id=\"parent\" style=\"color: red; font-size: 20px; "
                                     "focus: none; tab-index: auto; width: 10px\"><span id=\"child\"/></div>"
                                     "</body></rml>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* parent = doc->GetElementById("parent");
    Rml::Element* child = doc->GetElementById("child");
    EXPECT_EQ(child->GetComputedValues().color(), Rml::Colourb(255, 0, 0, 255));
    // GetProperty also finds inherited values and defaults, while GetLocalProperty, used below,
    // reports just what is set on the element itself.
    EXPECT_EQ(*child->GetProperty(PropertyId::FontSize), Property(20.0f, Unit::PX));
    EXPECT_EQ(child->GetComputedValues().focus(), Rml::Style::Focus::None);
    EXPECT_EQ(parent->GetComputedValues().tab_index(), Rml::Style::TabIndex::Auto);
    EXPECT_EQ(child->GetComputedValues().tab_index(), Rml::Style::TabIndex::None) << "tab-index does not inherit";
    EXPECT_EQ(*child->GetProperty(PropertyId::Width), Property(0, Unit::KEYWORD)) << "default width is auto";
    // The child shows red above, yet holds no colour of its own: inheriting doesn't copy the value
    // onto the child.
    EXPECT_EQ(child->GetLocalProperty(PropertyId::Color), nullptr);
    ASSERT_NE(parent->GetLocalProperty(PropertyId::Color), nullptr);
    EXPECT_EQ(*parent->GetLocalProperty("width"), Property(10.0f, Unit::PX));
    // Inline values beat the style attribute set before them; later SetProperty wins.
    parent->SetProperty(PropertyId::Color, Property(Rml::Colourb(0, 0, 255, 255), Unit::COLOUR));
    // The change was made on the parent and is read from the child with no context update between.
    EXPECT_EQ(child->GetComputedValues().color(), Rml::Colourb(0, 0, 255, 255));
    parent->RemoveProperty("color");
    // Removing the colour also drops the red that came from the style attribute. It doesn't come
    // back, so the child falls to the default white.
    EXPECT_EQ(child->GetComputedValues().color(), Rml::Colourb(255, 255, 255, 255)) << "default colour";
    // Removing a shorthand that was never set must do no harm.
    parent->RemoveProperty("margin");
    EXPECT_TRUE(parent->SetProperty("margin", "4px"));
    parent->RemoveProperty("margin");
    // Removing the shorthand by name must also remove the longhands that setting it created.
    EXPECT_EQ(parent->GetLocalProperty(PropertyId::MarginTop), nullptr);
    // Visibility is the element's own computed value.
    child->SetProperty("display", "none");
    // Hiding the child must not affect the answer for its parent.
    EXPECT_FALSE(child->IsVisible());
    EXPECT_TRUE(parent->IsVisible());
    // Bad inline declarations are reported and skipped, the good ones kept.
    system.errors.clear();
    child->SetAttribute("style", Rml::String("width: banana; height: 5px; nonsense"));
    EXPECT_EQ(*child->GetLocalProperty(PropertyId::Height), Property(5.0f, Unit::PX));
    // One error each for the value "banana" and for "nonsense", which has no colon. The valid
    // height between them is kept, so parsing resumes after a bad declaration.
    EXPECT_EQ(system.errors.size(), 2u);
}

} // namespace
