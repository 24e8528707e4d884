/*
 * Drives a context with synthetic pointer and key input and checks which events arrive, in what
 * order and with what parameters, and where hover, focus and scrolling end up. The InputTest
 * fixture loads a page of absolutely placed boxes and updates the context, so a test's coordinates
 * can be worked out from its inline styles. A Recorder hooked to chosen elements turns what it
 * hears into Records, which are compared with an expected list. NavigationTest adds a grid of
 * focusable boxes for key movement. After moving a box or scrolling, a test calls Update before
 * checks that depend on the new positions.
 */
#include "RmlTestSupport.h"

namespace input_test {

using rml_test::EngineTest;
using P = Rml::EventPhase;
using KI = Rml::Input::KeyIdentifier;

// Holds ids as copied strings rather than element pointers, so a record stays readable after its
// elements are gone. The defaulted comparison lets whole logs be compared as vectors.
struct Record {
    Rml::String type;
    Rml::String current;
    Rml::String target;
    P phase;
    bool operator==(const Record&) const = default;
};

// GoogleTest finds this by argument lookup and prints readable records when two logs differ.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << r.type << " " << r.current << "<-" << r.target << " phase " << static_cast<int>(r.phase);
}

class Recorder final : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& e) override {
        // The target may be null if a listener destroyed it, while the current element is used
        // without a check.
        log.push_back({e.GetType(), e.GetCurrentElement()->GetId(),
                       e.GetTargetElement() ? e.GetTargetElement()->GetId() : "(destroyed)", e.GetPhase()});
        // Grows in step with log, so equal indexes describe the same event until a test clears log
        // alone; after that only the back entries match.
        parameters.push_back(e.GetParameters());
        // Runs after the event is stored, so an action that stops the event or destroys its
        // element does not lose the record.
        if (action)
            action(e);
    }
    void Listen(Rml::Element* element, std::initializer_list<Rml::EventId> ids) {
        for (Rml::EventId id : ids)
            element->AddEventListener(id, this);
    }
    std::vector<Record> log;
    std::vector<Rml::Dictionary> parameters;
    std::function<void(Rml::Event&)> action;
};

class InputTest : public EngineTest {
protected:
    // Every div is an absolutely placed block, so boxes are where the test says.
    Rml::ElementDocument* Show(const Rml::String& body, const Rml::String& style = "") {
        // The body spans 0 to 1000 by 0 to 800 and its id makes the document itself report "doc".
        // The caller's style comes after the shared rules, so it wins over them at equal
        // specificity.
        Rml::ElementDocument* doc = Load("<rml><head><style>body { display: block; width: 1000px; height: 800px; } "
                                         "div, span, label { display: block; position: absolute; } " +
                                         style + "</style></head><body id=\"doc\">" + body + "</body></rml>");
        if (doc) {
            // Hit tests need a laid-out page, so the update has to come before a test sends its
            // first pointer move.
            doc->Show();
            context->Update();
        }
        return doc;
    }
    // Drops the result of ProcessKeyDown; tests that check whether a key was consumed call the
    // context directly.
    void Key(KI key, int modifiers = 0) { context->ProcessKeyDown(key, modifiers); }
};

// The numbers are visible to listeners, as key events carry them in the key_identifier parameter,
// so renumbering the enum would change what those read.
TEST(RmlInput, KeyIdentifierNumbersAreFixed) {
    const struct {
        KI key;
        int number;
    } cases[] = {
        {KI::KI_UNKNOWN, 0}, {KI::KI_SPACE, 1},  {KI::KI_0, 2},        {KI::KI_9, 11},           {KI::KI_A, 12},
        {KI::KI_F, 17},      {KI::KI_Z, 37},     {KI::KI_BACK, 69},    {KI::KI_TAB, 70},         {KI::KI_RETURN, 72},
        {KI::KI_ESCAPE, 81}, {KI::KI_PRIOR, 86}, {KI::KI_NEXT, 87},    {KI::KI_END, 88},         {KI::KI_HOME, 89},
        {KI::KI_LEFT, 90},   {KI::KI_UP, 91},    {KI::KI_RIGHT, 92},   {KI::KI_DOWN, 93},        {KI::KI_DELETE, 99},
        {KI::KI_F1, 107},    {KI::KI_F12, 118},  {KI::KI_NUMPAD0, 51}, {KI::KI_NUMPADENTER, 61},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(c.key), c.number);
}

TEST_F(InputTest, PressAndReleaseSendTargetThenBubbleWithPointerParameters) {
    Rml::ElementDocument* doc =
        Show("<div id=\"container\" style=\"left: 100px; top: 100px; width: 300px; height: 200px\">"
             "<div id=\"button\" style=\"left: 10px; top: 10px; width: 50px; height: 20px\"/></div>");
    ASSERT_NE(doc, nullptr);
    Recorder rec;
    for (const char* id : {"container", "button"})
        rec.Listen(doc->GetElementById(id), {Rml::EventId::Mousedown, Rml::EventId::Mouseup, Rml::EventId::Click});
    // The button sits at 110 to 160 by 110 to 130 on the page, its own offset added to the
    // container's, so this point is inside it.
    context->ProcessMouseMove(120, 115, 0);
    EXPECT_EQ(context->GetHoverElement(), doc->GetElementById("button"));
    // False means the document took the input; true means it fell through.
    EXPECT_FALSE(context->ProcessMouseButtonDown(0, 0));
    EXPECT_FALSE(context->ProcessMouseButtonUp(0, 0));
    // Each event finishes its way up from button to container before the next one starts, and the
    // click follows the mouseup.
    const std::vector<Record> expected = {
        {"mousedown", "button", "button", P::Target}, {"mousedown", "container", "button", P::Bubble},
        {"mouseup", "button", "button", P::Target},   {"mouseup", "container", "button", P::Bubble},
        {"click", "button", "button", P::Target},     {"click", "container", "button", P::Bubble},
    };
    EXPECT_EQ(rec.log, expected);
    for (const Rml::Dictionary& p : rec.parameters) {
        EXPECT_FLOAT_EQ(p.at("mouse_x").Get<float>(), 120.0f);
        EXPECT_FLOAT_EQ(p.at("mouse_y").Get<float>(), 115.0f);
        EXPECT_EQ(p.at("button").Get<int>(), 0);
    }

    // The right button: down and up, no click; releasing elsewhere: no click either.
    rec.log.clear();
    context->ProcessMouseButtonDown(1, 0);
    context->ProcessMouseButtonUp(1, 0);
    // Two events, each heard at the button and again at the container.
    ASSERT_EQ(rec.log.size(), 4u);
    EXPECT_EQ(rec.parameters.back().at("button").Get<int>(), 1);
    rec.log.clear();
    context->ProcessMouseButtonDown(0, 0);
    // This point is still inside the body but outside the container, which ends at 400 by 300, so
    // the release happens over another element than the press.
    context->ProcessMouseMove(500, 500, 0);
    context->ProcessMouseButtonUp(0, 0);
    for (const Record& r : rec.log)
        EXPECT_NE(r.type, "click");
    // Outside every element of the document nothing is consumed.
    EXPECT_TRUE(context->ProcessMouseMove(1500, 900, 0));
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    EXPECT_TRUE(context->ProcessMouseButtonDown(0, 0));
}

TEST_F(InputTest, HoverChainSendsOverAndOutToEveryElementEnteringOrLeavingIt) {
    Rml::ElementDocument* doc =
        Show("<div id=\"container\" style=\"left: 100px; top: 100px; width: 300px; height: 200px\">"
             "<span id=\"span\" style=\"left: 0; top: 0; width: 50px; height: 20px\">text</span></div>");
    ASSERT_NE(doc, nullptr);
    Recorder rec;
    for (const char* id : {"container", "span"})
        rec.Listen(doc->GetElementById(id), {Rml::EventId::Mouseover, Rml::EventId::Mouseout});
    context->ProcessMouseMove(5, 5, 0); // over the document only
    // Entering the document is not part of the check, so the log starts empty with only the
    // document hovered.
    rec.log.clear();
    // The container is entered before the span inside it, each as a target of its own. The span's
    // event then bubbles, so the container is logged twice, with itself and with the span as
    // target.
    context->ProcessMouseMove(110, 105, 0);
    std::vector<Record> expected = {
        {"mouseover", "container", "container", P::Target},
        {"mouseover", "span", "span", P::Target},
        {"mouseover", "container", "span", P::Bubble},
    };
    EXPECT_EQ(rec.log, expected);
    EXPECT_TRUE(doc->GetElementById("container")->IsPseudoClassSet("hover"));
    EXPECT_EQ(context->GetHoverElement(), doc->GetElementById("span")) << "text nodes are never hovered";

    // Onto the container's own area: only the span leaves; the bubbled mouseout
    // reaches the container with current != target.
    rec.log.clear();
    // The container reaches to 400 by 300 and the span only to 150 by 120, so this point is over
    // the container alone.
    context->ProcessMouseMove(300, 250, 0);
    expected = {{"mouseout", "span", "span", P::Target}, {"mouseout", "container", "span", P::Bubble}};
    EXPECT_EQ(rec.log, expected);
    EXPECT_FALSE(doc->GetElementById("span")->IsPseudoClassSet("hover"));

    rec.log.clear();
    // The span was left earlier, so of the two elements listened to only the container still has a
    // mouseout to come.
    context->ProcessMouseLeave();
    expected = {{"mouseout", "container", "container", P::Target}};
    EXPECT_EQ(rec.log, expected);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
}

TEST_F(InputTest, HoverFollowsLayoutChangesAndCursor) {
    struct CursorSystem : Rml::SystemInterface {
        void SetMouseCursor(const Rml::String& name) override { cursors.push_back(name); }
        std::vector<Rml::String> cursors;
    } cursor_system;
    // Replaces the fixture's system interface so that cursor changes can be recorded.
    Rml::SetSystemInterface(&cursor_system);
    Rml::ElementDocument* doc =
        Show("<div id=\"a\" style=\"left: 0; top: 0; width: 100px; height: 100px; cursor: pointer\"/>");
    ASSERT_NE(doc, nullptr);
    context->ProcessMouseMove(50, 50, 0);
    EXPECT_EQ(context->GetHoverElement()->GetId(), "a");
    EXPECT_EQ(context->GetCursorName(), "pointer");
    doc->GetElementById("a")->SetProperty("left", "200px");
    // The pointer stays at 50, 50 while the box moves to 200 to 300, so the update alone has to
    // find the new hover element and cursor.
    context->Update();
    EXPECT_EQ(context->GetHoverElement(), doc);
    EXPECT_EQ(context->GetCursorName(), "");
    // One call for each change of name: setting the pointer cursor, then clearing it once the box
    // has moved away.
    EXPECT_EQ(cursor_system.cursors, (std::vector<Rml::String>{"pointer", ""}));
    // The local interface ends with this test, so the fixture's one has to be back in place before
    // the function returns.
    Rml::SetSystemInterface(&system);
}

TEST_F(InputTest, PressFocusesTheNearestFocusableAncestor) {
    Rml::ElementDocument* doc =
        Show("<div id=\"tab\" style=\"tab-index: auto; left: 0; top: 0; width: 200px; height: 100px\">"
             "<label id=\"label\" style=\"left: 0; top: 0; width: 50px; height: 20px\">x</label></div>"
             "<div id=\"host\" style=\"left: 0; top: 200px; width: 200px; height: 100px\">"
             "<div id=\"nofocus\" style=\"focus: none; left: 0; top: 0; width: 50px; height: 20px\"/></div>",
             "#host * { focus: none; }");
    ASSERT_NE(doc, nullptr);
    Recorder rec;
    rec.Listen(doc->GetElementById("tab"), {Rml::EventId::Focus});
    rec.Listen(doc->GetElementById("label"), {Rml::EventId::Focus});
    // The point is over the label, which has no tab-index. It can still take focus from a press,
    // because only focus: none rules that out.
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_EQ(context->GetFocusElement(), doc->GetElementById("label"));
    // The whole chain gains focus, leaf first. Each element gets an event with itself as target,
    // so the entry for tab is not a bubbled copy.
    const std::vector<Record> expected = {{"focus", "label", "label", P::Target}, {"focus", "tab", "tab", P::Target}};
    EXPECT_EQ(rec.log, expected);
    EXPECT_TRUE(doc->GetElementById("label")->IsPseudoClassSet("focus"));
    EXPECT_FALSE(doc->GetElementById("label")->IsPseudoClassSet("focus-visible"));
    EXPECT_TRUE(doc->GetElementById("label")->IsPseudoClassSet("active"));
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FALSE(doc->GetElementById("label")->IsPseudoClassSet("active"));

    // Keyboard focus shows; a press on the same element takes the ring away again.
    ASSERT_TRUE(doc->GetElementById("label")->Focus(true));
    // The pointer has not moved since the first press, so this one lands on the label again.
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FALSE(doc->GetElementById("label")->IsPseudoClassSet("focus-visible"));
    EXPECT_EQ(rec.log.size(), 2u) << "no new focus events";

    // Over the nofocus box, at 0 to 50 by 200 to 220. It refuses focus, so its parent takes it.
    context->ProcessMouseMove(10, 210, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_EQ(context->GetFocusElement(), doc->GetElementById("host"));
    context->ProcessMouseButtonUp(0, 0);

    // A listener that stops the press keeps the focus where it was.
    Recorder stopper;
    // Focusing is what happens after a press has gone through its listeners, so a stopped
    // mousedown leaves the focus on host.
    stopper.action = [](Rml::Event& e) { e.StopPropagation(); };
    doc->GetElementById("label")->AddEventListener(Rml::EventId::Mousedown, &stopper);
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_EQ(context->GetFocusElement(), doc->GetElementById("host"));
    context->ProcessMouseButtonUp(0, 0);
}

// Key tests start from an explicit Focus call, because a key is sent to the element that has the
// focus and arrow movement starts there.
class NavigationTest : public InputTest {
protected:
    // A 3x3 grid of buttons b0..b8 (row-major, 100 px apart), every one tab-index and
    // nav auto; `extra` styles override single buttons.
    Rml::ElementDocument* Grid(const Rml::String& extra = "") {
        Rml::String body;
        // The remainder gives the column and the quotient the row: b5 is at left 200, top 100.
        // Boxes of 80 px leave gaps of 20 px between them.
        for (int i = 0; i < 9; ++i)
            body += "<div id=\"b" + std::to_string(i) + "\" style=\"left: " + std::to_string(100 * (i % 3)) +
                    "px; top: " + std::to_string(100 * (i / 3)) + "px\"/>";
        return Show(body, "div { tab-index: auto; nav: auto; width: 80px; height: 80px; } " + extra);
    }
    // Needs a focused element, as the pointer is used without a check.
    Rml::String Focused() { return context->GetFocusElement()->GetId(); }
};

TEST_F(NavigationTest, ArrowsFollowNavProperties) {
    // Without the override, right from b3 would lead to its neighbour b4; the quoted selector
    // sends it to b8 instead.
    Rml::ElementDocument* doc = Grid("#b3 { nav-right: \"#b8\"; nav-left: none; }");
    ASSERT_NE(doc, nullptr);
    // Where from and to are equal there is nowhere to go: b0 has no box above it, b8 none to its
    // right, and b3 forbids moving left.
    const struct {
        const char* from;
        KI key;
        const char* to;
    } cases[] = {
        {"b4", KI::KI_DOWN, "b7"},  {"b4", KI::KI_LEFT, "b3"},  {"b4", KI::KI_UP, "b1"},
        {"b4", KI::KI_RIGHT, "b5"}, {"b0", KI::KI_UP, "b0"},    {"b8", KI::KI_RIGHT, "b8"},
        {"b0", KI::KI_DOWN, "b3"},  {"b3", KI::KI_RIGHT, "b8"}, {"b3", KI::KI_LEFT, "b3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " key " + std::to_string(c.key));
        ASSERT_TRUE(doc->GetElementById(c.from)->Focus());
        Key(c.key);
        EXPECT_EQ(Focused(), c.to);
        // If nothing moved, the focus still comes from the plain Focus call above, so the ring is
        // checked only after a real move.
        if (Rml::String(c.from) != c.to) {
            EXPECT_TRUE(context->GetFocusElement()->IsPseudoClassSet("focus-visible"));
        }
    }

    // nav-left none: nothing moves, but listeners saw the key; a move is consumed.
    Recorder rec;
    doc->AddEventListener(Rml::EventId::Keydown, &rec);
    ASSERT_TRUE(doc->GetElementById("b3")->Focus());
    // True reports the key as not consumed even though a listener heard it.
    EXPECT_TRUE(context->ProcessKeyDown(KI::KI_LEFT, 0));
    ASSERT_EQ(rec.parameters.size(), 1u);
    EXPECT_EQ(rec.parameters[0].at("key_identifier").Get<int>(), 90);
    EXPECT_EQ(rec.log[0].target, "b3");
    EXPECT_FALSE(context->ProcessKeyDown(KI::KI_RIGHT, 0));
    EXPECT_EQ(Focused(), "b8");

    // A listener that stops the key keeps the focus where it is.
    rec.action = [](Rml::Event& e) { e.StopPropagation(); };
    // Unstopped, left from b8 would move to b7, so staying put shows that movement waits for the
    // event to pass its listeners.
    Key(KI::KI_LEFT);
    EXPECT_EQ(Focused(), "b8");
}

TEST_F(NavigationTest, TabWalksTheTreeOrderAndWraps) {
    Rml::ElementDocument* doc =
        Show("<div id=\"a\" class=\"t\"><div id=\"a1\" class=\"t\"/></div>"
             "<div id=\"g\"><div id=\"g1\" class=\"t\"/><div id=\"gh\" style=\"display: none\" class=\"t\"/>"
             "<div id=\"gn\" style=\"focus: none\"><div id=\"gn1\" class=\"t\"/></div>"
             "<div id=\"g2\"><div id=\"g21\" class=\"t\"/></div></div><div id=\"z\" class=\"t\"/>",
             ".t { tab-index: auto; }");
    ASSERT_NE(doc, nullptr);
    // The elements g and g2 are no stops themselves but their children are searched. gh is not
    // displayed, and focus: none on gn rules out gn1 below it as well.
    const std::vector<Rml::String> order = {"a", "a1", "g1", "g21", "z"};
    ASSERT_TRUE(doc->GetElementById("a")->Focus());
    // Step i should land on entry i, and the last step, 5, takes the remainder 0 and so checks the
    // wrap from z back to a.
    for (size_t i = 1; i <= order.size(); ++i) {
        Key(KI::KI_TAB);
        EXPECT_EQ(Focused(), order[i % order.size()]) << "step " << i;
    }
    // Backwards a focusable parent is found before its children, so the walk goes
    // from g1 to a (a1 is only reached forwards).
    ASSERT_TRUE(doc->GetElementById("a")->Focus());
    // The first step wraps from a to z, and the final z repeats that wrap after a full round
    // backwards.
    for (const char* id : {"z", "g21", "g1", "a", "z"}) {
        Key(KI::KI_TAB, Rml::Input::KM_SHIFT);
        EXPECT_EQ(Focused(), id);
    }
    // The public search agrees, from a node that is not focusable itself.
    EXPECT_EQ(Rml::TabOrder::FindNextTabElement(doc->GetElementById("g"), true)->GetId(), "g1");
    // The search passes over the hidden gh on its way back from gn to g1.
    EXPECT_EQ(Rml::TabOrder::FindNextTabElement(doc->GetElementById("gn"), false)->GetId(), "g1");
    // From the document itself the backward search begins at the end of the tree.
    EXPECT_EQ(Rml::TabOrder::FindNextTabElement(doc, false)->GetId(), "z");
    // The result is a number and not a yes or no: 2 for an element that is not displayed, 1 for
    // one that is no tab stop itself but whose children can be, as g1 is below g.
    EXPECT_EQ(Rml::TabOrder::CanFocusElement(doc->GetElementById("gh")), 2);
    EXPECT_EQ(Rml::TabOrder::CanFocusElement(doc->GetElementById("g")), 1);
}

TEST_F(NavigationTest, ReturnClicksOnlyTabIndexAutoElements) {
    Rml::ElementDocument* doc = Grid("#b1 { tab-index: none; }");
    ASSERT_NE(doc, nullptr);
    Recorder rec;
    rec.Listen(doc->GetElementById("b0"), {Rml::EventId::Click});
    rec.Listen(doc->GetElementById("b1"), {Rml::EventId::Click});
    // Gives the context a known pointer position, which the clicks made by the keys report below.
    context->ProcessMouseMove(7, 9, 0);
    for (KI key : {KI::KI_RETURN, KI::KI_NUMPADENTER}) {
        ASSERT_TRUE(doc->GetElementById("b0")->Focus());
        Key(key);
        ASSERT_TRUE(doc->GetElementById("b1")->Focus());
        Key(key);
    }
    // Two keys on b0 make two clicks; b1 takes the focus too but gives none.
    const std::vector<Record> expected(2, Record{"click", "b0", "b0", P::Target});
    EXPECT_EQ(rec.log, expected);
    EXPECT_FLOAT_EQ(rec.parameters[0].at("mouse_x").Get<float>(), 7.0f);
    EXPECT_FLOAT_EQ(rec.parameters[0].at("mouse_y").Get<float>(), 9.0f);
}

TEST_F(NavigationTest, NavigationScrollsTheTargetIntoView) {
    // Ten rows of 128 px make 1280 px of content in a box 500 px high, so the list can scroll by
    // up to 780.
    Rml::String rows;
    for (int i = 0; i < 10; ++i)
        rows += "<p id=\"r" + std::to_string(i) + "\" style=\"display: block; height: 128px; tab-index: auto\"/>";
    Rml::ElementDocument* doc = Show(
        "<div id=\"list\" style=\"left: 0; top: 0; width: 200px; height: 500px; overflow-y: auto\">" + rows + "</div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* list = doc->GetElementById("list");
    ASSERT_TRUE(doc->GetElementById("r2")->Focus());
    Key(KI::KI_TAB);
    Key(KI::KI_TAB);
    EXPECT_EQ(Focused(), "r4");
    // Row r4 ends at 5 * 128 = 640, and 640 - 500 = 140 brings its lower edge to the bottom of the
    // box.
    EXPECT_FLOAT_EQ(list->GetScrollTop(), 5 * 128.0f - 500.0f) << "the least that shows it";
    context->Update();
    doc->GetElementById("r0")->ScrollIntoView(Rml::Element::ScrollAlignment::Nearest,
                                              Rml::Element::ScrollAlignment::Nearest);
    // Row r0 starts above the visible part, so the nearest alignment goes back to the very top.
    EXPECT_FLOAT_EQ(list->GetScrollTop(), 0.0f);
    context->Update();
    doc->GetElementById("r3")->ScrollIntoView();
    // The default alignment puts the top of the row at the top of the box: 3 * 128 = 384, within
    // the limit of 780.
    EXPECT_FLOAT_EQ(list->GetScrollTop(), 3 * 128.0f);

    // The wheel scrolls the box under the pointer; a scrolled-out row is not hit.
    context->Update();
    list->SetScrollTop(0);
    context->Update();
    context->ProcessMouseMove(50, 10, 0);
    EXPECT_EQ(context->GetHoverElement()->GetId(), "r0");
    EXPECT_FALSE(context->ProcessMouseWheel(4.0f, 0));
    // More than one row height has to pass, or the pointer at y = 10 could still be over r0 after
    // the update.
    EXPECT_GT(list->GetScrollTop(), 128.0f);
    context->Update();
    EXPECT_NE(context->GetHoverElement()->GetId(), "r0");
    // The box ends at 500, while the rows of its content go on past 600, so a hit test without
    // clipping would find one of them.
    context->ProcessMouseMove(50, 600, 0);
    EXPECT_EQ(context->GetHoverElement(), doc) << "rows below the box are clipped";
}

// Runs the same gesture on a draggable box and on a plain one; in both cases the click still
// follows the release.
TEST_F(InputTest, DragSendsStartMovesEndThenClick) {
    const struct {
        const char* style;
        std::vector<Rml::String> expected;
    } cases[] = {
        {"drag: drag", {"dragstart", "drag", "drag", "dragend", "click"}},
        {"", {"click"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Rml::ElementDocument* doc = Show(Rml::String("<div id=\"d\" style=\"left: 0; top: 0; width: 100px; height: "
                                                     "100px; ") +
                                         c.style + "\"><div id=\"k\" style=\"width: 10px; height: 10px\"/></div>");
        ASSERT_NE(doc, nullptr);
        Recorder rec;
        rec.Listen(doc->GetElementById("d"),
                   {Rml::EventId::Dragstart, Rml::EventId::Drag, Rml::EventId::Dragend, Rml::EventId::Click});
        context->ProcessMouseMove(5, 5, 0);
        context->ProcessMouseButtonDown(0, 0);
        // The first move with the button held sends both dragstart and drag, and the second move
        // sends one more drag.
        context->ProcessMouseMove(6, 5, 0);
        context->ProcessMouseMove(8, 7, 0);
        context->ProcessMouseButtonUp(0, 0);
        std::vector<Rml::String> types;
        for (const Record& r : rec.log)
            types.push_back(r.type);
        EXPECT_EQ(types, c.expected);
        if (c.expected.size() > 1) {
            EXPECT_EQ(rec.log[0].target, "d") << "the drag element, not the child pressed";
            // Entry 2 is the drag from the second move, after dragstart and the first drag.
            EXPECT_FLOAT_EQ(rec.parameters[2].at("mouse_x").Get<float>(), 8.0f);
            // The release at 8, 7 is still inside the 10 px child that was pressed, so the click
            // goes to the child and bubbles up to d.
            EXPECT_EQ(rec.log.back().target, "k");
        }
        // Takes the document away while its listener is still alive, and leaves the next case a
        // context without it.
        context->UnloadDocument(doc);
        context->Update();
    }
}

// Both documents have a box at the same place, so the one hovered shows which document is in
// front; the later one starts there.
TEST_F(InputTest, DocumentsStackAndHiddenOnesTakeNoInput) {
    Rml::ElementDocument* low = Show("<div id=\"l\" style=\"left: 0; top: 0; width: 100px; height: 100px; "
                                     "tab-index: auto\"/>");
    Rml::ElementDocument* high = Show("<div id=\"h\" style=\"left: 0; top: 0; width: 100px; height: 100px; "
                                      "tab-index: auto\" autofocus=\"\"/>");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(context->GetFocusElement()->GetId(), "h") << "Show focuses [autofocus]";
    context->ProcessMouseMove(50, 50, 0);
    EXPECT_EQ(context->GetHoverElement()->GetId(), "h");
    low->PullToFront();
    // The pointer moves by one pixel so that the hit test runs again with the new stacking order.
    context->ProcessMouseMove(51, 50, 0);
    EXPECT_EQ(context->GetHoverElement()->GetId(), "l");

    // Focusing a box in each document leaves both with a remembered leaf, and high with the
    // current focus.
    ASSERT_TRUE(low->GetElementById("l")->Focus());
    ASSERT_TRUE(high->GetElementById("h")->Focus());
    Recorder rec;
    high->AddEventListener(Rml::EventId::Keydown, &rec);
    low->AddEventListener(Rml::EventId::Keydown, &rec);
    high->Hide();
    EXPECT_EQ(context->GetFocusElement()->GetId(), "l") << "the other document's remembered leaf";
    low->Hide();
    context->ProcessMouseMove(52, 50, 0);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    // Both documents are hidden by now, so neither listener may hear this key.
    Key(KI::KI_F);
    // Focus a hidden document's element behind the context's back: still no keys.
    ASSERT_TRUE(high->GetElementById("h")->Focus());
    Key(KI::KI_ESCAPE);
    EXPECT_TRUE(rec.log.empty());
    low->Show();
    Key(KI::KI_F);
    ASSERT_EQ(rec.log.size(), 1u);
    // The listeners sit on the documents, so the current element is the body, whose id Show sets
    // to "doc".
    EXPECT_EQ(rec.log[0].current, "doc");
}

// The click listener on inner removes the parent of the element it is running on, so the rest of
// the dispatch and the context's own hover state have to cope with both being gone.
TEST_F(InputTest, ListenersMayDestroyWhatTheyListenOn) {
    Rml::ElementDocument* doc =
        Show("<div id=\"outer\" style=\"left: 0; top: 0; width: 100px; height: 100px\">"
             "<div id=\"inner\" style=\"left: 0; top: 0; width: 50px; height: 50px; drag: drag\"/></div>");
    ASSERT_NE(doc, nullptr);
    Recorder rec;
    rec.action = [&](Rml::Event& e) {
        if (e.GetId() == Rml::EventId::Click && e.GetCurrentElement()->GetId() == "inner") {
            Rml::Element* outer = doc->GetElementById("outer");
            // RemoveChild hands over ownership, and gone gives it up at the end of this block,
            // while the click is still being sent.
            Rml::ElementPtr gone = doc->RemoveChild(outer);
        }
    };
    rec.Listen(doc->GetElementById("inner"), {Rml::EventId::Click, Rml::EventId::Mouseup});
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    // The box is draggable, so this move starts a drag and the release below has a drag to finish
    // as well as a click to send.
    context->ProcessMouseMove(12, 10, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(doc->GetElementById("outer"), nullptr);
    // Hover is cleared by the removal itself, without waiting for another pointer move.
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    context->ProcessMouseMove(11, 10, 0);
    EXPECT_EQ(context->GetHoverElement(), doc);
    // Nothing was sent to the recorder after the click that removed the boxes, not even by the
    // later move over the same place.
    EXPECT_EQ(rec.log.back().type, "click");
}

} // namespace input_test
