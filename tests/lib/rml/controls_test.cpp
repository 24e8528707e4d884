#include "RmlTestSupport.h"

namespace {

using rml_test::EngineTest;
using KI = Rml::Input::KeyIdentifier;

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
        EngineTest::SetUp();
        Rml::SetFontEngineInterface(&fonts);
    }
    void TearDown() override {
        EngineTest::TearDown();
        Rml::SetFontEngineInterface(nullptr);
    }
    Rml::ElementDocument* Show(const Rml::String& body) {
        Rml::ElementDocument* doc =
            Load("<rml><head><style>body { display: block; width: 1000px; height: 800px; font-size: 20px; } "
                 "input, label, div { display: block; tab-index: auto; nav: auto; height: 20px; } "
                 "sliderbar { width: 10px; height: 10px; }</style></head><body id=\"doc\">" +
                 body + "</body></rml>");
        if (doc) {
            doc->Show();
            context->Update();
            doc->AddEventListener(Rml::EventId::Change, &changes);
            doc->AddEventListener(Rml::EventId::Tabchange, &changes);
        }
        return doc;
    }
    Rml::ElementFormControlInput* Input(Rml::ElementDocument* doc, const char* id) {
        auto* input = dynamic_cast<Rml::ElementFormControlInput*>(doc->GetElementById(id));
        EXPECT_NE(input, nullptr) << id;
        return input;
    }
    void Key(KI key) { context->ProcessKeyDown(key, 0); }
    void ClickAt(int x, int y) {
        context->ProcessMouseMove(x, y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    }

    rml_test::FakeFontEngine fonts;
    ChangeRecorder changes;
};

TEST_F(ControlsTest, TextFieldEditsWithACaret) {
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
    EXPECT_EQ(changes.events, (std::vector<Rml::String>{"change:t=a", "change:t=ab", "change:t=abc"}));
    EXPECT_EQ(t->GetAttribute<Rml::String>("value", ""), "abc");
    EXPECT_EQ(t->GetCaretIndex(), 3);
    EXPECT_GT(t->GetScrollLeft(), 0.0f) << "the caret stays inside a narrow field";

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
    EXPECT_EQ(changes.events.back(), "change:t=X\xC3\xA9");

    // Copy takes the whole value; paste inserts at the caret as one edit, without
    // control characters.
    context->ProcessKeyDown(KI::KI_C, Rml::Input::KM_CTRL);
    EXPECT_EQ(keyboard.clipboard, "X\xC3\xA9");
    keyboard.clipboard = "p\nq";
    const size_t edits = changes.events.size();
    context->ProcessKeyDown(KI::KI_V, Rml::Input::KM_CTRL);
    EXPECT_EQ(t->GetValue(), "pqX\xC3\xA9");
    EXPECT_EQ(t->GetCaretIndex(), 2);
    EXPECT_EQ(changes.events.size(), edits + 1);

    // A value from outside shows at once; a password shows bullets per character.
    t->SetAttribute("value", Rml::String("hi"));
    EXPECT_EQ(t->GetDisplayText(), "hi");
    EXPECT_EQ(t->GetCaretIndex(), 2);
    t->SetAttribute("type", Rml::String("password"));
    EXPECT_EQ(t->GetType(), Rml::ElementFormControlInput::Type::Password);
    EXPECT_EQ(t->GetDisplayText(), "\xE2\x80\xA2\xE2\x80\xA2");
    context->ProcessTextInput("\xC3\xA9");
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
    EXPECT_EQ(changes.events.size(), before + 1);
    EXPECT_EQ(t->GetValue(), "hi\xC3\xA9x");
    keyboard.clipboard = "secret";
    t->SetAttribute("disabled", false);
    context->ProcessKeyDown(KI::KI_C, Rml::Input::KM_CTRL);
    EXPECT_EQ(keyboard.clipboard, "secret") << "passwords are not copied";

    Key(KI::KI_DOWN);
    EXPECT_EQ(context->GetFocusElement()->GetId(), "below") << "up and down still navigate";
    EXPECT_EQ(keyboard.active, 0);
    Rml::SetSystemInterface(&system);
}

TEST_F(ControlsTest, DisabledValues) {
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
    ClickAt(5, 5);
    EXPECT_TRUE(c->IsChecked());
    EXPECT_TRUE(c->IsPseudoClassSet("checked"));
    ClickAt(5, 5);
    EXPECT_FALSE(c->IsChecked());
    ASSERT_TRUE(r2->Focus());
    Key(KI::KI_RETURN);
    EXPECT_TRUE(r2->IsChecked());
    EXPECT_FALSE(r1->IsChecked());
    EXPECT_FALSE(r1->IsPseudoClassSet("checked"));
    EXPECT_TRUE(Input(doc, "o")->IsChecked()) << "another group";
    r2->Click();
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
    context->ProcessMouseMove(100, 5, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_EQ(r->GetValue(), "25");
    context->ProcessMouseMove(161, 5, 0);
    context->ProcessMouseMove(2000, 5, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(r->GetValue(), "100") << "clamped to max";
    ASSERT_TRUE(r->Focus());
    Key(KI::KI_LEFT);
    Key(KI::KI_LEFT);
    EXPECT_EQ(r->GetValue(), "90");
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
    EXPECT_EQ(changes.events.size(), 5u);
    context->Update();
    Rml::Element* bar = r->GetChild(1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetTagName(), "sliderbar");
    EXPECT_FLOAT_EQ(bar->GetAbsoluteLeft(), 400.0f);
}

TEST_F(ControlsTest, LabelsPassClicksToTheirControl) {
    Rml::ElementDocument* doc = Show("<label id=\"l\" style=\"width: 200px; height: 40px\">name"
                                     "<input id=\"c\" type=\"checkbox\" style=\"width: 20px\"/></label>"
                                     "<label id=\"f\" for=\"c2\">other</label><input id=\"c2\" type=\"checkbox\"/>"
                                     "<label id=\"plain\">no control</label>");
    ASSERT_NE(doc, nullptr);
    ClickAt(150, 10); // on the label, beside the box
    EXPECT_TRUE(Input(doc, "c")->IsChecked());
    ClickAt(10, 30); // on the checkbox inside: toggles once
    EXPECT_FALSE(Input(doc, "c")->IsChecked());
    doc->GetElementById("f")->Click();
    EXPECT_TRUE(Input(doc, "c2")->IsChecked());
    doc->GetElementById("plain")->Click();
    EXPECT_EQ(changes.events.size(), 3u);
}

TEST_F(ControlsTest, TabSetMovesTabsAndPanelsAndSwitches) {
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
    EXPECT_TRUE(doc->GetElementById("t0")->IsPseudoClassSet("selected"));
    EXPECT_FALSE(doc->GetElementById("p1")->IsVisible());

    ts->SetActiveTab(1);
    EXPECT_FALSE(doc->GetElementById("p0")->IsVisible());
    EXPECT_TRUE(doc->GetElementById("p1")->IsVisible());
    EXPECT_TRUE(doc->GetElementById("t1")->IsPseudoClassSet("selected"));
    EXPECT_FALSE(doc->GetElementById("t0")->IsPseudoClassSet("selected"));
    ts->SetActiveTab(1);
    ts->SetActiveTab(7);
    doc->GetElementById("t0")->Click();
    EXPECT_EQ(ts->GetActiveTab(), 0);
    EXPECT_EQ(changes.events, (std::vector<Rml::String>{"tabchange:ts=1", "tabchange:ts=0"}));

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
    auto image = [&](const char* id) {
        auto* e = dynamic_cast<Rml::ElementImage*>(doc->GetElementById(id));
        EXPECT_NE(e, nullptr) << id;
        return e;
    };
    EXPECT_EQ(image("a")->GetResolvedSource(), "?/mods/x/thumb");
    EXPECT_EQ(image("b")->GetResolvedSource(), "ui/pics/b.png");
    image("b")->SetTextureDimensions({64, 32});
    image("c")->SetTextureDimensions({200, 100});
    image("d")->SetTextureDimensions({100, 40});
    context->Update();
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
    EXPECT_FLOAT_EQ(image("b")->GetOffsetWidth(), 0.0f);
}

} // namespace
