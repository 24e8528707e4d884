/*
 * These tests drive form controls, labels, tab sets and images the way a user or a program would.
 * Pointer, key and text input goes through the context, while attributes and method calls stand
 * for changes made by the program. Results are read from the element's value, pseudo-classes and
 * box, and from a listener that writes each change event down as a string. Positions can be worked
 * out by hand because the fixture's font engine makes glyphs half the font size wide.
 */
#include "RmlTestSupport.h"

namespace {

using rml_test::EngineTest;
using KI = Rml::Input::KeyIdentifier;

// Writes each event as type:id=value, such as change:c=yes, so a test can compare the whole
// sequence at once. Tab changes carry an index instead, as in tabchange:ts=1. A missing parameter
// shows up as -1 or ? and not as an empty value.
class ChangeRecorder final : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& e) override {
        events.push_back(e.GetType() + ":" + e.GetTargetElement()->GetId() + "=" +
                         (e.GetId() == Rml::EventId::Tabchange ? std::to_string(e.GetParameter<int>("tab_index", -1))
                                                               : e.GetParameter<Rml::String>("value", "?")));
    }
    std::vector<Rml::String> events;
};

class ControlsTest : public EngineTest {
protected:
    void SetUp() override {
        // The base class starts the engine and makes the context; the font engine is installed
        // before a test loads its document.
        EngineTest::SetUp();
        Rml::SetFontEngineInterface(&fonts);
    }
    void TearDown() override {
        // The engine shuts down while the font engine is still installed, and only then is the
        // pointer cleared, before the member it points to is destroyed.
        EngineTest::TearDown();
        Rml::SetFontEngineInterface(nullptr);
    }
    // Loads a body with fixed sizes: glyphs are 10px wide at font size 20, and inputs, labels and
    // divs are blocks 20px high unless a test overrides that. The slider bar is 10px wide here,
    // not its own 16px. Returns null when loading fails, so callers check the result.
    Rml::ElementDocument* Show(const Rml::String& body) {
        Rml::ElementDocument* doc =
            Load("<rml><head><style>body { display: block; width: 1000px; height: 800px; font-size: 20px; } "
                 "input, label, div { display: block; tab-index: auto; nav: auto; height: 20px; } "
                 "sliderbar { width: 10px; height: 10px; }</style></head><body id=\"doc\">" +
                 body + "</body></rml>");
        if (doc) {
            doc->Show();
            context->Update();
            // The listeners are added after the first Update, so events sent while the document is
            // set up are not recorded.
            doc->AddEventListener(Rml::EventId::Change, &changes);
            doc->AddEventListener(Rml::EventId::Tabchange, &changes);
        }
        return doc;
    }
    Rml::ElementFormControlInput* Input(Rml::ElementDocument* doc, const char* id) {
        auto* input = dynamic_cast<Rml::ElementFormControlInput*>(doc->GetElementById(id));
        // This failure does not stop the test, so the caller still receives null for a missing or
        // different element.
        EXPECT_NE(input, nullptr) << id;
        return input;
    }
    void Key(KI key) { context->ProcessKeyDown(key, 0); }
    // A part of a control that is not in the DOM (a range's track, bar or progress).
    static Rml::Element* Part(Rml::Element* control, const char* tag) {
        // The argument true makes the count include children outside the DOM; without it the loop
        // would end before it reached a control's parts.
        for (int i = 0; i < control->GetNumChildren(true); ++i)
            if (control->GetChild(i)->GetTagName() == tag)
                return control->GetChild(i);
        return nullptr;
    }
    void ClickAt(int x, int y) {
        // The button events carry no position, so the pointer has to be moved first.
        context->ProcessMouseMove(x, y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    }

    rml_test::FakeFontEngine fonts;
    ChangeRecorder changes;
};

TEST_F(ControlsTest, TextFieldEditsWithACaret) {
    // Replaces the fixture's interface for this test. The active count rises and falls with each
    // call, so 1 while the field has focus and 0 afterwards shows that the calls are paired. The
    // clipboard is a plain string the test can read and fill.
    struct KeyboardSystem : Rml::SystemInterface {
        void ActivateKeyboard(Rml::Vector2f, float) override { ++active; }
        void DeactivateKeyboard() override { --active; }
        void SetClipboardText(const Rml::String& text) override { clipboard = text; }
        void GetClipboardText(Rml::String& text) override { text = clipboard; }
        int active = 0;
        Rml::String clipboard;
    } keyboard;
    Rml::SetSystemInterface(&keyboard);
    Rml::ElementDocument* doc =
        Show("<input id=\"t\" type=\"text\" style=\"width: 20px; overflow: hidden\"/><div id=\"below\"/>");
    ASSERT_NE(doc, nullptr);
    Rml::ElementFormControlInput* t = Input(doc, "t");
    ASSERT_TRUE(t->Focus());
    EXPECT_EQ(keyboard.active, 1);
    context->ProcessTextInput("abc");
    // One call with three characters is three edits, each with its own event.
    EXPECT_EQ(changes.events, (std::vector<Rml::String>{"change:t=a", "change:t=ab", "change:t=abc"}));
    EXPECT_EQ(t->GetAttribute<Rml::String>("value", ""), "abc");
    EXPECT_EQ(t->GetCaretIndex(), 3);
    // Three glyphs need 30px and the field is 20px wide, so the text has to scroll for the caret
    // at its end to be seen.
    EXPECT_GT(t->GetScrollLeft(), 0.0f) << "the caret stays inside a narrow field";

    // Each step starts from the text and caret the last one left. The caret index counts bytes:
    // after \xC3\xA9 is typed behind Xb it is 4, although only three characters are there. Left
    // then steps over both bytes to 2, and Backspace removes the b and leaves the caret at 1. The
    // typed newline is dropped, and Backspace and Left at the start do nothing.
    const struct {
        std::vector<KI> keys;
        const char* typed;
        const char* value;
        int caret;
    } steps[] = {
        {{KI::KI_BACK}, "", "ab", 2},
        {{KI::KI_LEFT}, "X", "aXb", 2},
        {{KI::KI_HOME, KI::KI_DELETE}, "", "Xb", 0},
        {{KI::KI_END, KI::KI_LEFT, KI::KI_RIGHT}, "\xC3\xA9\n", "Xb\xC3\xA9", 4},
        {{KI::KI_LEFT, KI::KI_BACK}, "", "X\xC3\xA9", 1},
        {{KI::KI_HOME, KI::KI_BACK, KI::KI_LEFT}, "", "X\xC3\xA9", 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        for (KI key : s.keys)
            Key(key);
        context->ProcessTextInput(s.typed);
        EXPECT_EQ(t->GetValue(), s.value);
        EXPECT_EQ(t->GetCaretIndex(), s.caret);
        EXPECT_EQ(t->GetDisplayText(), s.value);
    }
    EXPECT_EQ(context->GetFocusElement(), t) << "left and right stay in the field";
    // The last step edited nothing, so the newest event is still the one from the step that
    // removed the b.
    EXPECT_EQ(changes.events.back(), "change:t=X\xC3\xA9");

    // Copy takes the whole value; paste inserts at the caret as one edit, without
    // control characters.
    context->ProcessKeyDown(KI::KI_C, Rml::Input::KM_CTRL);
    EXPECT_EQ(keyboard.clipboard, "X\xC3\xA9");
    keyboard.clipboard = "p\nq";
    const size_t edits = changes.events.size();
    context->ProcessKeyDown(KI::KI_V, Rml::Input::KM_CTRL);
    EXPECT_EQ(t->GetValue(), "pqX\xC3\xA9");
    // The caret stood at 0 and the newline is left out, so it ends behind the two pasted
    // characters.
    EXPECT_EQ(t->GetCaretIndex(), 2);
    EXPECT_EQ(changes.events.size(), edits + 1);

    // A value from outside shows at once; a password shows bullets per character.
    t->SetAttribute("value", Rml::String("hi"));
    EXPECT_EQ(t->GetDisplayText(), "hi");
    // A value set from outside moves the caret to the end of the new text.
    EXPECT_EQ(t->GetCaretIndex(), 2);
    t->SetAttribute("type", Rml::String("password"));
    EXPECT_EQ(t->GetType(), Rml::ElementFormControlInput::Type::Password);
    // A bullet is three bytes long, so the string holds two of them for the two characters.
    EXPECT_EQ(t->GetDisplayText(), "\xE2\x80\xA2\xE2\x80\xA2");
    context->ProcessTextInput("\xC3\xA9");
    // The typed character has two bytes but adds a single bullet.
    EXPECT_EQ(t->GetDisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");

    // disabled: only a truthy value locks the field.
    const size_t before = changes.events.size();
    t->SetAttribute("disabled", false);
    context->ProcessTextInput("x");
    EXPECT_EQ(changes.events.size(), before + 1);
    t->SetAttribute("disabled", true);
    EXPECT_TRUE(t->IsPseudoClassSet("disabled"));
    context->ProcessTextInput("y");
    Key(KI::KI_BACK);
    // Neither the text nor Backspace caused an event while the field was locked.
    EXPECT_EQ(changes.events.size(), before + 1);
    EXPECT_EQ(t->GetValue(), "hi\xC3\xA9x");
    // A marker that the copy below must leave in place.
    keyboard.clipboard = "secret";
    // The field is unlocked first, so the refused copy is due to the password type and not to the
    // lock.
    t->SetAttribute("disabled", false);
    context->ProcessKeyDown(KI::KI_C, Rml::Input::KM_CTRL);
    EXPECT_EQ(keyboard.clipboard, "secret") << "passwords are not copied";

    Key(KI::KI_DOWN);
    EXPECT_EQ(context->GetFocusElement()->GetId(), "below") << "up and down still navigate";
    EXPECT_EQ(keyboard.active, 0);
    // The fixture's interface goes back in before the local one is destroyed, because TearDown
    // still shuts the engine down.
    Rml::SetSystemInterface(&system);
}

TEST_F(ControlsTest, DisabledValues) {
    // An empty string disables, as in markup that writes disabled="". The strings false and 0 do
    // not, nor do a false boolean and the number 0.
    const struct {
        Rml::Variant value;
        bool disabled;
    } cases[] = {
        {Rml::Variant(true), true},
        {Rml::Variant(false), false},
        {Rml::Variant(Rml::String("true")), true},
        {Rml::Variant(Rml::String("false")), false},
        {Rml::Variant(Rml::String("")), true},
        {Rml::Variant(Rml::String("0")), false},
        {Rml::Variant(1), true},
        {Rml::Variant(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.Get<Rml::String>());
        EXPECT_EQ(Rml::IsDisabledValue(&c.value), c.disabled);
    }
    // A null pointer stands for an absent attribute and leaves the control enabled.
    EXPECT_FALSE(Rml::IsDisabledValue(nullptr));
}

TEST_F(ControlsTest, CheckboxesAndRadioGroups) {
    Rml::ElementDocument* doc = Show("<input id=\"c\" type=\"checkbox\" value=\"yes\" style=\"width: 20px\"/>"
                                     "<input id=\"r1\" type=\"radio\" name=\"mode\" value=\"Switch\" checked=\"\"/>"
                                     "<input id=\"r2\" type=\"radio\" name=\"mode\" value=\"Hold\"/>"
                                     "<input id=\"o\" type=\"radio\" name=\"other\" value=\"x\" checked=\"\"/>");
    ASSERT_NE(doc, nullptr);
    Rml::ElementFormControlInput* c = Input(doc, "c");
    Rml::ElementFormControlInput* r1 = Input(doc, "r1");
    Rml::ElementFormControlInput* r2 = Input(doc, "r2");
    EXPECT_TRUE(r1->IsPseudoClassSet("checked"));
    // The checkbox is the first block and 20px square, so this point lies inside it.
    ClickAt(5, 5);
    EXPECT_TRUE(c->IsChecked());
    EXPECT_TRUE(c->IsPseudoClassSet("checked"));
    ClickAt(5, 5);
    EXPECT_FALSE(c->IsChecked());
    ASSERT_TRUE(r2->Focus());
    // Return checks the focused radio just as a click would.
    Key(KI::KI_RETURN);
    EXPECT_TRUE(r2->IsChecked());
    EXPECT_FALSE(r1->IsChecked());
    EXPECT_FALSE(r1->IsPseudoClassSet("checked"));
    EXPECT_TRUE(Input(doc, "o")->IsChecked()) << "another group";
    r2->Click();
    // Clearing the checkbox sends an empty value. When r2 takes over, only r2 sends an event; r1
    // loses its check silently.
    EXPECT_EQ(changes.events, (std::vector<Rml::String>{"change:c=yes", "change:c=", "change:r2=Hold"}))
        << "a checked radio clicked again changes nothing";
    c->SetAttribute("disabled", true);
    c->Click();
    EXPECT_FALSE(c->IsChecked());
}

TEST_F(ControlsTest, RangeFollowsPointerDragAndArrows) {
    Rml::ElementDocument* doc =
        Show("<input id=\"r\" type=\"range\" min=\"0\" max=\"100\" step=\"5\" value=\"50\" style=\"width: 400px\"/>");
    ASSERT_NE(doc, nullptr);
    Rml::ElementFormControlInput* r = Input(doc, "r");
    EXPECT_FLOAT_EQ(r->GetRangeValue(), 50.0f);
    // The press puts the centre of the 10px bar under the pointer, so the value is the distance
    // behind the first 5px over the 390px the bar can travel. At x = 100 that is 95 / 390, about
    // 24.4, which snaps to 25. At x = 161 it is 156 / 390, exactly 40.
    context->ProcessMouseMove(100, 5, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_EQ(r->GetValue(), "25");
    context->ProcessMouseMove(161, 5, 0);
    // The button is still down, so the drag goes on far outside the control and the value stops at
    // 100.
    context->ProcessMouseMove(2000, 5, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(r->GetValue(), "100") << "clamped to max";
    ASSERT_TRUE(r->Focus());
    Key(KI::KI_LEFT);
    Key(KI::KI_LEFT);
    EXPECT_EQ(r->GetValue(), "90");
    // Left changes the value and does not move the focus to another element.
    EXPECT_EQ(context->GetFocusElement(), r);
    EXPECT_EQ(changes.events,
              (std::vector<Rml::String>{"change:r=25", "change:r=40", "change:r=100", "change:r=95", "change:r=90"}));
    // Outside values are clamped and snapped, and send nothing.
    const struct {
        const char* set;
        const char* shown;
    } cases[] = {{"42", "40"}, {"-3", "0"}, {"abc", "0"}, {"1e9", "100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        r->SetAttribute("value", Rml::String(c.set));
        EXPECT_EQ(r->GetValue(), c.shown);
    }
    // Still the five events from the pointer and the keys.
    EXPECT_EQ(changes.events.size(), 5u);
    context->Update();
    Rml::Element* bar = Part(r, "sliderbar");
    ASSERT_NE(bar, nullptr);
    // The last case left the value at 100, so the bar's left edge is at 390 and its right edge at
    // 400.
    EXPECT_FLOAT_EQ(bar->GetAbsoluteLeft() + bar->GetOffsetWidth(), 400.0f) << "at the maximum, the track's end";
}

// Without a sheet that sizes them, ranges, checkboxes and radios are inline boxes of
// their own size, and they, buttons and text fields take focus.
TEST_F(ControlsTest, ChoiceControlsAreSizedInlineBoxesThatTakeFocus) {
    // In the second row the space between the controls is one 10px glyph, so the checkbox starts
    // at 200 + 10 = 210; without a space, as in the third row, the second radio starts at 16. The
    // text ok is two glyphs, 20px wide. display: block does not stretch a range, which keeps its
    // 200. A text field without a sheet has an empty box but still takes focus.
    const struct {
        const char* markup;
        float width, height, left; // #b's box; left from the body (glyphs are 10 wide)
        bool focusable;
    } cases[] = {
        {"<input id=\"b\" type=\"range\"/>", 200, 16, 0, true},
        {"<input type=\"range\"/> <input id=\"b\" type=\"checkbox\"/>", 16, 16, 210, true},
        {"<input type=\"radio\"/><input id=\"b\" type=\"radio\"/>", 16, 16, 16, true},
        {"<input id=\"b\" type=\"range\" style=\"width: 50px\"/>", 50, 16, 0, true},
        {"<input id=\"b\" type=\"range\" style=\"display: block\"/>", 200, 16, 0, true},
        {"<button id=\"b\">ok</button>", 20, 20, 0, true},
        {"<button id=\"b\" style=\"tab-index: none\">ok</button>", 20, 20, 0, false},
        {"<input id=\"b\" type=\"text\"/>", 0, 0, 0, true},
        {"<span id=\"b\">ok</span>", 20, 20, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        Rml::ElementDocument* doc = Load(Rml::String("<rml><head><style>body { display: block; font-size: 20px; } "
                                                     "button { display: inline-block; }</style></head><body>") +
                                         c.markup + "</body></rml>");
        ASSERT_NE(doc, nullptr);
        doc->Show();
        context->Update();
        Rml::Element* b = doc->GetElementById("b");
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b->GetOffsetWidth(), c.width);
        EXPECT_FLOAT_EQ(b->GetOffsetHeight(), c.height);
        EXPECT_FLOAT_EQ(b->GetAbsoluteLeft(), c.left);
        EXPECT_EQ(b->GetComputedValues().tab_index() == Rml::Style::TabIndex::Auto, c.focusable);
        // Tab from the document reaches it.
        doc->Focus();
        // Three presses are enough to get past the control that stands before #b in some rows. A
        // row that must not take focus uses them all up.
        for (int i = 0; i < 3 && context->GetFocusElement() != b; ++i)
            Key(KI::KI_TAB);
        EXPECT_EQ(context->GetFocusElement() == b, c.focusable);
        // The next row uses the same id, so the old document is unloaded and Update run before
        // another is loaded.
        context->UnloadDocument(doc);
        context->Update();
    }
    context->SetDensityIndependentPixelRatio(2.0f);
    Rml::ElementDocument* doc = Load("<rml><body><input id=\"r\" type=\"range\"/></body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    context->Update();
    // 200dp at a ratio of 2 gives 400px.
    EXPECT_FLOAT_EQ(doc->GetElementById("r")->GetOffsetWidth(), 400.0f) << "sizes are in dp";
}

// The bar's left edge moves over the track less the bar's width: from the track's
// start at the minimum to its end at the maximum, centred on the track across; the
// progress part runs from the track's start to the bar's centre.
TEST_F(ControlsTest, RangeBarSitsInsideItsTrack) {
    // The bar is 16px wide, so on a 400px track it travels 384px and the value 50 puts it at 192.
    // With 10px and 30px taken off the sides the track is 360px and the travel 344px: the value 25
    // gives 10 + 86 = 96, and 100 gives 10 + 344 = 354.
    const struct {
        const char* track_style;
        const char* value;
        float bar_left, track_left, track_width; // from the input's left edge
    } cases[] = {
        {"", "0", 0, 0, 400},
        {"", "50", 192, 0, 400},
        {"", "100", 384, 0, 400},
        {"left: 10px; right: 30px;", "0", 10, 10, 360},
        {"left: 10px; right: 30px;", "25", 96, 10, 360},
        {"left: 10px; right: 30px;", "100", 354, 10, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Rml::String(c.track_style) + c.value);
        Rml::ElementDocument* doc =
            Load(Rml::String("<rml><head><style>body { display: block; } "
                             "input { width: 400px; height: 20px; margin-left: 7px; } "
                             "slidertrack { top: 8px; bottom: 8px; ") +
                 c.track_style + "}</style></head><body><input id=\"r\" type=\"range\" value=\"" + c.value +
                 "\"/></body></rml>");
        ASSERT_NE(doc, nullptr);
        doc->Show();
        context->Update();
        Rml::Element* r = doc->GetElementById("r");
        Rml::Element* track = Part(r, "slidertrack");
        Rml::Element* bar = Part(r, "sliderbar");
        Rml::Element* progress = Part(r, "sliderprogress");
        ASSERT_TRUE(track && bar && progress);
        // The input has a 7px margin, so positions are measured from its own left edge and not
        // from the body's.
        const float x0 = r->GetAbsoluteLeft();
        EXPECT_FLOAT_EQ(track->GetAbsoluteLeft() - x0, c.track_left);
        EXPECT_FLOAT_EQ(track->GetOffsetWidth(), c.track_width);
        // The input is 20px high and the track leaves 8px free above and below, so 4px remain.
        EXPECT_FLOAT_EQ(track->GetOffsetHeight(), 4.0f);
        EXPECT_FLOAT_EQ(bar->GetAbsoluteLeft() - x0, c.bar_left);
        EXPECT_FLOAT_EQ(bar->GetOffsetWidth(), 16.0f);
        // Half the bar's 16px and half the track's 4px must meet at the same height.
        EXPECT_FLOAT_EQ(bar->GetAbsoluteTop() + 8.0f, track->GetAbsoluteTop() + 2.0f) << "centred on the track";
        EXPECT_FLOAT_EQ(progress->GetAbsoluteLeft(), track->GetAbsoluteLeft());
        // At the value 50 on the full track this is 192 + 8 = 200, half of the track.
        EXPECT_FLOAT_EQ(progress->GetOffsetWidth(), bar->GetAbsoluteLeft() + 8.0f - track->GetAbsoluteLeft());
        // A press puts the bar's centre under the pointer, and focuses the range.
        const float centre = bar->GetAbsoluteLeft() + 8.0f;
        // The bar lies on top of the track, so the pointer must find the bar here.
        context->ProcessMouseMove(static_cast<int>(centre), static_cast<int>(bar->GetAbsoluteTop()) + 4, 0);
        EXPECT_EQ(context->GetHoverElement(), bar);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        // The press lands where the bar's centre already is, so the value must not move.
        EXPECT_EQ(r->GetAttribute<Rml::String>("value", ""), c.value);
        EXPECT_EQ(context->GetFocusElement(), r);
        context->UnloadDocument(doc);
        context->Update();
    }
}

// A value the program sets (a data binding's view writes the attribute) moves the bar
// and the fill as a user's would, clamped and stepped, with no change event.
TEST_F(ControlsTest, RangeBarFollowsAValueSetFromOutside) {
    Rml::ElementDocument* doc =
        Load("<rml><head><style>body { display: block; } input { width: 400px; height: 20px; }</style></head>"
             "<body><input id=\"r\" type=\"range\" value=\"0\"/></body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    // The listener is in place before the first value is set, so an event from any of the cases
    // would be caught.
    doc->AddEventListener(Rml::EventId::Change, &changes);
    context->Update();
    Rml::Element* r = doc->GetElementById("r");
    Rml::Element* bar = Part(r, "sliderbar");
    Rml::Element* progress = Part(r, "sliderprogress");
    ASSERT_TRUE(bar && progress);
    // The bar can travel 400 - 16 = 384px. 250 and -5 are clamped to the ends, and 25.4 is rounded
    // to the whole step 25, which puts the bar at a quarter of the travel, 96px.
    const struct {
        const char* set;
        const char* value;
        float bar_left; // from the input's left edge, the bar 16 px wide
    } cases[] = {
        {"100", "100", 384}, {"50", "50", 192}, {"250", "100", 384}, {"-5", "0", 0}, {"25.4", "25", 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        r->SetAttribute("value", Rml::String(c.set));
        context->Update();
        EXPECT_EQ(r->GetAttribute<Rml::String>("value", ""), c.value);
        EXPECT_FLOAT_EQ(bar->GetAbsoluteLeft() - r->GetAbsoluteLeft(), c.bar_left);
        EXPECT_FLOAT_EQ(progress->GetOffsetWidth(), c.bar_left + 8.0f) << "filled up to the bar's centre";
    }
    // The message is evaluated only when the check fails, and then the list has a first entry.
    EXPECT_TRUE(changes.events.empty()) << changes.events.front();
}

// A radio group moves its check with left and right, and a label shows its control's
// check and hands the focus it gets on to it.
TEST_F(ControlsTest, RadioGroupsFollowArrowsAndLabelsShowTheirRadio) {
    Rml::ElementDocument* doc = Load(
        "<rml><head><style>body { display: block; font-size: 20px; } label { display: inline-block; padding: 5px; } "
        "label, input { nav: auto; }</style></head><body>"
        "<label id=\"l1\"><input id=\"r1\" type=\"radio\" name=\"m\" value=\"Switch\" checked=\"\"/>Switch</label> "
        "<label id=\"l2\"><input id=\"r2\" type=\"radio\" name=\"m\" value=\"Hold\"/>Hold</label> "
        "<label id=\"l3\"><input id=\"r3\" type=\"radio\" name=\"m\" value=\"Off\" disabled=\"\"/>Off</label>"
        "<div><input id=\"other\" type=\"radio\" name=\"n\" value=\"x\"/></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    context->Update();
    doc->AddEventListener(Rml::EventId::Change, &changes);
    // Lists the ids that carry the checked pseudo-class, in a fixed order. A label comes right
    // before its radio, so "l2 r2 " shows that the two agree.
    auto checked = [&] {
        Rml::String out;
        for (const char* id : {"l1", "r1", "l2", "r2", "l3", "r3"})
            if (doc->GetElementById(id)->IsPseudoClassSet("checked"))
                out += Rml::String(id) + " ";
        return out;
    };
    EXPECT_EQ(checked(), "l1 r1 ");
    // The argument true asks for a visible focus, and the arrow key below carries it on to the
    // next radio.
    ASSERT_TRUE(doc->GetElementById("r1")->Focus(true));
    Key(KI::KI_RIGHT);
    EXPECT_EQ(checked(), "l2 r2 ");
    EXPECT_EQ(context->GetFocusElement()->GetId(), "r2");
    EXPECT_TRUE(context->GetFocusElement()->IsPseudoClassSet("focus-visible"));
    Key(KI::KI_RIGHT); // the disabled one is passed over: the group ends here
    Key(KI::KI_LEFT);
    Key(KI::KI_LEFT); // the start keeps the key too
    EXPECT_EQ(checked(), "l1 r1 ");
    EXPECT_EQ(context->GetFocusElement()->GetId(), "r1");
    // A press on a label's text focuses and checks its radio.
    Rml::Element* l2 = doc->GetElementById("l2");
    // Ten pixels in from the right edge is 5px of padding and half a glyph, so the press lands on
    // the label's text and not on the radio.
    ClickAt(static_cast<int>(l2->GetAbsoluteLeft() + l2->GetOffsetWidth() - 10),
            static_cast<int>(l2->GetAbsoluteTop()) + 10);
    EXPECT_EQ(context->GetHoverElement(), l2);
    EXPECT_EQ(checked(), "l2 r2 ");
    EXPECT_EQ(context->GetFocusElement()->GetId(), "r2");
    // Focus gained by a pointer press does not count as visible, unlike the focus moved by keys
    // above.
    EXPECT_FALSE(context->GetFocusElement()->IsPseudoClassSet("focus-visible"));
    EXPECT_TRUE(l2->IsPseudoClassSet("focus-within")) << "a pill can show its radio's focus";
    // The label passed the focus on, so only its radio has it.
    EXPECT_FALSE(l2->IsPseudoClassSet("focus"));
    Key(KI::KI_LEFT);
    EXPECT_EQ(checked(), "l1 r1 ");
    EXPECT_FALSE(l2->IsPseudoClassSet("focus-within"));
    EXPECT_TRUE(doc->GetElementById("l1")->IsPseudoClassSet("focus-within"));
    // focus-within reaches up to the document, not just to the label.
    EXPECT_TRUE(doc->IsPseudoClassSet("focus-within"));
    // Four events for four moves of the check: the two key presses at the ends of the group added
    // none.
    EXPECT_EQ(changes.events,
              (std::vector<Rml::String>{"change:r2=Hold", "change:r1=Switch", "change:r2=Hold", "change:r1=Switch"}));
    // Markup that checks a radio from outside marks its label as well.
    doc->GetElementById("r1")->RemoveAttribute("checked");
    doc->GetElementById("r2")->SetAttribute("checked", Rml::String());
    // Read without an Update: the label's mark changes together with the attribute.
    EXPECT_EQ(checked(), "l2 r2 ");
    // A label without a control keeps the state the application gives it.
    Rml::Element* own = doc->AppendChild(doc->CreateElement("label"));
    own->SetPseudoClass("checked", true);
    // Adding a child is a moment when the label could look for its control; as it finds none, the
    // checked state has to stay.
    own->AppendChild(doc->CreateTextNode("mine"));
    EXPECT_TRUE(own->IsPseudoClassSet("checked"));
}

TEST_F(ControlsTest, LabelsPassClicksToTheirControl) {
    // The checkbox is a block in this sheet, so the name fills the label's first 20px and the box
    // the next 20px. That is why y = 10 hits the label alone and y = 30 the box.
    Rml::ElementDocument* doc = Show("<label id=\"l\" style=\"width: 200px; height: 40px\">name"
                                     "<input id=\"c\" type=\"checkbox\" style=\"width: 20px\"/></label>"
                                     "<label id=\"f\" for=\"c2\">other</label><input id=\"c2\" type=\"checkbox\"/>"
                                     "<label id=\"plain\">no control</label>");
    ASSERT_NE(doc, nullptr);
    ClickAt(150, 10); // on the label, beside the box
    EXPECT_TRUE(Input(doc, "c")->IsChecked());
    ClickAt(10, 30); // on the checkbox inside: toggles once
    // If the label also passed on clicks that began on its own checkbox, the box would toggle
    // twice and still be checked here.
    EXPECT_FALSE(Input(doc, "c")->IsChecked());
    // The for attribute names a control outside the label.
    doc->GetElementById("f")->Click();
    EXPECT_TRUE(Input(doc, "c2")->IsChecked());
    doc->GetElementById("plain")->Click();
    // One event each for c going on, c going off and c2 going on. The label without a control adds
    // none.
    EXPECT_EQ(changes.events.size(), 3u);
}

TEST_F(ControlsTest, TabSetMovesTabsAndPanelsAndSwitches) {
    // Tabs and panels are written side by side in the markup; the set sorts them into two
    // containers of its own.
    Rml::ElementDocument* doc = Show("<tabset id=\"ts\"><tab id=\"t0\">A</tab><tab id=\"t1\">B</tab>"
                                     "<panel id=\"p0\">1</panel><panel id=\"p1\">2</panel></tabset>");
    ASSERT_NE(doc, nullptr);
    auto* ts = dynamic_cast<Rml::ElementTabSet*>(doc->GetElementById("ts"));
    ASSERT_NE(ts, nullptr);
    ASSERT_EQ(ts->GetNumChildren(), 2);
    EXPECT_EQ(ts->GetChild(0)->GetTagName(), "tabs");
    EXPECT_EQ(ts->GetChild(1)->GetTagName(), "panels");
    EXPECT_EQ(ts->GetChild(0)->GetChild(1)->GetId(), "t1");
    EXPECT_EQ(ts->GetChild(1)->GetNumChildren(), 2);
    EXPECT_EQ(ts->GetNumTabs(), 2);
    // The first tab is active without any call, and the other panel starts hidden.
    EXPECT_TRUE(doc->GetElementById("t0")->IsPseudoClassSet("selected"));
    EXPECT_FALSE(doc->GetElementById("p1")->IsVisible());

    ts->SetActiveTab(1);
    EXPECT_FALSE(doc->GetElementById("p0")->IsVisible());
    EXPECT_TRUE(doc->GetElementById("p1")->IsVisible());
    EXPECT_TRUE(doc->GetElementById("t1")->IsPseudoClassSet("selected"));
    EXPECT_FALSE(doc->GetElementById("t0")->IsPseudoClassSet("selected"));
    // Choosing the active tab again or an index past the end changes nothing and sends no event.
    ts->SetActiveTab(1);
    ts->SetActiveTab(7);
    doc->GetElementById("t0")->Click();
    EXPECT_EQ(ts->GetActiveTab(), 0);
    EXPECT_EQ(changes.events, (std::vector<Rml::String>{"tabchange:ts=1", "tabchange:ts=0"}));

    // An index equal to the number of tabs adds a tab. Its panel starts hidden, because tab 0 is
    // still active.
    ts->SetTab(2, "C");
    ts->SetPanel(2, "3");
    EXPECT_EQ(ts->GetNumTabs(), 3);
    EXPECT_FALSE(ts->GetChild(1)->GetChild(2)->IsVisible());
}

} // namespace

namespace {

TEST_F(ControlsTest, ImagesSizeFromAttributesOrTextureAndResolveSources) {
    Rml::ElementDocument* doc =
        context->LoadDocumentFromMemory("<rml><body><img id=\"a\" src=\"?/mods/x/thumb\" width=\"30\" height=\"20\"/>"
                                        "<img id=\"b\" src=\"pics/b.png\"/><img id=\"c\" src=\"c.png\" "
                                        "style=\"width: 120px\"/><img id=\"d\" width=\"50\"/></body></rml>",
                                        "ui/menu.rml");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    // Adds a failure that names the id when the element is missing or not an image, and then
    // returns null.
    auto image = [&](const char* id) {
        auto* e = dynamic_cast<Rml::ElementImage*>(doc->GetElementById(id));
        EXPECT_NE(e, nullptr) << id;
        return e;
    };
    // A source that starts with ? is kept as written and not joined to the document's folder.
    EXPECT_EQ(image("a")->GetResolvedSource(), "?/mods/x/thumb");
    EXPECT_EQ(image("b")->GetResolvedSource(), "ui/pics/b.png");
    // The sizes are given by hand, so no image file has to exist.
    image("b")->SetTextureDimensions({64, 32});
    image("c")->SetTextureDimensions({200, 100});
    image("d")->SetTextureDimensions({100, 40});
    context->Update();
    // Image a has both attributes and needs no texture. b takes the texture's size. c has only a
    // width, so its height follows the texture's ratio: 120 * 100 / 200 = 60. d does the same from
    // its attribute: 50 * 40 / 100 = 20.
    const struct {
        const char* id;
        float width, height;
    } cases[] = {{"a", 30, 20}, {"b", 64, 32}, {"c", 120, 60}, {"d", 50, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_FLOAT_EQ(image(c.id)->GetOffsetWidth(), c.width);
        EXPECT_FLOAT_EQ(image(c.id)->GetOffsetHeight(), c.height);
    }
    // A new source forgets the old texture's size.
    image("b")->SetAttribute("src", Rml::String("other.png"));
    context->Update();
    // The box stays empty until a size is given for the new source.
    EXPECT_FLOAT_EQ(image("b")->GetOffsetWidth(), 0.0f);
}

} // namespace
