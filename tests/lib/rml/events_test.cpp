/*
 * Tests event dispatch, focus and document order in the UI library, mostly by attaching listeners
 * that write what they hear into a log and comparing that log with an expected sequence. The log
 * belongs to the test and several listeners may share it, so the order of its entries is the order
 * of delivery across all of them. The dispatch and focus tests load a small inline document,
 * attach listeners, trigger events, and clear the log between stages so that each stage counts
 * from zero. The remaining tests query the event table, the context's focus and document order, or
 * its layout count directly.
 */
#include "RmlTestSupport.h"

namespace {

using rml_test::EngineTest;

// Keeps ids as strings instead of element pointers, so an entry can still be compared after a
// listener has destroyed the element it names.
struct Record {
    Rml::String type;
    Rml::String current;
    Rml::String target;
    Rml::EventPhase phase;
    bool operator==(const Record&) const = default;
};

// Lets a failed comparison print readable entries: a click on the label heard by the button reads
// "click button<-label phase" followed by the phase's number.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << r.type << " " << r.current << "<-" << r.target << " phase " << static_cast<int>(r.phase);
}

// Writes the event to the log first and only then runs the optional action. The log is held by
// reference, so it must be declared before the recorder and outlive it.
class Recorder final : public Rml::EventListener {
public:
    explicit Recorder(std::vector<Record>& log) : log_(log) {}
    void ProcessEvent(Rml::Event& e) override {
        // This must come before the action, which may destroy the target or stop the event. The
        // target can be null when an earlier listener destroyed it, hence the check; the current
        // element is used without one.
        log_.push_back({e.GetType(), e.GetCurrentElement()->GetId(),
                        e.GetTargetElement() ? e.GetTargetElement()->GetId() : "(destroyed)", e.GetPhase()});
        if (action)
            action(e);
    }
    // An empty function means record only; assigning nullptr returns a recorder to that state.
    std::function<void(Rml::Event&)> action;

private:
    std::vector<Record>& log_;
};

using P = Rml::EventPhase;

TEST_F(EngineTest, EventIdTable) {
    const struct {
        Rml::EventId id;
        const char* name;
        bool bubbles;
    } cases[] = {
        {Rml::EventId::Click, "click", true},         {Rml::EventId::Mousedown, "mousedown", true},
        {Rml::EventId::Mouseup, "mouseup", true},     {Rml::EventId::Mouseover, "mouseover", true},
        {Rml::EventId::Mouseout, "mouseout", true},   {Rml::EventId::Focus, "focus", false},
        {Rml::EventId::Blur, "blur", false},          {Rml::EventId::Drag, "drag", true},
        {Rml::EventId::Dragstart, "dragstart", true}, {Rml::EventId::Dragend, "dragend", true},
        {Rml::EventId::Change, "change", true},       {Rml::EventId::Keydown, "keydown", true},
        {Rml::EventId::Keyup, "keyup", true},         {Rml::EventId::Textinput, "textinput", true},
        {Rml::EventId::Mousemove, "mousemove", true}, {Rml::EventId::Mousescroll, "mousescroll", true},
        {Rml::EventId::Tabchange, "tabchange", true},
    };
    // Checks the mapping both ways, name to id and id to specification, so an entry placed under
    // the wrong id fails even if its name resolves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rml::EventSpecificationInterface::GetId(c.name), c.id);
        EXPECT_EQ(Rml::EventSpecificationInterface::Get(c.id).type, c.name);
        EXPECT_EQ(Rml::EventSpecificationInterface::Get(c.id).bubbles, c.bubbles);
    }
    // Inserting an unknown name hands out an id from the custom range, and inserting it again must
    // return that same id. GetId only looks up, so an unregistered name gives Invalid.
    const Rml::EventId custom = Rml::EventSpecificationInterface::GetIdOrInsert("my-event");
    EXPECT_GE(static_cast<int>(custom), static_cast<int>(Rml::EventId::FirstCustomId));
    EXPECT_EQ(Rml::EventSpecificationInterface::GetIdOrInsert("my-event"), custom);
    EXPECT_EQ(Rml::EventSpecificationInterface::GetId("never-seen"), Rml::EventId::Invalid);
}

TEST_F(EngineTest, DispatchRunsCaptureTargetAndBubblePhases) {
    Rml::ElementDocument* doc = Load("<rml><body id=\"doc\"><div id=\"container\"><button id=\"button\">"
                                     "<span id=\"label\">x</span></button></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    std::vector<Record> log;
    Recorder listener(log);
    Rml::Element* container = doc->GetElementById("container");
    Rml::Element* button = doc->GetElementById("button");
    container->AddEventListener(Rml::EventId::Click, &listener);
    button->AddEventListener("click", &listener);
    // The last argument asks for the capture phase. The document is registered last here yet is
    // logged first, because the phase and the tree decide the order between elements, not the time
    // of registration.
    doc->AddEventListener(Rml::EventId::Click, &listener, true);
    Rml::Dictionary params{{"mouse_x", Rml::Variant(10.0f)}, {"button", Rml::Variant(0)}};
    // The result is true when the event ran its full course; the same call returns false further
    // down, once a listener stops propagation.
    EXPECT_TRUE(button->DispatchEvent("click", params));
    const std::vector<Record> expected = {
        {"click", "doc", "button", P::Capture},
        {"click", "button", "button", P::Target},
        {"click", "container", "button", P::Bubble},
    };
    EXPECT_EQ(log, expected);

    // From the span: the button sees it bubbling.
    log.clear();
    doc->GetElementById("label")->Click();
    // The label has no listener of its own, so the three entries are the document capturing, then
    // the button and the container bubbling.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], (Record{"click", "button", "label", P::Bubble}));

    // Focus does not bubble.
    log.clear();
    // Only the container listens for focus, so any entry would mean that the event climbed from
    // the button.
    container->AddEventListener(Rml::EventId::Focus, &listener);
    button->DispatchEvent(Rml::EventId::Focus, {});
    EXPECT_TRUE(log.empty());

    // StopPropagation ends the walk after the current element.
    log.clear();
    // The action runs for each logged event, and the document's capture entry arrives first, so
    // the phase check is what makes the stop happen at the button. The -1 and 3 are fallbacks: a
    // lost mouse_x would show as -1, while the absent name must yield 3.
    listener.action = [](Rml::Event& e) {
        if (e.GetPhase() == P::Target) {
            EXPECT_FLOAT_EQ(e.GetParameter<float>("mouse_x", -1), 10.0f);
            EXPECT_EQ(e.GetParameter<int>("missing", 3), 3);
            e.StopPropagation();
        }
    };
    EXPECT_FALSE(button->DispatchEvent("click", params));
    // Document capture and button target; the container is never reached.
    EXPECT_EQ(log.size(), 2u);
    listener.action = nullptr;
    button->RemoveEventListener("click", &listener);
    container->RemoveEventListener(Rml::EventId::Click, &listener);
    // Removal has to repeat the capture flag given at registration.
    doc->RemoveEventListener(Rml::EventId::Click, &listener, true);
    log.clear();
    button->Click();
    EXPECT_TRUE(log.empty());
}

TEST_F(EngineTest, ListenersMayDestroyElementsDuringDispatch) {
    Rml::ElementDocument* doc =
        Load("<rml><body id=\"doc\"><div id=\"list\"><div id=\"row\"><button id=\"b\"/></div></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    std::vector<Record> log;
    Recorder destroyer(log);
    Recorder second(log);
    Recorder outer(log);
    Rml::Element* list = doc->GetElementById("list");
    Rml::Element* button = doc->GetElementById("b");
    // The first listener destroys its element's parent (and so itself) mid-dispatch.
    destroyer.action = [list](Rml::Event&) { list->SetInnerRML("<div id=\"fresh\"/>"); };
    button->AddEventListener(Rml::EventId::Click, &destroyer);
    // Of the listeners registered here, this one and the row's must stay silent because their
    // elements are gone by the time their turn comes. The list survives and still hears the event
    // bubbling, which makes two entries.
    button->AddEventListener(Rml::EventId::Click, &second);
    doc->GetElementById("row")->AddEventListener(Rml::EventId::Click, &outer);
    list->AddEventListener(Rml::EventId::Click, &outer);
    button->Click();
    const std::vector<Record> expected = {
        {"click", "b", "b", P::Target},
        {"click", "list", "b", P::Bubble},
    };
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(log[0], expected[0]);
    // The second entry is checked by field, since its target no longer has an id to report.
    EXPECT_EQ(log[1].current, "list");
    EXPECT_EQ(log[1].target, "(destroyed)") << "the dead target reads as null";
    EXPECT_NE(doc->GetElementById("fresh"), nullptr);

    // A listener removed by an earlier one is skipped.
    log.clear();
    Rml::Element* fresh = doc->GetElementById("fresh");
    Recorder remover(log);
    Recorder removed(log);
    remover.action = [&](Rml::Event&) { fresh->RemoveEventListener(Rml::EventId::Click, &removed); };
    fresh->AddEventListener(Rml::EventId::Click, &remover);
    fresh->AddEventListener(Rml::EventId::Click, &removed);
    fresh->Click();
    // The outer recorder is still attached to the list from the first stage. Had the removed
    // listener run as well, there would be three entries.
    EXPECT_EQ(log.size(), 2u) << "remover, then the list's bubble listener";
}

TEST_F(EngineTest, FocusChainSendsFocusAndBlurToEveryChangedElement) {
    Rml::ElementDocument* doc = Load("<rml><body id=\"doc\"><div id=\"other\"/><div id=\"row\">"
                                     "<div id=\"opt1\"/><div id=\"opt2\"/></div>"
                                     "<div id=\"nofocus\" style=\"focus: none\"><p id=\"inner\"/></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    std::vector<Record> log;
    Recorder listener(log);
    for (const char* id : {"other", "row", "opt1", "opt2"}) {
        doc->GetElementById(id)->AddEventListener(Rml::EventId::Focus, &listener);
        doc->GetElementById(id)->AddEventListener(Rml::EventId::Blur, &listener);
    }
    Rml::Element* other = doc->GetElementById("other");
    Rml::Element* row = doc->GetElementById("row");
    Rml::Element* opt2 = doc->GetElementById("opt2");
    // Gives the focus a place to leave, so the next step produces a blur; clearing the log drops
    // the events of this setup.
    ASSERT_TRUE(other->Focus());
    log.clear();
    ASSERT_TRUE(opt2->Focus(false));
    // The old chain is blurred first, then the new one is focused from the leaf upwards. Each
    // element is its own target because these events are sent one by one and do not bubble.
    const std::vector<Record> expected = {
        {"blur", "other", "other", P::Target},
        {"focus", "opt2", "opt2", P::Target},
        {"focus", "row", "row", P::Target},
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(context->GetFocusElement(), opt2);
    EXPECT_EQ(doc->GetFocusLeafNode(), opt2);
    EXPECT_EQ(row->GetFocusLeafNode(), opt2);
    EXPECT_TRUE(opt2->IsPseudoClassSet("focus"));
    // Focus(false) sets only the plain focus class; the call with true below also sets
    // focus-visible.
    EXPECT_FALSE(opt2->IsPseudoClassSet("focus-visible"));
    EXPECT_FALSE(other->IsPseudoClassSet("focus"));

    // Moving inside the row: the row stays in the chain and hears nothing.
    log.clear();
    ASSERT_TRUE(doc->GetElementById("opt1")->Focus(true));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].current, "opt2");
    EXPECT_EQ(log[1].current, "opt1");
    EXPECT_TRUE(doc->GetElementById("opt1")->IsPseudoClassSet("focus-visible"));

    // Blur hands the focus to the parent.
    doc->GetElementById("opt1")->Blur();
    EXPECT_EQ(context->GetFocusElement(), row);
    EXPECT_EQ(doc->GetFocusLeafNode(), row);

    // focus: none is inherited and refuses focus; detached elements can't be focused.
    EXPECT_FALSE(doc->GetElementById("nofocus")->Focus());
    EXPECT_FALSE(doc->GetElementById("inner")->Focus());
    // The element is owned by this pointer and never added to the tree.
    Rml::ElementPtr loose = doc->CreateElement("div");
    EXPECT_FALSE(loose->Focus());

    // A document with nothing focused below it is its own leaf.
    Rml::ElementDocument* empty = context->CreateDocument();
    EXPECT_EQ(empty->GetFocusLeafNode(), empty);
}

TEST_F(EngineTest, ShowFocusesAutofocusAndHideRestoresTheOtherDocument) {
    Rml::ElementDocument* first = Load("<rml><body id=\"first\"><div id=\"a\"/><div id=\"b\"/></body></rml>");
    Rml::ElementDocument* second =
        Load("<rml><body id=\"second\"><div id=\"x\"/><div id=\"y\" autofocus=\"\"/></body></rml>");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->Show();
    ASSERT_TRUE(first->GetElementById("b")->Focus());
    second->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
    // The autofocus attribute wins although x comes earlier in the document.
    EXPECT_EQ(context->GetFocusElement(), second->GetElementById("y"));
    second->Hide();
    EXPECT_EQ(context->GetFocusElement(), first->GetElementById("b")) << "back to the remembered leaf";
    EXPECT_FALSE(second->IsShown());

    // The later index is the one in front. Hiding the second document did not change the order;
    // only PullToFront moves the first one there.
    EXPECT_EQ(context->GetDocument(1), second);
    first->PullToFront();
    EXPECT_EQ(context->GetDocument(1), first);
    EXPECT_EQ(context->GetDocument("second"), second);
    EXPECT_EQ(first->GetElementById("b")->GetOwnerDocument(), first);
}

TEST_F(EngineTest, DensityRatioChangesRelayoutOnlyWhenItChanges) {
    // Settles any pending layout first, so that the count taken next is a stable base.
    context->Update();
    const int count = context->GetLayoutCount();
    context->SetDensityIndependentPixelRatio(1.0f);
    context->Update();
    EXPECT_EQ(context->GetLayoutCount(), count);
    context->SetDensityIndependentPixelRatio(2.0f);
    context->Update();
    // Exactly one more layout: the new ratio costs one pass, and setting the same ratio and
    // dimensions again costs none.
    EXPECT_EQ(context->GetLayoutCount(), count + 1);
    context->SetDensityIndependentPixelRatio(2.0f);
    context->SetDimensions({1920, 1080});
    context->Update();
    EXPECT_EQ(context->GetLayoutCount(), count + 1);
    EXPECT_FLOAT_EQ(context->GetDensityIndependentPixelRatio(), 2.0f);
}

} // namespace
