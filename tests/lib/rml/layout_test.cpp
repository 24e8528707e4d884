/*
 * Loads small RML documents into a 1920 by 1080 context, lays them out and compares the resulting
 * box and text positions with exact numbers. LayoutTest wraps the caller's style and body in a
 * document, shows it and updates the context; TextLayoutTest adds a fake font engine, so text
 * widths follow from glyph counts. Geometry is read after Context::Update, so a test that changes
 * a property, a ratio or a scroll offset updates again before it reads positions. Positions come
 * back absolute, which is why many checks subtract an ancestor's position first. Where a test
 * loads one document per case, it unloads that document and updates before the next.
 */
#include "RmlTestSupport.h"

#include <cmath>

namespace {

using rml_test::EngineTest;

// Fixture for tests that need boxes but no text measuring. The context and Load come from
// EngineTest; the helpers here add the default div style and the show and update steps.
class LayoutTest : public EngineTest {
protected:
    // The base rule comes before the caller's style, so a caller's rule of equal specificity wins
    // over it. Since div is border-box here, widths and heights in the tests include padding and
    // border unless a test says otherwise. A failed load returns null without touching the
    // context, and callers check for it with ASSERT_NE before using the document.
    Rml::ElementDocument* LoadLaidOut(const Rml::String& style, const Rml::String& body) {
        Rml::ElementDocument* doc = Load("<rml><head><style>div { display: block; box-sizing: border-box; } " + style +
                                         "</style></head><body>" + body + "</body></rml>");
        if (doc) {
            // Show comes before Update so that the one update lays out a visible document, and
            // geometry can be read as soon as this method returns.
            doc->Show();
            context->Update();
        }
        return doc;
    }
    // A missing id is recorded as a failure but does not end the test, because gtest's ASSERT
    // macros work only in functions returning void. The null still reaches the caller.
    Rml::Element* Get(Rml::ElementDocument* doc, const char* id) {
        Rml::Element* e = doc->GetElementById(id);
        EXPECT_NE(e, nullptr) << id;
        return e;
    }
};

TEST_F(LayoutTest, BorderBoxWithPercentWidth) {
    Rml::ElementDocument* doc = LoadLaidOut("", "<div id=\"box\" style=\"width: 50%; padding: 10dp; border-width: "
                                                "2dp; height: 100px\"/>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* box = Get(doc, "box");
    // 50% of the 1920 wide body is 960. Padding and border lie inside that width, so the 10dp of
    // padding does not make the box wider.
    EXPECT_FLOAT_EQ(box->GetOffsetWidth(), 960.0f);
    // The client width leaves out the two borders but keeps the padding: 960 - 2 * 2 = 956.
    EXPECT_FLOAT_EQ(box->GetClientWidth(), 956.0f) << "the padding box";
    EXPECT_FLOAT_EQ(box->GetOffsetHeight(), 100.0f);
    EXPECT_FLOAT_EQ(box->GetClientLeft(), 2.0f);
    // Doubling the ratio turns each 2dp border into 4 pixels. The percent width does not depend on
    // dp and stays at 960, while the client width drops to 960 - 2 * 4 = 952.
    context->SetDensityIndependentPixelRatio(2.0f);
    context->Update();
    EXPECT_FLOAT_EQ(box->GetOffsetWidth(), 960.0f);
    EXPECT_FLOAT_EQ(box->GetClientWidth(), 952.0f);
}

TEST_F(LayoutTest, BlocksStackWithMargins) {
    Rml::ElementDocument* doc = LoadLaidOut(
        "", "<div id=\"a\" style=\"height: 50px; margin: 5px 0\"/><div id=\"b\" style=\"height: 20px; width: 700px; "
            "margin: 0 auto\"/><div id=\"none\" style=\"display: none; height: 40px\"/><div id=\"c\" "
            "style=\"height: 1px\"/>");
    ASSERT_NE(doc, nullptr);
    // The first child's top margin stays inside the document rather than collapsing through it, so
    // a starts at 5.
    EXPECT_FLOAT_EQ(Get(doc, "a")->GetAbsoluteTop(), 5.0f);
    // 5 of margin, 50 of height and 5 of margin put b at 60. Its own vertical margins are zero, so
    // this holds with or without margin collapsing between siblings.
    EXPECT_FLOAT_EQ(Get(doc, "b")->GetAbsoluteTop(), 60.0f);
    // The free width is shared equally by the two auto margins: (1920 - 700) / 2 = 610.
    EXPECT_FLOAT_EQ(Get(doc, "b")->GetAbsoluteLeft(), 610.0f) << "auto margins centre the block";
    EXPECT_FLOAT_EQ(Get(doc, "none")->GetOffsetHeight(), 0.0f);
    EXPECT_FLOAT_EQ(Get(doc, "c")->GetAbsoluteTop(), 80.0f) << "display none takes no space";
    // 5 + 50 + 5 + 20 + 1 = 81. The document's height comes from its content, with a's top margin
    // counted and the hidden 40 pixel block left out.
    EXPECT_FLOAT_EQ(doc->GetOffsetHeight(), 81.0f);
}

// The bases are 900 and 1800 in a 900 wide row, so 1800 must be shrunk away. Each item's share is
// its shrink factor times its basis, a ratio of 1 to 2: a loses 600 and keeps 300, b loses 1200
// and keeps 600. Sharing the loss equally would give 0 and 900 instead. The grow factors play no
// part, as there is no space left over.
TEST_F(LayoutTest, FlexSplitWeighsShrinkByBasis) {
    Rml::ElementDocument* doc =
        LoadLaidOut(".row { display: flex; width: 900px; height: 10px; } .row > div { flex-grow: 1; flex-shrink: 1; }",
                    "<div class=\"row\"><div id=\"a\" style=\"flex-basis: 100%\"/><div id=\"b\" style=\"flex-basis: "
                    "200%\"/></div>");
    ASSERT_NE(doc, nullptr);
    EXPECT_FLOAT_EQ(Get(doc, "a")->GetOffsetWidth(), 300.0f);
    EXPECT_FLOAT_EQ(Get(doc, "b")->GetOffsetWidth(), 600.0f);
    EXPECT_FLOAT_EQ(Get(doc, "b")->GetAbsoluteLeft(), 300.0f);
    EXPECT_FLOAT_EQ(Get(doc, "a")->GetOffsetHeight(), 10.0f) << "align-items stretch";
}

TEST_F(LayoutTest, JustifyContentTable) {
    // Three 100 wide items in a 700 wide row leave 400 free when there is no gap. space-around
    // gives each item 400 / 3 = 133.33, half on either side, so the lefts are 66.67, 300 and
    // 533.33. space-evenly makes four equal spaces of 100, giving 100, 300 and 500.
    const struct {
        const char* justify;
        // Pasted straight into the style rule after "gap: ", so a case can append further
        // declarations after a semicolon, as the row-reverse cases do.
        const char* gap;
        // Indexed by document order, not by position on screen, so the row-reverse cases list
        // falling values. With flex-end and a gap of 10 the last item sits at 0, the middle one at
        // 110 and the first at 220.
        float lefts[3];
    } cases[] = {
        {"flex-start", "0", {0, 100, 200}},
        {"flex-end", "0", {400, 500, 600}},
        {"center", "0", {200, 300, 400}},
        {"space-between", "0", {0, 300, 600}},
        {"space-around", "0", {66.6667f, 300, 533.333f}},
        {"space-evenly", "0", {100, 300, 500}},
        {"flex-start", "24px", {0, 124, 248}},
        // A reversed row starts at its right edge, first item rightmost.
        {"flex-start", "0; flex-direction: row-reverse", {600, 500, 400}},
        {"flex-end", "10px; flex-direction: row-reverse", {220, 110, 0}},
        {"space-between", "0; flex-direction: row-reverse", {600, 300, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Rml::String(c.justify) + " gap " + c.gap);
        Rml::ElementDocument* doc =
            LoadLaidOut(Rml::String(".row { display: flex; width: 700px; height: 5px; justify-content: ") + c.justify +
                            "; gap: " + c.gap + "; } .row > div { width: 100px; }",
                        "<div class=\"row\"><div id=\"i0\"/><div id=\"i1\"/><div id=\"i2\"/></div>");
        ASSERT_NE(doc, nullptr);
        // The tolerance of 0.01 covers the thirds of space-around, which the table holds only to a
        // few decimals.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Get(doc, ("i" + std::to_string(i)).c_str())->GetAbsoluteLeft(), c.lefts[i], 0.01f) << i;
        // All cases share the test's one context, so each document is dropped before the next one
        // is loaded.
        context->UnloadDocument(doc);
        context->Update();
    }
}

TEST_F(LayoutTest, AbsoluteOverlayAndCentredPanel) {
    Rml::ElementDocument* doc =
        LoadLaidOut("body { width: 100%; height: 100%; } "
                    "#overlay { position: absolute; top: 0; right: 0; bottom: 0; left: 0; } "
                    "#centre { position: absolute; top: 0; right: 0; bottom: 0; left: 0; display: flex; "
                    "          justify-content: center; align-items: center; } "
                    "#panel { width: 700px; height: 300px; border-width: 1.1dp; padding: 0; } "
                    "#header { margin: 24px; height: 10px; }",
                    "<div id=\"overlay\"/><div id=\"centre\"><div id=\"panel\"><div id=\"header\"/></div></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* overlay = Get(doc, "overlay");
    // With all four insets at zero and no size set, the absolute box stretches between the insets
    // and fills the whole context.
    EXPECT_FLOAT_EQ(overlay->GetOffsetWidth(), 1920.0f);
    EXPECT_FLOAT_EQ(overlay->GetOffsetHeight(), 1080.0f);
    Rml::Element* panel = Get(doc, "panel");
    // The free space is halved on both axes: (1920 - 700) / 2 = 610 across and (1080 - 300) / 2 =
    // 390 down.
    EXPECT_FLOAT_EQ(panel->GetAbsoluteLeft(), 610.0f);
    EXPECT_FLOAT_EQ(panel->GetAbsoluteTop(), 390.0f) << "vertically centred";
    Rml::Element* header = Get(doc, "header");
    // Floats near 635 are about 6e-5 apart, so the difference of two absolute positions cannot
    // match 25.1 to the few units in the last place that EXPECT_FLOAT_EQ allows. That is why an
    // explicit tolerance is used here. It also shows that the 1.1 border is not rounded to whole
    // pixels.
    EXPECT_NEAR(header->GetAbsoluteLeft() - panel->GetAbsoluteLeft(), 25.1f, 1e-4f) << "24 inside the 1.1 border";
    EXPECT_NEAR(header->GetAbsoluteTop() - panel->GetAbsoluteTop(), 25.1f, 1e-4f);
}

TEST_F(LayoutTest, RelativeOffsetsInPercentOfTheContainer) {
    Rml::ElementDocument* doc = LoadLaidOut(
        "#track { width: 400px; height: 4px; margin-left: 10px; } "
        "#circle { position: relative; left: 50%; margin-left: -8dp; width: 16dp; height: 16dp; top: -6px; }",
        "<div id=\"track\"><div id=\"circle\"/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* track = Get(doc, "track");
    Rml::Element* circle = Get(doc, "circle");
    // left: 50% resolves against the track's 400 width, not the circle's own 16, giving 200. The
    // negative margin takes 8 off that, which centres the circle on the middle of the track.
    EXPECT_FLOAT_EQ(circle->GetAbsoluteLeft(), track->GetAbsoluteLeft() + 192.0f);
    EXPECT_FLOAT_EQ(circle->GetAbsoluteTop(), track->GetAbsoluteTop() - 6.0f);
    EXPECT_FLOAT_EQ(circle->GetOffsetWidth(), 16.0f);
}

TEST_F(LayoutTest, PercentHeightsThroughAFlexChain) {
    // Rule pinned here: flex items have no automatic minimum size, so a footer at
    // shrink 1 and basis auto is squeezed by a sibling with basis 100%.
    const struct {
        // Declarations pasted into the #footer rule. The second case leaves flex-shrink at its
        // default of 1, and that is the only difference between the two.
        const char* footer;
        // The column is 1000 tall and holds bases of 1000 and 100, so 100 must go. With the footer
        // at shrink 0, a loses all of it and ends at 900. Otherwise the loss is split by basis: a
        // loses 100 * 1000 / 1100 = 90.9 and ends at 909.1, and the footer loses 9.1 and ends at
        // 90.9.
        float a_height;
        float footer_height;
    } cases[] = {
        {"height: 100px; flex-shrink: 0;", 900, 100},
        {"height: 100px;", 1000.0f * 1000 / 1100, 100.0f * 1000 / 1100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.footer);
        Rml::ElementDocument* doc =
            LoadLaidOut(Rml::String("#panel { height: 1000px; } #custom { height: 100%; } "
                                    "#column { display: flex; flex-direction: column; height: 100%; } "
                                    "#a { flex: 1 1 100%; } #footer { ") +
                            c.footer +
                            " } #row { display: flex; height: 100%; } "
                            "#scroll { flex: 1 1 100%; height: 100%; }",
                        "<div id=\"panel\"><div id=\"custom\"><div id=\"column\"><div id=\"a\"><div id=\"row\">"
                        "<div id=\"scroll\"/></div></div><div id=\"footer\"/></div></div></div>");
        ASSERT_NE(doc, nullptr);
        EXPECT_NEAR(Get(doc, "a")->GetOffsetHeight(), c.a_height, 0.01f);
        EXPECT_NEAR(Get(doc, "footer")->GetOffsetHeight(), c.footer_height, 0.01f);
        // The row's height: 100% must resolve against the height that flexing gave a, since a has
        // no height property of its own. If it were treated as auto, the empty row would collapse.
        EXPECT_NEAR(Get(doc, "row")->GetOffsetHeight(), c.a_height, 0.01f);
        EXPECT_NEAR(Get(doc, "scroll")->GetClientHeight(), c.a_height, 0.01f);
        context->UnloadDocument(doc);
        context->Update();
    }
}

TEST_F(LayoutTest, NothingChangedMeansNoRelayout) {
    Rml::ElementDocument* doc = LoadLaidOut("", "<div id=\"d\" style=\"height: 10px\"/>");
    ASSERT_NE(doc, nullptr);
    // The baseline is taken after the first layout, so the checks below count only the layouts
    // that follow.
    const int layouts = context->GetLayoutCount();
    // Setting the ratio to the value already in force must not mark the layout dirty, and neither
    // must an update with nothing to do.
    context->SetDensityIndependentPixelRatio(1.0f);
    context->Update();
    context->Update();
    EXPECT_EQ(context->GetLayoutCount(), layouts);
    Get(doc, "d")->SetProperty("height", "20px");
    context->Update();
    // One changed property costs exactly one layout.
    EXPECT_EQ(context->GetLayoutCount(), layouts + 1);
    EXPECT_FLOAT_EQ(Get(doc, "d")->GetOffsetHeight(), 20.0f);
}

} // namespace

namespace {

// Adds a font engine to the layout fixture, so that text has a width and a height. Tests that
// check no text geometry can stay on LayoutTest.
class TextLayoutTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        // Installed after the base set-up and before a test body loads its document, so the text
        // in it is measured with these fonts.
        Rml::SetFontEngineInterface(&fonts);
    }
    void TearDown() override {
        // The global interface points at a member of this fixture, so it is cleared before the
        // fixture is destroyed and the pointer would dangle.
        Rml::SetFontEngineInterface(nullptr);
        LayoutTest::TearDown();
    }
    // Gathers the lines of the text nodes directly under the element, in document order. Text
    // inside nested elements such as a span is not included; call this on the nested element to
    // get it. The result is a copy of the lines, with positions still absolute.
    std::vector<Rml::ElementText::Line> Lines(Rml::Element* e) {
        std::vector<Rml::ElementText::Line> out;
        for (int i = 0; i < e->GetNumChildren(); ++i)
            if (auto* t = dynamic_cast<Rml::ElementText*>(e->GetChild(i)))
                for (const auto& line : t->GetLines())
                    out.push_back(line);
        return out;
    }
    rml_test::FakeFontEngine fonts;
};

TEST_F(TextLayoutTest, LineBreakingAlignmentSpacingAndTransform) {
    // The div is 100 wide, so ten glyphs fit on a line. "hello world" needs 110 and breaks, while
    // "world foo" needs 90 and stays together; the blank at the break belongs to neither line.
    // Centred, those lines start at (100 - 50) / 2 = 25 and (100 - 90) / 2 = 5. The 21 glyph word
    // is not split: it runs past the edge at 210 wide and pushes "x" to the next line.
    const struct {
        const char* style;
        const char* text;
        std::vector<std::pair<const char*, float>> lines; // text, x within the div
        // Needs one entry for each entry of lines, because the loop below reads both with the same
        // index.
        std::vector<float> widths;
        float height;
    } cases[] = {
        {"", "hello world foo", {{"hello", 0}, {"world foo", 0}}, {50, 90}, 40},
        {"line-height: 30px;", "hello world foo", {{"hello", 0}, {"world foo", 0}}, {50, 90}, 60},
        {"line-height: 1.5;", "hello", {{"hello", 0}}, {50}, 30},
        {"text-align: center;", "hello world foo", {{"hello", 25}, {"world foo", 5}}, {50, 90}, 40},
        {"text-align: right;", "hello", {{"hello", 50}}, {50}, 20},
        // letter-spacing goes between glyphs, not after the last one of a word.
        {"letter-spacing: 3.08dp;", "hello", {{"hello", 0}}, {50 + 4 * 3.08f}, 20},
        {"letter-spacing: 3.08dp;", "hi yo", {{"hi yo", 0}}, {50 + 4 * 3.08f}, 20},
        {"text-transform: uppercase;", "hello world", {{"HELLO", 0}, {"WORLD", 0}}, {50, 50}, 40},
        {"", "a<br/>b", {{"a", 0}, {"b", 0}}, {10, 10}, 40},
        {"", "averyveryverylongword x", {{"averyveryverylongword", 0}, {"x", 0}}, {210, 10}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Rml::String(c.style) + " " + c.text);
        Rml::ElementDocument* doc =
            LoadLaidOut("", Rml::String("<div id=\"t\" style=\"width: 100px; font-size: 20px; margin-left: 7px; ") +
                                c.style + "\">" + c.text + "</div>");
        ASSERT_NE(doc, nullptr);
        Rml::Element* div = Get(doc, "t");
        const auto lines = Lines(div);
        // Must stop the test on a mismatch, since the loop indexes the expected tables by the
        // actual line count.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].text, c.lines[i].first);
            // The div starts 7 pixels in from its margin, so a line position that wrongly left out
            // the div's own offset would show up here.
            EXPECT_NEAR(lines[i].position.x - div->GetAbsoluteLeft(), c.lines[i].second, 1e-3f);
            EXPECT_NEAR(lines[i].width, c.widths[i], 1e-3f);
        }
        EXPECT_NEAR(div->GetOffsetHeight(), c.height, 1e-3f);
        context->UnloadDocument(doc);
        context->Update();
    }
}

// White space as HTML treats it: blanks between inline boxes are one space on the line
// (however many there were, and across element edges); they vanish where a line starts
// or ends, between blocks, and between a flex container's items. Glyphs are 10 wide.
TEST_F(TextLayoutTest, WhiteSpaceCollapsesBetweenInlineBoxesAndGoesAtBlockEdges) {
    // Blank runs stay in the tree as text children even where they take no space, so the child
    // count and the geometry are checked apart. With a blank between the spans, b starts after
    // "On" and one space, 20 + 10 = 30; without one it starts at 20. In the flex row the blanks
    // are not items, so space-between pushes b to 1000 - 10 = 990.
    const struct {
        const char* markup; // inside #t; #b is the box measured
        int children;       // #t's children as parsed
        // The position of #b relative to #t, then the full height of #t. An inline box between two
        // blocks gets a line of its own, so that case has b at 20 and a total of 60.
        float b_left, b_top, t_height;
    } cases[] = {
        {"<span>On</span> <span id=\"b\">Off</span>", 3, 30, 0, 20},
        {"<span>On</span>\n    \t<span id=\"b\">Off</span>", 3, 30, 0, 20},
        {"<span>On</span><span id=\"b\">Off</span>", 2, 20, 0, 20},
        {"<span>On </span> <span id=\"b\"> Off</span>", 3, 30, 0, 20},
        {"On<span> </span><span id=\"b\">Off</span>", 3, 30, 0, 20},
        {"  <span id=\"b\">Off</span>  ", 3, 0, 0, 20},
        {"<div>block</div> <span id=\"b\">Off</span> <div>block</div>", 5, 0, 20, 60},
        {" <div>a</div> <div id=\"b\">b</div> ", 5, 0, 20, 40},
        {"a <br/> <span id=\"b\">b</span>", 4, 0, 20, 40},
        {"<button>On</button> <button id=\"b\">Off</button>", 3, 30, 0, 20},
        {"<p style=\"display: flex; justify-content: space-between\"> <span>a</span> <span id=\"b\">b</span> "
         "</p>",
         1, 990, 0, 20},
        {"<p style=\"display: flex; flex-direction: column\"> <span>a</span> <span id=\"b\">b</span> </p>", 1, 0, 20,
         40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        Rml::ElementDocument* doc =
            LoadLaidOut("button { display: inline-block; } p { display: block; }",
                        Rml::String("<div id=\"t\" style=\"width: 1000px; font-size: 20px\">") + c.markup + "</div>");
        ASSERT_NE(doc, nullptr);
        Rml::Element* t = Get(doc, "t");
        Rml::Element* b = Get(doc, "b");
        // Get only records a missing element, so this ends the test before either pointer is used.
        ASSERT_TRUE(t && b);
        EXPECT_EQ(t->GetNumChildren(), c.children);
        EXPECT_FLOAT_EQ(b->GetAbsoluteLeft() - t->GetAbsoluteLeft(), c.b_left);
        EXPECT_FLOAT_EQ(b->GetAbsoluteTop() - t->GetAbsoluteTop(), c.b_top);
        EXPECT_FLOAT_EQ(t->GetOffsetHeight(), c.t_height);
        context->UnloadDocument(doc);
        context->Update();
    }
}

// "Hi &amp; " decodes to five glyphs, so the span starts at 50 and its three glyphs make it 30
// wide. With " there" the line comes to 140, which fits in 200, so everything shares one line of
// 20 and the next block starts right below it.
TEST_F(TextLayoutTest, InlineSpansShareLinesWithText) {
    Rml::ElementDocument* doc = LoadLaidOut(
        "", "<div id=\"t\" style=\"width: 200px; font-size: 20px\">Hi &amp; <span id=\"s\">you</span> there</div>"
            "<div id=\"after\" style=\"height: 5px\"/>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* div = Get(doc, "t");
    Rml::Element* span = Get(doc, "s");
    EXPECT_FLOAT_EQ(span->GetAbsoluteLeft() - div->GetAbsoluteLeft(), 50.0f) << "after \"Hi & \"";
    EXPECT_FLOAT_EQ(span->GetOffsetWidth(), 30.0f);
    EXPECT_FLOAT_EQ(div->GetOffsetHeight(), 20.0f);
    EXPECT_FLOAT_EQ(Get(doc, "after")->GetAbsoluteTop(), 20.0f);
    auto* you = dynamic_cast<Rml::ElementText*>(span->GetChild(0));
    ASSERT_NE(you, nullptr);
    ASSERT_EQ(you->GetLines().size(), 1u);
    // A text line inside a span carries an absolute position, just like a line directly inside a
    // block.
    EXPECT_FLOAT_EQ(you->GetLines()[0].position.x, span->GetAbsoluteLeft());
}

} // namespace

namespace {

TEST_F(LayoutTest, OverflowScrollsItsContent) {
    Rml::String rows;
    for (int i = 0; i < 10; ++i)
        rows += "<div id=\"r" + std::to_string(i) + "\" style=\"height: 128px\"/>";
    Rml::ElementDocument* doc = LoadLaidOut("#list { height: 500px; overflow-y: auto; margin-top: 10px; } "
                                            "#plain { height: 50px; }",
                                            "<div id=\"list\">" + rows +
                                                "</div><div id=\"plain\"><div "
                                                "style=\"height: 90px\"/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* list = Get(doc, "list");
    // Ten rows of 128 make 1280 of content in a 500 high window, so the scroll offset can run from
    // 0 to 780.
    EXPECT_FLOAT_EQ(list->GetScrollHeight(), 1280.0f);
    EXPECT_FLOAT_EQ(list->GetClientHeight(), 500.0f);
    // Three rows lie above r3, 3 * 128 = 384, and the list itself starts 10 down because of its
    // margin.
    EXPECT_FLOAT_EQ(Get(doc, "r3")->GetAbsoluteTop(), 10.0f + 384.0f);
    // Requests are clamped to the scroll range: 5000 is cut to 780, and a negative value or NaN
    // becomes 0.
    const struct {
        float asked;
        float kept;
    } cases[] = {{300, 300}, {5000, 780}, {-4, 0}, {NAN, 0}, {780, 780}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        list->SetScrollTop(c.asked);
        // Read before the update on purpose: clamping happens when the offset is set, while the
        // rows move only with the next update.
        EXPECT_FLOAT_EQ(list->GetScrollTop(), c.kept);
        context->Update();
        EXPECT_FLOAT_EQ(Get(doc, "r3")->GetAbsoluteTop(), 10.0f + 384.0f - c.kept);
    }
    // overflow: visible does not scroll, but its overflowing content is measured.
    Rml::Element* plain = Get(doc, "plain");
    // There are 40 pixels of overflow here, so a scroll of 20 would be in range; it is refused
    // because of the overflow mode alone.
    plain->SetScrollTop(20);
    EXPECT_FLOAT_EQ(plain->GetScrollTop(), 0.0f);
    EXPECT_FLOAT_EQ(plain->GetScrollHeight(), 90.0f);
    // visibility: hidden keeps its space.
    Get(doc, "r0")->SetProperty("visibility", "hidden");
    // The last case left the list at 780, so the offset is reset to make r1's expected position
    // independent of it.
    list->SetScrollTop(0);
    context->Update();
    EXPECT_FLOAT_EQ(Get(doc, "r1")->GetAbsoluteTop(), 10.0f + 128.0f);
    EXPECT_FALSE(Get(doc, "r0")->IsVisible());
}

} // namespace

namespace {

// A settings frame: header, tab set and footer in a flex column of fixed height. The
// tab set's panel takes what is left, clips and scrolls; focus from the keys or the
// program brings a row into the panel's view, a press does not scroll, the wheel does.
TEST_F(LayoutTest, TabPanelsInAFlexFrameScrollAndFollowTheFocus) {
    Rml::String rows;
    for (int i = 0; i < 20; ++i)
        rows += "<button id=\"b" + std::to_string(i) + "\"/>\n";
    // The sheet styles tabs and panels although the markup holds only tab and panel elements
    // directly in the tabset; the tab set sorts them into those two wrappers. The newlines between
    // the elements must not become items or add height, or the sums below would be off.
    Rml::ElementDocument* doc = LoadLaidOut(
        "body { font-size: 10px; } #frame { display: flex; flex-direction: column; height: 300px; margin-top: 20px; } "
        "#header, #footer { height: 50px; flex-shrink: 0; } "
        "tabset { display: flex; flex-direction: column; flex: 1; } tabs { display: flex; height: 30px; } "
        "tab { display: block; width: 80px; } panels { display: flex; flex-direction: column; flex: 1; } "
        "panel { display: block; flex: 1; overflow-y: auto; } button { display: block; height: 40px; nav: auto; }",
        "<div id=\"frame\"><div id=\"header\"/>\n<tabset id=\"ts\">\n<tab>A</tab> <tab>B</tab>\n"
        "<panel id=\"p0\">\n" +
            rows +
            "</panel>\n<panel id=\"p1\"><div style=\"height: 10px\"/></panel>\n</tabset>\n"
            "<div id=\"footer\"/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* panel = Get(doc, "p0");
    Rml::Element* footer = Get(doc, "footer");
    // The frame runs from 20 to 320, so the footer starts at 270. The header ends at 70 and the
    // tab strip takes 30, which puts the panel at 100 and leaves it 170 of height. Its 20 rows of
    // 40 need 800 but do not push the footer down.
    EXPECT_FLOAT_EQ(footer->GetAbsoluteTop(), 270.0f);
    EXPECT_FLOAT_EQ(panel->GetAbsoluteTop(), 100.0f);
    EXPECT_FLOAT_EQ(panel->GetClientHeight(), 170.0f);
    EXPECT_FLOAT_EQ(panel->GetScrollHeight(), 800.0f);
    // Updates first, because a focus change may have scrolled the panel and the row positions are
    // stale until then. The whole row must lie inside the panel; one that is partly clipped does
    // not count.
    auto in_view = [&](const char* id) {
        context->Update();
        Rml::Element* e = Get(doc, id);
        return e->GetAbsoluteTop() >= panel->GetAbsoluteTop() &&
               e->GetAbsoluteTop() + e->GetOffsetHeight() <= panel->GetAbsoluteTop() + panel->GetClientHeight();
    };
    // A press on the half-shown fifth row focuses it where it is.
    context->ProcessMouseMove(10, 265, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(doc, "b4"));
    EXPECT_FLOAT_EQ(panel->GetScrollTop(), 0.0f);
    context->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(doc, "b5"));
    EXPECT_TRUE(in_view("b5"));
    ASSERT_TRUE(Get(doc, "b19")->Focus(false));
    EXPECT_TRUE(in_view("b19"));
    // The last row ends at 800, so bringing it fully into view takes 800 - 170 = 630, which is
    // also the furthest the panel can scroll.
    EXPECT_FLOAT_EQ(panel->GetScrollTop(), 630.0f);
    // Returns the panel to offset 0, since b0 is at the very top. The wheel check below counts
    // from there.
    ASSERT_TRUE(Get(doc, "b0")->Focus(false));
    EXPECT_TRUE(in_view("b0"));
    // One notch down scrolls three lines of the panel's font.
    context->ProcessMouseMove(10, 150, 0);
    context->ProcessMouseWheel(1.0f, 0);
    EXPECT_FLOAT_EQ(panel->GetScrollTop(), 30.0f);
    // The frame keeps its place on the other tab.
    auto* tabset = dynamic_cast<Rml::ElementTabSet*>(Get(doc, "ts"));
    ASSERT_NE(tabset, nullptr);
    tabset->SetActiveTab(1);
    context->Update();
    EXPECT_FLOAT_EQ(footer->GetAbsoluteTop(), 270.0f);
    // The second panel holds only 10 pixels of content, yet it fills the same 170, because its
    // height comes from flex: 1 and not from what is in it.
    EXPECT_FLOAT_EQ(Get(doc, "p1")->GetClientHeight(), 170.0f);
}

// The container sets no justify-content or align-items, so the centring comes from the margins
// alone: (1920 - 700) / 2 = 610 and (1080 - 300) / 2 = 390.
TEST_F(LayoutTest, AutoMarginsOnFlexItemsCentre) {
    Rml::ElementDocument* doc = LoadLaidOut("body { height: 100%; } #box { display: flex; height: 100%; } "
                                            "#panel { margin: auto; width: 700px; height: 300px; } ",
                                            "<div id=\"box\"><div id=\"panel\"/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* panel = Get(doc, "panel");
    EXPECT_FLOAT_EQ(panel->GetAbsoluteLeft(), 610.0f);
    EXPECT_FLOAT_EQ(panel->GetAbsoluteTop(), 390.0f);
    EXPECT_FLOAT_EQ(panel->GetOffsetWidth(), 700.0f);
}

} // namespace

namespace {

// The prompt dialog as the UI framework builds it: every element border-box, each
// style set inline the way its setters write them.
TEST_F(TextLayoutTest, PromptPanelWithItsExactStyles) {
    // Shared by both buttons. The height comes to 2 * 23 of padding, 2 * 1.1 of border and a 28
    // high line, 76.2 in all.
    const Rml::String button = "display: block; box-sizing: border-box; padding: 23dp; border-width: 1.1dp; "
                               "border-radius: 12dp; font-size: 28dp; letter-spacing: 3.08dp; line-height: 28dp; "
                               "font-style: normal; font-weight: 700; tab-index: auto; min-width: 185dp; "
                               "margin: 0dp 12dp; text-align: center; color: rgb(204, 204, 204);";
    const Rml::String rml =
        "<rml><body style=\"box-sizing: border-box; width: 100%; height: 100%; display: flex;\">"
        "<div id=\"root\" style=\"box-sizing: border-box; display: flex; flex-direction: column; "
        "background-color: rgba(0, 0, 0, 0);\">"
        "<div id=\"overlay\" style=\"box-sizing: border-box; background-color: rgba(190, 184, 219, 0.1); "
        "position: absolute; top: 0dp; right: 0dp; bottom: 0dp; left: 0dp;\"/>"
        "<div id=\"centre\" style=\"box-sizing: border-box; display: flex; position: absolute; top: 0dp; "
        "right: 0dp; bottom: 0dp; left: 0dp; align-items: center; justify-content: center;\">"
        "<div id=\"panel\" style=\"box-sizing: border-box; display: flex; position: relative; flex-grow: 1; "
        "flex-shrink: 1; flex-basis: 100%; flex-direction: column; width: 100%; max-width: 700dp; height: auto; "
        "margin: auto; border-width: 1.1dp; border-radius: 16dp; border-color: rgba(255, 255, 255, 0.2); "
        "background-color: rgba(8, 7, 13, 0.9);\">"
        "<div id=\"header\" style=\"display: block; box-sizing: border-box; font-size: 36dp; letter-spacing: "
        "2.52dp; line-height: 36dp; font-weight: 700; font-style: normal; margin: 24dp;\">Are you sure you want to "
        "quit?</div>"
        "<div id=\"content\" style=\"display: block; box-sizing: border-box; font-size: 20dp; letter-spacing: 0dp; "
        "line-height: 20dp; font-weight: 400; font-style: normal; margin: 24dp; margin-top: 0dp;\">Any progress "
        "since your last save will be lost.</div>"
        "<div id=\"buttons\" style=\"box-sizing: border-box; display: flex; flex-direction: row; justify-content: "
        "center; padding-top: 24dp; padding-bottom: 24dp; padding-left: 12dp; padding-right: 12dp; "
        "border-top-width: 1.1dp; border-top-color: rgba(255, 255, 255, 0.1);\">"
        "<button id=\"confirm\" style=\"" +
        button + "\">Quit</button><button id=\"cancel\" style=\"" + button +
        "\">Cancel</button></div></div></div></div></body></rml>";
    // Calls Load directly, not LoadLaidOut, so the helper's default div rule cannot hide a missing
    // inline style. Show and Update must then be called here.
    Rml::ElementDocument* doc = Load(rml);
    ASSERT_NE(doc, nullptr);
    doc->Show();
    context->Update();
    Rml::Element* overlay = Get(doc, "overlay");
    EXPECT_FLOAT_EQ(overlay->GetAbsoluteLeft(), 0.0f);
    EXPECT_FLOAT_EQ(overlay->GetAbsoluteTop(), 0.0f);
    EXPECT_FLOAT_EQ(overlay->GetOffsetWidth(), 1920.0f);
    EXPECT_FLOAT_EQ(overlay->GetOffsetHeight(), 1080.0f);

    // Heights: header 24 + 36 + 24, body 20 + 24, button row 1.1 + 24 + (46 + 2.2 + 28) + 24,
    // and the panel's two 1.1 borders.
    Rml::Element* panel = Get(doc, "panel");
    // 255.5 in total, which puts the panel's top at (1080 - 255.5) / 2 = 412.25.
    const float panel_height = 84.0f + 44.0f + 125.3f + 2.2f;
    // The basis of 100% asks for the full 1920, and max-width holds it at 700. The auto margins
    // then share what is left.
    EXPECT_NEAR(panel->GetOffsetWidth(), 700.0f, 1e-3f);
    EXPECT_NEAR(panel->GetAbsoluteLeft(), 610.0f, 1e-3f);
    EXPECT_NEAR(panel->GetOffsetHeight(), panel_height, 1e-3f);
    EXPECT_NEAR(panel->GetAbsoluteTop(), (1080.0f - panel_height) / 2, 1e-3f) << "vertically centred";

    Rml::Element* header = Get(doc, "header");
    EXPECT_NEAR(header->GetAbsoluteLeft() - panel->GetAbsoluteLeft(), 1.1f + 24.0f, 1e-3f);
    EXPECT_NEAR(header->GetAbsoluteTop() - panel->GetAbsoluteTop(), 1.1f + 24.0f, 1e-3f);
    EXPECT_NEAR(header->GetOffsetWidth(), 700.0f - 2.2f - 48.0f, 1e-3f);
    const auto header_lines = Lines(header);
    ASSERT_EQ(header_lines.size(), 1u);
    // The question has 30 glyphs, each 18 wide at 36dp, with 29 gaps between them: 540 + 73.08 =
    // 613.08. That fits the header's 649.8, so it stays on one line.
    EXPECT_NEAR(header_lines[0].width, 30 * 18.0f + 29 * 2.52f, 1e-3f);
    Rml::Element* content = Get(doc, "content");
    // The content's own top margin is zero, so only the header's 36 high line and its 24 bottom
    // margin lie between the two tops.
    EXPECT_NEAR(content->GetAbsoluteTop() - header->GetAbsoluteTop(), 36.0f + 24.0f, 1e-3f);
    EXPECT_NEAR(content->GetOffsetHeight(), 20.0f, 1e-3f);

    // Buttons: "Cancel" is 99.4 wide with its padding and border 147.6, so both keep
    // their minimum width of 185 and sit centred in the row.
    Rml::Element* buttons = Get(doc, "buttons");
    EXPECT_NEAR(buttons->GetOffsetHeight(), 125.3f, 1e-3f);
    Rml::Element* confirm = Get(doc, "confirm");
    Rml::Element* cancel = Get(doc, "cancel");
    // Panel width less its two borders and the row's 12 of padding on each side, 673.8.
    const float row_inner = 700.0f - 2.2f - 24.0f;
    // Each button takes 185 plus 12 of margin on both sides, so the pair needs 418 and (673.8 -
    // 418) / 2 = 127.9 is left before the first.
    const float start = (row_inner - 2 * (185.0f + 24.0f)) / 2;
    EXPECT_NEAR(confirm->GetOffsetWidth(), 185.0f, 1e-3f);
    EXPECT_NEAR(cancel->GetOffsetWidth(), 185.0f, 1e-3f);
    EXPECT_NEAR(confirm->GetAbsoluteLeft() - panel->GetAbsoluteLeft(), 1.1f + 12.0f + start + 12.0f, 1e-3f);
    EXPECT_NEAR(cancel->GetAbsoluteLeft() - confirm->GetAbsoluteLeft(), 185.0f + 24.0f, 1e-3f);
    EXPECT_NEAR(confirm->GetOffsetHeight(), 76.2f, 1e-3f);
    EXPECT_NEAR(confirm->GetAbsoluteTop() - buttons->GetAbsoluteTop(), 1.1f + 24.0f, 1e-3f);
    const auto cancel_lines = Lines(cancel);
    ASSERT_EQ(cancel_lines.size(), 1u);
    // Inside its padding and border the button has 185 - 46 - 2.2 = 136.8. The text is 6 * 14 + 5
    // * 3.08 = 99.4 wide, so centring adds 18.7 to the 24.1 of border and padding.
    EXPECT_NEAR(cancel_lines[0].position.x - cancel->GetAbsoluteLeft(), 1.1f + 23.0f + (136.8f - 99.4f) / 2, 1e-3f)
        << "text-align center";
}

// Items without a size of their own take it from their content: text widths along a
// row, text heights down a column, and a shrink-to-fit width when out of flow.
TEST_F(TextLayoutTest, ContentSizedItems) {
    Rml::ElementDocument* doc = LoadLaidOut(
        "#row { display: flex; width: 600px; font-size: 20px; } "
        "#col { display: flex; flex-direction: column; align-items: center; width: 400px; font-size: 20px; } "
        "#stretch { display: flex; width: 600px; } #tall { height: 50px; width: 10px; } "
        "#short { width: 10px; } #centred { width: 10px; height: 10px; margin: auto 0; } "
        "#abs { position: absolute; left: 100px; top: 0; font-size: 20px; padding: 5px; }",
        "<div id=\"row\"><div id=\"r0\">hello</div><div id=\"r1\">hi there</div><span id=\"r2\" "
        "style=\"padding: 0 3px\">x</span></div>"
        "<div id=\"col\"><div id=\"c0\">hello world</div><div id=\"c1\">a</div></div>"
        "<div id=\"stretch\"><div id=\"tall\"/><div id=\"short\"/><div id=\"centred\"/></div>"
        "<div id=\"abs\">four</div>");
    ASSERT_NE(doc, nullptr);
    EXPECT_FLOAT_EQ(Get(doc, "r0")->GetOffsetWidth(), 50.0f);
    EXPECT_FLOAT_EQ(Get(doc, "r1")->GetOffsetWidth(), 80.0f);
    EXPECT_FLOAT_EQ(Get(doc, "r1")->GetAbsoluteLeft(), 50.0f);
    EXPECT_FLOAT_EQ(Get(doc, "row")->GetOffsetHeight(), 20.0f);
    // One glyph of 10 and 3 of padding on each side. It starts at 130, after the 50 and 80 wide
    // items before it.
    EXPECT_FLOAT_EQ(Get(doc, "r2")->GetOffsetWidth(), 16.0f) << "an inline span becomes a block item";
    EXPECT_FLOAT_EQ(Get(doc, "r2")->GetAbsoluteLeft(), 130.0f);

    Rml::Element* c0 = Get(doc, "c0");
    Rml::Element* c1 = Get(doc, "c1");
    EXPECT_FLOAT_EQ(c0->GetOffsetWidth(), 110.0f);
    // The item shrinks to its eleven glyphs, 110, and is centred in the 400 wide column: (400 -
    // 110) / 2 = 145. Stretched to the full width, it would start at 0.
    EXPECT_FLOAT_EQ(c0->GetAbsoluteLeft(), 145.0f) << "align-items center";
    EXPECT_FLOAT_EQ(c0->GetOffsetHeight(), 20.0f);
    EXPECT_FLOAT_EQ(c1->GetAbsoluteTop() - c0->GetAbsoluteTop(), 20.0f) << "text heights stack";
    EXPECT_FLOAT_EQ(Get(doc, "col")->GetOffsetHeight(), 40.0f);

    EXPECT_FLOAT_EQ(Get(doc, "short")->GetOffsetHeight(), 50.0f) << "stretched to the row's height";
    Rml::Element* centred = Get(doc, "centred");
    EXPECT_FLOAT_EQ(centred->GetOffsetHeight(), 10.0f) << "auto cross margins do not stretch";
    // The 50 high item sets the row's height, and the auto margins split the remaining 40 into 20
    // above and 20 below.
    EXPECT_FLOAT_EQ(centred->GetAbsoluteTop() - Get(doc, "stretch")->GetAbsoluteTop(), 20.0f);

    Rml::Element* abs = Get(doc, "abs");
    EXPECT_FLOAT_EQ(abs->GetOffsetWidth(), 50.0f) << "shrink-to-fit: 40 of text and 10 of padding";
    EXPECT_FLOAT_EQ(abs->GetAbsoluteLeft(), 100.0f);
}

} // namespace

namespace {

// The scrollable area follows the children wherever the layout put them: a flex row
// wider than a horizontal scroller, a flex column taller than its fixed height.
TEST_F(LayoutTest, ScrollSizesFollowOverflowingFlexLines) {
    // The items need flex-shrink: 0 in both containers. With the default of 1 they would shrink
    // until they fit, and nothing would overflow.
    Rml::ElementDocument* doc =
        LoadLaidOut("#h { display: flex; width: 300px; height: 50px; overflow-x: auto; padding: 0 10px; } "
                    "#h > div { width: 100px; flex-shrink: 0; } "
                    "#v { display: flex; flex-direction: column; height: 200px; overflow-y: auto; } "
                    "#v > div { height: 150px; flex-shrink: 0; }",
                    "<div id=\"h\"><div/><div/><div/><div id=\"last\"/></div>"
                    "<div id=\"v\"><div/><div/><div/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* h = Get(doc, "h");
    // The 10 pixel paddings lie inside the border-box width of 300 and there is no border, so the
    // client width is the full 300.
    EXPECT_FLOAT_EQ(h->GetClientWidth(), 300.0f);
    EXPECT_FLOAT_EQ(h->GetScrollWidth(), 420.0f) << "four items and both paddings";
    h->SetScrollLeft(1000);
    // Clamped to the scroll range, 420 - 300 = 120.
    EXPECT_FLOAT_EQ(h->GetScrollLeft(), 120.0f);
    context->Update();
    // Three items of 100 and the left padding lie before the last one, so it rests at 310 and
    // shows at 190 once scrolled.
    EXPECT_FLOAT_EQ(Get(doc, "last")->GetAbsoluteLeft(), 10.0f + 300.0f - 120.0f);
    Rml::Element* v = Get(doc, "v");
    EXPECT_FLOAT_EQ(v->GetClientHeight(), 200.0f);
    EXPECT_FLOAT_EQ(v->GetScrollHeight(), 450.0f);
}

// An absolutely placed box finds its containing block past static ancestors, as the
// mod menu's floating entry does, and keeps its pixel geometry.
TEST_F(LayoutTest, AbsoluteBoxInsideARelativeAncestor) {
    Rml::ElementDocument* doc =
        LoadLaidOut("#menu { position: relative; margin-left: 40px; margin-top: 30px; width: 800px; height: 600px; } "
                    "#mid { padding: 17px; } "
                    "#float { position: absolute; left: 25px; top: 35px; width: 200px; height: 80px; }",
                    "<div id=\"menu\"><div id=\"mid\"><div style=\"height: 5px\"/><div id=\"float\"/></div></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* f = Get(doc, "float");
    // Measured from #menu, the nearest positioned ancestor: 40 + 25 across and 30 + 35 down. The
    // 17 of padding on #mid adds nothing, as that box is static.
    EXPECT_FLOAT_EQ(f->GetAbsoluteLeft(), 65.0f);
    EXPECT_FLOAT_EQ(f->GetAbsoluteTop(), 65.0f);
    EXPECT_FLOAT_EQ(f->GetOffsetWidth(), 200.0f);
    EXPECT_FLOAT_EQ(f->GetOffsetHeight(), 80.0f);
    // 17 of padding, the 5 high block and 17 more; the float's 80 does not count.
    EXPECT_FLOAT_EQ(Get(doc, "mid")->GetOffsetHeight(), 39.0f) << "out of flow: no space taken";
}

} // namespace

namespace {

// Text straight inside a flex container lays out as an item of its own: centred in a
// button-like box, side by side with element items in a row.
TEST_F(TextLayoutTest, TextItemsOfFlexContainers) {
    Rml::ElementDocument* doc = LoadLaidOut(
        "#b { display: flex; width: 200px; height: 60px; align-items: center; justify-content: center; "
        "     font-size: 20px; padding: 5px; } "
        "#r { display: flex; width: 300px; font-size: 20px; } #icon { width: 30px; height: 8px; } "
        "#c { display: flex; flex-direction: column; align-items: flex-end; width: 300px; font-size: 20px; }",
        "<div id=\"b\">Start</div><div id=\"r\"><div id=\"icon\"/>go on</div><div id=\"c\">one<div "
        "id=\"after\" style=\"height: 5px\"/></div>");
    ASSERT_NE(doc, nullptr);
    // In #b the content box is 190 by 50, so "Start" sits at 5 + (190 - 50) / 2 = 75 across and 5
    // + (50 - 20) / 2 = 20 down. In #r the text follows the 30 wide icon, and in #c flex-end moves
    // the 30 wide text to 270.
    const struct {
        const char* id;
        const char* text;
        float x, y; // the line's offset in the container's border box
    } cases[] = {
        {"b", "Start", 5 + (200 - 10 - 50) / 2.0f, 5 + (60 - 10 - 20) / 2.0f},
        {"r", "go on", 30, 0},
        {"c", "one", 300 - 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Rml::Element* box = Get(doc, c.id);
        const auto lines = Lines(box);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.text);
        EXPECT_NEAR(lines[0].position.x - box->GetAbsoluteLeft(), c.x, 1e-3f);
        EXPECT_NEAR(lines[0].position.y - box->GetAbsoluteTop(), c.y, 1e-3f);
    }
    // The text item, not the 8 high icon, sets the row's height.
    EXPECT_FLOAT_EQ(Get(doc, "r")->GetOffsetHeight(), 20.0f);
    EXPECT_FLOAT_EQ(Get(doc, "after")->GetAbsoluteTop() - Get(doc, "c")->GetAbsoluteTop(), 20.0f);
    EXPECT_FLOAT_EQ(Get(doc, "c")->GetOffsetHeight(), 25.0f);
}

} // namespace

namespace {

// Rule pinned here: an inline-block sits on its line like a word, shrinks to fit its
// content, and its margin box starts at the top of the line (no baseline alignment).
TEST_F(TextLayoutTest, InlineBlocksSitOnLines) {
    Rml::ElementDocument* doc =
        LoadLaidOut("#t { width: 100px; font-size: 20px; } "
                    "#ib { display: inline-block; width: 50px; height: 30px; margin: 0 5px; } "
                    "#fit { display: inline-block; padding: 2px; }",
                    "<div id=\"t\">ab <span id=\"ib\"/> cd</div><div id=\"u\" style=\"font-size: 20px\">x <span "
                    "id=\"fit\">xyz</span></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* t = Get(doc, "t");
    Rml::Element* ib = Get(doc, "ib");
    // "ab", one space and the box's left margin come before it: 20 + 10 + 5 = 35.
    EXPECT_FLOAT_EQ(ib->GetAbsoluteLeft() - t->GetAbsoluteLeft(), 35.0f);
    EXPECT_FLOAT_EQ(ib->GetAbsoluteTop() - t->GetAbsoluteTop(), 0.0f);
    EXPECT_FLOAT_EQ(ib->GetOffsetWidth(), 50.0f);
    const auto lines = Lines(t);
    // The box and its right margin end at 90, so a space and "cd" would reach 120 in a 100 wide
    // block. The text breaks there, and the blanks beside the box are not part of either line's
    // text.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ab");
    EXPECT_EQ(lines[1].text, "cd");
    EXPECT_FLOAT_EQ(lines[1].position.y - t->GetAbsoluteTop(), 30.0f) << "the first line is as tall as the box";
    // The first line is 30 high because of the box, the second 20 for plain text.
    EXPECT_FLOAT_EQ(t->GetOffsetHeight(), 50.0f);

    Rml::Element* fit = Get(doc, "fit");
    Rml::Element* u = Get(doc, "u");
    // Three glyphs and 2 of padding on each side make 34, and a 20 high line with the same padding
    // makes 24. The line holding the box grows to 24 too, which the height check on u confirms.
    EXPECT_FLOAT_EQ(fit->GetOffsetWidth(), 34.0f);
    EXPECT_FLOAT_EQ(fit->GetOffsetHeight(), 24.0f);
    EXPECT_FLOAT_EQ(fit->GetAbsoluteLeft() - u->GetAbsoluteLeft(), 20.0f);
    const auto inner = Lines(fit);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_FLOAT_EQ(inner[0].position.x - fit->GetAbsoluteLeft(), 2.0f);
    EXPECT_FLOAT_EQ(u->GetOffsetHeight(), 24.0f);
}

} // namespace
