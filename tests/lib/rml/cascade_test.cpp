/*
 * These tests load small documents and check which style values reach each element. They cover
 * selector matching, cascade order, sheet parsing, length units, and how much work a change
 * causes. Most follow one pattern: change a class, attribute, inline value, sheet or ratio, call
 * Update on the context, then read local or computed values or the engine's counters. Several
 * tests run their cases in sequence on one document, so a case there starts from the state the
 * previous one left.
 */
#include "RmlTestSupport.h"

#include <functional>

namespace {

using Rml::Property;
using Rml::PropertyId;
using Rml::Unit;
using rml_test::EngineTest;

const Rml::Colourb kRed{255, 0, 0, 255};
// The colour an element has here when no rule or inline value sets one.
const Rml::Colourb kWhite{255, 255, 255, 255};

TEST_F(EngineTest, RulesMatchAttributesAndPseudoClasses) {
    Rml::ElementDocument* doc = Load("<rml><head><style>#window[mouse-active] .b:hover { color: red; }</style></head>"
                                     "<body><div id=\"window\"><span id=\"s\" class=\"b\">x</span></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* window = doc->GetElementById("window");
    Rml::Element* span = doc->GetElementById("s");
    // The rule needs the attribute on the ancestor and hover on the span, so only the row with
    // both is red. The last row repeats the first to show that the red goes away again once both
    // conditions are gone.
    const struct {
        bool attribute;
        bool hovered;
        Rml::Colourb colour;
    } cases[] = {
        {false, false, kWhite}, {true, false, kWhite},  {false, true, kWhite},
        {true, true, kRed},     {false, false, kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " hovered " << c.hovered);
        if (c.attribute)
            window->SetAttribute("mouse-active", true);
        else
            window->RemoveAttribute("mouse-active");
        // Hover is set directly, so the test needs no layout and no pointer position.
        context->SetHoverElement(c.hovered ? span : nullptr);
        context->Update();
        EXPECT_EQ(span->GetComputedValues().color(), c.colour);
    }
}

TEST_F(EngineTest, CascadeOrderAndLocalValues) {
    // For height, y matches .c with 1px, div.c with 2px and the later .c with 3px: the tag makes
    // div.c more specific, so 2px wins. For width, x matches #x with 30px and .c with 10px, and
    // the id wins although its rule comes first.
    Rml::ElementDocument* doc = Load(R"(<rml><head><style>
        /* later rules win ties; higher specificity wins over order */
        #x { width: 30px; }
        .c { width: 10px; height: 1px; }
        div.c { height: 2px; }
        .c { height: 3px; opacity: 0.5 !important; }
        #x { opacity: 0.25; }
        .c > p { font-size: 20px; }
      </style></head>
      <body><div id="x" class="c"><p id="p">t</p></div><div id="y" class="c"/><div id="z"/></body></rml>)");
    ASSERT_NE(doc, nullptr);
    Rml::Element* x = doc->GetElementById("x");
    Rml::Element* y = doc->GetElementById("y");
    Rml::Element* z = doc->GetElementById("z");
    EXPECT_EQ(*x->GetLocalProperty(PropertyId::Width), Property(30.0f, Unit::PX));
    EXPECT_EQ(*y->GetLocalProperty(PropertyId::Width), Property(10.0f, Unit::PX));
    EXPECT_EQ(*y->GetLocalProperty(PropertyId::Height), Property(2.0f, Unit::PX)) << "div.c beats a later .c";
    EXPECT_FLOAT_EQ(x->GetComputedValues().opacity(), 0.5f) << "!important beats a higher specificity";
    // z has no class and no rule names it, so there is no local value at all rather than a default
    // one.
    EXPECT_EQ(z->GetLocalProperty(PropertyId::Width), nullptr);
    EXPECT_EQ(*doc->GetElementById("p")->GetProperty(PropertyId::FontSize), Property(20.0f, Unit::PX));

    // Inline beats the sheet; removing it shows the rule's value again.
    ASSERT_TRUE(x->SetProperty("width", "20px"));
    EXPECT_EQ(*x->GetLocalProperty(PropertyId::Width), Property(20.0f, Unit::PX));
    x->RemoveProperty(PropertyId::Width);
    EXPECT_EQ(*x->GetLocalProperty(PropertyId::Width), Property(30.0f, Unit::PX));

    // Class changes take effect at the next Update.
    z->SetClass("c", true);
    // Still null: setting the class only marks the element, and matching waits for Update.
    EXPECT_EQ(z->GetLocalProperty(PropertyId::Width), nullptr);
    context->Update();
    EXPECT_EQ(*z->GetLocalProperty(PropertyId::Width), Property(10.0f, Unit::PX));

    // A subtree taken out of the document loses its sheet values.
    Rml::ElementPtr taken = doc->RemoveChild(y);
    // No Update runs in between, so the values are gone as soon as the element is removed.
    EXPECT_EQ(taken->GetLocalProperty(PropertyId::Width), nullptr);
}

TEST_F(EngineTest, SheetsFromMemoryOnCreatedDocuments) {
    Rml::StreamMemory stream(Rml::String("body { font-family: Lato; color: #f00; } div { display: block; }"));
    stream.SetSourceURL(Rml::URL("recomp.rcss"));
    Rml::SharedPtr<Rml::StyleSheetContainer> sheet = Rml::Factory::InstanceStyleSheetStream(&stream);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetNumRules(), 2);
    // The document element has the tag body, so the body rule applies to it, and the div receives
    // font and colour by inheritance alone.
    Rml::ElementDocument* doc = context->CreateDocument("body");
    Rml::Element* div = doc->AppendChild(doc->CreateElement("div"));
    doc->SetStyleSheetContainer(sheet);
    context->Update();
    EXPECT_EQ(div->GetComputedValues().font_family(), "Lato");
    EXPECT_EQ(div->GetComputedValues().color(), kRed);
    EXPECT_EQ(div->GetComputedValues().display(), Rml::Style::Display::Block);
    doc->SetStyleSheetContainer(nullptr);
    context->Update();
    // Without a sheet the div falls back to inline, since block came from the rule and not from
    // the tag.
    EXPECT_EQ(div->GetComputedValues().display(), Rml::Style::Display::Inline);
    // Text that holds no rule gives null, while empty text gives a sheet with no rules.
    EXPECT_EQ(Rml::Factory::InstanceStyleSheetString("garbage"), nullptr);
    EXPECT_NE(Rml::Factory::InstanceStyleSheetString(""), nullptr) << "an empty sheet is a valid, empty sheet";
}

TEST_F(EngineTest, MalformedSheetsKeepTheGoodRules) {
    // The count is of selectors, not blocks, so "a, b > c, .d" gives 3. A bad declaration is
    // dropped alone and its rule still counts, which is why "div { color } p { width: 1px; }"
    // gives 2. A block without a selector, with a bad selector or without its closing brace is
    // lost. The @media block is skipped up to its matching brace, so only the p after it counts. A
    // stray closing brace is ignored, and a brace inside quotes does not end the block.
    const struct {
        const char* rcss;
        int rules;
    } cases[] = {
        {"div { color: red; }", 1},
        {"div { color: red", 0},
        {"{ color: red; } p { color: red; }", 1},
        {"div { color } p { width: 1px; }", 2},
        {"@media screen { div { color: red; } } p { color: red; }", 1},
        {"div { color: red; }}", 1},
        {"a, b > c, .d { color: blue; }", 3},
        {"a ! b { color: blue; }", 0},
        {"/* unclosed comment div { color: red; }", 0},
        {"div { width: 1px !important; color: \"}\"; }", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rcss);
        Rml::StyleSheetContainer sheet;
        sheet.LoadStyleSheetString(c.rcss, "test.rcss");
        EXPECT_EQ(sheet.GetNumRules(), c.rules);
    }
}

TEST_F(EngineTest, SheetColoursParseThroughTheRegisteredParser) {
    class Cornflower final : public Rml::PropertyParser {
    public:
        bool ParseValue(Property& p, const Rml::String& value, const Rml::ParameterMap&) const override {
            // Returning false refuses the value, and the declaration then has no effect. This
            // parser knows one name, so even red is refused.
            if (value != "cornflowerblue")
                return false;
            p.value = Rml::Variant(Rml::Colourb(100, 149, 237, 255));
            p.unit = Unit::COLOUR;
            return true;
        }
    } parser;
    // Registered before Load, because the sheet's colours are parsed with whatever parser is
    // registered under this name.
    Rml::StyleSheetSpecification::RegisterParser("color", &parser);
    Rml::ElementDocument* doc = Load("<rml><head><style>div { background-color: cornflowerblue; color: red; }"
                                     "</style></head><body><div id=\"d\"/></body></rml>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* d = doc->GetElementById("d");
    EXPECT_EQ(d->GetComputedValues().background_color(), Rml::Colourb(100, 149, 237, 255));
    EXPECT_EQ(d->GetComputedValues().color(), kWhite) << "the replacement refuses red, so the default stays";
}

} // namespace

namespace {

TEST_F(EngineTest, LengthsResolveWithTheDensityRatio) {
    // With the ratio still 1, 100dp is 100. The font size 1.5em is taken from the parent's 20px
    // and gives 30; height 2em is taken from the element's own 30 and gives 60; 3rem is taken from
    // the body's 10px and gives 30. 10vh is a tenth of the context's 1080, so 108, and the bare 8
    // counts as pixels.
    Rml::ElementDocument* doc = Load("<rml><head><style>body { font-size: 10px; } .w { width: 100dp; }</style></head>"
                                     "<body><div id=\"p\" style=\"font-size: 20px\"><div id=\"w\" class=\"w\" "
                                     "style=\"font-size: 1.5em; height: 2em; min-width: 3rem; max-width: 50%; "
                                     "min-height: 10vh; max-height: 8\"/></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* w = doc->GetElementById("w");
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::Width, 1920), 100.0f);
    EXPECT_FLOAT_EQ(w->GetComputedFontSize(), 30.0f);
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::Height, 0), 60.0f);
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::MinWidth, 0), 30.0f) << "rem is the document's font size";
    // The second argument is the length a percentage is taken of: 50% of 1920 is 960. The calls
    // that pass 0 read units that do not need it.
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::MaxWidth, 1920), 960.0f);
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::MinHeight, 0), 108.0f);
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::MaxHeight, 0), 8.0f);
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::MarginTop, 0), 0.0f);
    // No Update follows: lengths are resolved when asked for, so 100dp at ratio 2 reads as 200 at
    // once.
    context->SetDensityIndependentPixelRatio(2.0f);
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::Width, 1920), 200.0f);
    w->SetProperty("font-size", "10dp");
    EXPECT_FLOAT_EQ(w->GetComputedFontSize(), 20.0f);
    // The em height follows the new font size: 10dp is 20px, and 2em of that is 40.
    EXPECT_FLOAT_EQ(w->ResolveLength(PropertyId::Height, 0), 40.0f);
}

TEST_F(EngineTest, UpdatesCountLayoutAndPaintChangesApart) {
    Rml::ElementDocument* doc = Load("<rml><head><style>.hot { width: 5px; } .tint { color: red; }</style></head>"
                                     "<body><div id=\"d\"/></body></rml>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* d = doc->GetElementById("d");
    // Takes in the first layout and paint, so that the steps measure only their own changes.
    context->Update();
    struct Step {
        const char* what;
        std::function<void()> change;
        int layouts;
        int paints;
    };
    // The steps build on each other. A layout change also paints, so no row has a layout without a
    // paint. The tint and hot rows count although the inline blue and 10px set earlier still win
    // over those rules: a newly matching rule is enough. The new ratio counts as well, although
    // nothing in this document uses dp.
    const Step steps[] = {
        {"nothing", [] {}, 0, 0},
        {"same ratio", [&] { context->SetDensityIndependentPixelRatio(1.0f); }, 0, 0},
        {"colour", [&] { d->SetProperty("color", "blue"); }, 0, 1},
        {"same colour again", [&] { d->SetProperty(PropertyId::Color, *d->GetLocalProperty(PropertyId::Color)); }, 0,
         0},
        {"width", [&] { d->SetProperty("width", "10px"); }, 1, 1},
        {"class matching a paint rule", [&] { d->SetClass("tint", true); }, 0, 1},
        {"class matching a layout rule", [&] { d->SetClass("hot", true); }, 1, 1},
        {"class matching nothing", [&] { d->SetClass("cold", true); }, 0, 0},
        {"new child", [&] { d->AppendChild(doc->CreateElement("p")); }, 1, 1},
        {"new ratio", [&] { context->SetDensityIndependentPixelRatio(1.5f); }, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both counters keep running, so each step compares them with the values from just before
        // its change.
        const int layouts = context->GetLayoutCount();
        const int paints = context->GetPaintCount();
        step.change();
        context->Update();
        EXPECT_EQ(context->GetLayoutCount() - layouts, step.layouts);
        EXPECT_EQ(context->GetPaintCount() - paints, step.paints);
    }
}

} // namespace

namespace {

// A change restyles the changed element's subtree only, and the rules that reach
// into it through its ancestors still apply there.
TEST_F(EngineTest, ChangesRestyleOnlyTheChangedSubtree) {
    // Each row makes five nodes: the div, two spans and a text node in each span.
    Rml::String rows;
    for (int i = 0; i < 20; ++i)
        rows += "<div class=\"row\" id=\"r" + std::to_string(i) + "\"><span>a</span><span>b</span></div>";
    Rml::ElementDocument* doc = Load("<rml><head><style>.row.on span { width: 7px; } .row:hover { height: 3px; } "
                                     "#list[wide] .row { width: 9px; }</style></head><body><div id=\"list\">" +
                                     rows + "</div></body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    context->Update();
    Rml::Element* row = doc->GetElementById("r5");
    ASSERT_NE(row, nullptr);
    const int everything = doc->GetRestyledCount();
    EXPECT_EQ(everything, 20 * 5 + 2) << "the rows with their spans and texts, the list, the body";

    // The cases run in order and their styles add up on row r5. The data-x attribute matches no
    // selector, yet it restyles the row's subtree of 5. The attribute on the list restyles the
    // list and all 100 nodes below it.
    const struct {
        const char* change;
        std::function<void()> apply;
        int restyled; // the row, its two spans and their text nodes
    } cases[] = {
        {"class", [&] { row->SetClass("on", true); }, 5},
        {"pseudo-class", [&] { row->SetPseudoClass("hover", true); }, 5},
        {"attribute", [&] { row->SetAttribute("data-x", 1); }, 5},
        {"ancestor attribute", [&] { doc->GetElementById("list")->SetAttribute("wide", true); }, 20 * 5 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        context->Update();
        EXPECT_EQ(doc->GetRestyledCount(), c.restyled);
    }
    // The span's 7px needs the class on its parent row, so it shows that rules reaching in through
    // an ancestor were matched again.
    EXPECT_EQ(*row->GetChild(0)->GetLocalProperty(Rml::PropertyId::Width), Rml::Property(7.0f, Rml::Unit::PX));
    EXPECT_EQ(*row->GetLocalProperty(Rml::PropertyId::Height), Rml::Property(3.0f, Rml::Unit::PX));
    EXPECT_EQ(*row->GetLocalProperty(Rml::PropertyId::Width), Rml::Property(9.0f, Rml::Unit::PX));
    // Row r6 never got the class, so its span has no width even after the list's change restyled
    // it.
    EXPECT_EQ(doc->GetElementById("r6")->GetChild(0)->GetLocalProperty(Rml::PropertyId::Width), nullptr);

    // Nothing changed: no element is matched again.
    const int before = doc->GetRestyledCount();
    context->Update();
    // The counter keeps the figure of the last restyle, 101 here, and does not drop to zero when
    // an Update has nothing to do.
    EXPECT_EQ(doc->GetRestyledCount(), before);
    // A new sheet restyles the whole document.
    doc->SetStyleSheetContainer(doc->GetStyleSheetContainer());
    context->Update();
    // Setting the same container again counts as a new sheet: all 102 nodes are matched.
    EXPECT_EQ(doc->GetRestyledCount(), everything);
}

} // namespace
