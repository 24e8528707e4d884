/*
 * Exercises the element tree from creation to destruction: markup is parsed into documents, nodes
 * are moved, replaced and queried, and documents are unloaded or removed. The EngineTest cases
 * work through the fixture's context and read failures from the messages collected in its system
 * object. Custom element classes and event listeners are plugged in through Rml::Factory, which
 * holds plain pointers, so those tests register an instancer before loading markup and pass null
 * when done. The last test does without the fixture because it checks the order of Initialise,
 * Shutdown and document destruction itself.
 */
#include "RmlTestSupport.h"

namespace {

using rml_test::EngineTest;

// A null element or one of another class gives the marker string, so a wrong tree shows up as a
// readable mismatch rather than a crash.
Rml::String TextOf(Rml::Element* e) {
    auto* text = dynamic_cast<Rml::ElementText*>(e);
    return text ? text->GetText() : "<not text>";
}

// The escaping the UI layer applies before SetInnerRML.
Rml::String EscapeRml(const Rml::String& in) {
    Rml::String out;
    // Each input character is handled once, so the ampersands written here are not escaped again:
    // "<" becomes "&lt;" and never "&amp;lt;". A newline turns into an element, which splits the
    // text around it into separate nodes.
    for (char c : in) {
        switch (c) {
        case '\n':
            out += "<br/>";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

TEST_F(EngineTest, LoadBuildsTheTree) {
    Rml::ElementDocument* doc = Load("<rml><head><style>div{display:block}</style></head><body><div id=\"a\" "
                                     "class=\"x y\">Hi &amp; <span>you</span><br/>z</div></body></rml>");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsDocument());
    EXPECT_EQ(doc->GetContext(), context);
    ASSERT_EQ(doc->GetStyleSources().size(), 1u);
    EXPECT_EQ(doc->GetStyleSources()[0].text, "div{display:block}");
    Rml::Element* a = doc->GetElementById("a");
    ASSERT_NE(a, nullptr);
    // The four children are the text "Hi & ", the span, the br and the text "z". The entity is
    // decoded without splitting the first text node.
    ASSERT_EQ(a->GetNumChildren(), 4);
    EXPECT_EQ(TextOf(a->GetChild(0)), "Hi & ");
    EXPECT_EQ(a->GetChild(1)->GetTagName(), "span");
    EXPECT_EQ(TextOf(a->GetChild(1)->GetChild(0)), "you");
    EXPECT_EQ(a->GetChild(2)->GetTagName(), "br");
    EXPECT_EQ(TextOf(a->GetChild(3)), "z");
    EXPECT_TRUE(a->IsClassSet("x"));
    EXPECT_TRUE(a->IsClassSet("y"));
    EXPECT_FALSE(a->IsClassSet("z"));
    EXPECT_EQ(a->GetOwnerDocument(), doc);
    // Serialising escapes the ampersand again and closes the empty br, which reproduces the source
    // markup.
    EXPECT_EQ(a->GetInnerRML(), "Hi &amp; <span>you</span><br/>z");
}

TEST_F(EngineTest, SetInnerRmlParsesEscapedText) {
    Rml::ElementDocument* doc = context->CreateDocument();
    ASSERT_NE(doc, nullptr);
    Rml::Element* label = doc->AppendChild(doc->CreateElement("div"));
    label->SetInnerRML("<span>old</span>");
    label->SetInnerRML(EscapeRml("a<b>&\"\nc"));
    // The three children are the text before the newline, the br and the text after it. A fourth
    // would mean that the old span survived the second call.
    ASSERT_EQ(label->GetNumChildren(), 3);
    EXPECT_EQ(TextOf(label->GetChild(0)), "a<b>&\"");
    EXPECT_EQ(label->GetChild(1)->GetTagName(), "br");
    EXPECT_EQ(TextOf(label->GetChild(2)), "c");
    label->SetInnerRML("");
    EXPECT_EQ(label->GetNumChildren(), 0);
    label->SetInnerRML("<b>unclosed");
    EXPECT_EQ(label->GetNumChildren(), 0) << "a broken fragment leaves the element empty";
    EXPECT_FALSE(system.errors.empty());
}

TEST_F(EngineTest, EntitiesAndWhitespace) {
    // The first expected text is split into two literals because a hex escape takes as many hex
    // digits as follow it, and the "b" would be read as part of "\xA0". Unknown or unterminated
    // entities stay as written, while code point 0 and 0x110000, one past the last Unicode code
    // point, become the replacement character U+FFFD.
    const struct {
        const char* markup;
        const char* text;
    } cases[] = {
        {"a&nbsp;b", "a\xC2\xA0"
                     "b"},
        {"&#65;&#x42;&#x263A;", "AB\xE2\x98\xBA"},
        {"&unknown; &amp", "&unknown; &amp"},
        {"&apos;&quot;&lt;&gt;", "'\"<>"},
        {"  many \n\t blanks  ", " many blanks "},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
    };
    Rml::ElementDocument* doc = context->CreateDocument();
    Rml::Element* div = doc->AppendChild(doc->CreateElement("div"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        div->SetInnerRML(c.markup);
        // A single child shows that neither entities nor collapsed blanks break the text into
        // several nodes.
        ASSERT_EQ(div->GetNumChildren(), 1);
        EXPECT_EQ(TextOf(div->GetChild(0)), c.text);
    }
    div->SetInnerRML("<span>a</span>\n   <span>b</span>");
    ASSERT_EQ(div->GetNumChildren(), 3) << "blanks between elements are a space for the layout";
    EXPECT_EQ(TextOf(div->GetChild(1)), " ");
    // Inside a quoted attribute a bare "<" or ">" does not end the tag, and entities are still
    // decoded, so binding expressions can be written in markup.
    div->SetInnerRML("<p data-if=\"a < b &amp;&amp; c > d\">x</p>");
    ASSERT_EQ(div->GetNumChildren(), 1);
    EXPECT_EQ(div->GetChild(0)->GetAttribute<Rml::String>("data-if", ""), "a < b && c > d");
}

TEST_F(EngineTest, MalformedDocumentsFailWithAMessage) {
    // In turn: no content, an unclosed element, no body, the wrong root element, and bytes that
    // cannot occur in UTF-8.
    const char* cases[] = {
        "", "<rml><body><div></body></rml>", "<rml><head></head></rml>", "<html><body/></html>", "\xff\xfe<rml>",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        // Clearing for each case keeps a message from an earlier case from satisfying the check
        // below.
        system.errors.clear();
        EXPECT_EQ(Load(c), nullptr);
        EXPECT_FALSE(system.errors.empty());
    }
    // The 400 elements are properly closed, so depth is the only ground for refusing this
    // document.
    std::string deep = "<rml><body>";
    for (int i = 0; i < 400; ++i)
        deep += "<div>";
    for (int i = 0; i < 400; ++i)
        deep += "</div>";
    deep += "</body></rml>";
    EXPECT_EQ(Load(deep), nullptr) << "nesting beyond the limit is refused";
    EXPECT_EQ(context->LoadDocument("/nonexistent/file.rml"), nullptr);
    // A failed load must not leave a partly built document registered in the context.
    EXPECT_EQ(context->GetNumDocuments(), 0);
}

TEST_F(EngineTest, LinkedSheetsResolveAgainstTheDocumentFolder) {
    rml_test::TempDir dir;
    dir.Write("menu.rcss", "body { color: red; }");
    const std::string path =
        dir.Write("menu.rml", "<rml><head><title>Menu</title><link type=\"text/rcss\" href=\"menu.rcss\"/>"
                              "<link type=\"text/rcss\" href=\"missing.rcss\"/></head><body id=\"menu\"/></rml>");
    // The href values are bare file names, so the sheet is found only if they are resolved against
    // the folder of this path.
    Rml::ElementDocument* doc = context->LoadDocument(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), "Menu");
    EXPECT_EQ(doc->GetId(), "menu") << "attributes of <body> land on the document";
    // One source for two links: a sheet that cannot be read is skipped and the document still
    // loads.
    ASSERT_EQ(doc->GetStyleSources().size(), 1u);
    EXPECT_EQ(doc->GetStyleSources()[0].text, "body { color: red; }");
    EXPECT_FALSE(system.errors.empty()) << "the missing sheet is reported";
}

// A custom element whose constructor builds children through another, detached
// document and loads a second document while the first one is being loaded.
class ModMenu : public Rml::Element {
public:
    // The instancer passes only the tag, so other inputs come from the static members below.
    // scratch_document must be set before any such element is created, since it is used
    // unconditionally; target_context is needed only while nested_path is not empty.
    explicit ModMenu(const Rml::String& tag) : Rml::Element(tag) {
        ++constructed;
        SetProperty("display", "flex");
        Rml::ElementPtr child = scratch_document->CreateElement("div");
        child->SetId("menu_child");
        // The element owns the child after the move; built_child is only a borrowed pointer for
        // the test to compare.
        built_child = AppendChild(std::move(child));
        // This load starts while the outer document is still being parsed, so the loader must not
        // keep state that a nested call would overwrite. An empty path turns it off.
        if (!nested_path.empty())
            nested = target_context->LoadDocument(nested_path);
    }
    static inline int constructed = 0;
    static inline Rml::ElementDocument* scratch_document = nullptr;
    static inline Rml::Context* target_context = nullptr;
    static inline std::string nested_path;
    Rml::Element* built_child = nullptr;
    Rml::ElementDocument* nested = nullptr;
};

TEST_F(EngineTest, CustomInstancersSurviveShutdownAndLoadReentrantly) {
    // Static storage keeps the registered pointer valid even if a failed ASSERT leaves the test
    // before the deregistration at its end.
    static Rml::ElementInstancerGeneric<ModMenu> instancer;
    // Registered before Initialise, as the application does, and kept across Shutdown.
    Rml::Shutdown();
    Rml::Factory::RegisterElementInstancer("recomp-mod-menu", &instancer);
    ASSERT_TRUE(Rml::Initialise());
    // Shutdown destroyed the context made by the fixture, so its pointer has to be replaced before
    // anything uses it.
    context = Rml::CreateContext("main", {1920, 1080});

    rml_test::TempDir dir;
    ModMenu::nested_path = dir.Write("sub.rml", "<rml><body><div id=\"sub\">sub</div></body></rml>");
    const std::string main_path =
        dir.Write("config_menu.rml", "<rml><body><div id=\"panel\"><recomp-mod-menu id=\"menu\"/></div></body></rml>");
    Rml::ElementDocument scratch("");
    ModMenu::scratch_document = &scratch;
    ModMenu::target_context = context;

    Rml::ElementDocument* doc = context->LoadDocument(main_path);
    // Emptied once the outer load is over, so that creating the loose element further down does
    // not load the sub document again.
    ModMenu::nested_path.clear();
    ASSERT_NE(doc, nullptr);
    auto* menu = dynamic_cast<ModMenu*>(doc->GetElementById("menu"));
    ASSERT_NE(menu, nullptr) << "the element is the registered class";
    EXPECT_EQ(menu->GetInstancer(), &instancer);
    ASSERT_NE(menu->built_child, nullptr);
    // The child was created through the scratch document, yet its owner is the document whose tree
    // it ended up in.
    EXPECT_EQ(menu->built_child->GetOwnerDocument(), doc);
    EXPECT_EQ(doc->GetElementById("menu_child"), menu->built_child);
    ASSERT_NE(menu->nested, nullptr);
    EXPECT_NE(menu->nested->GetElementById("sub"), nullptr);
    // The main document and the one loaded from the constructor both count; the scratch document
    // belongs to no context.
    EXPECT_EQ(context->GetNumDocuments(), 2);
    EXPECT_EQ(menu->GetComputedValues().display(), Rml::Style::Display::Flex);

    // Outside a load, through a document that lives in no context.
    Rml::ElementPtr loose = scratch.CreateElement("recomp-mod-menu");
    EXPECT_NE(dynamic_cast<ModMenu*>(loose.get()), nullptr);
    // Being created through a document does not make that document the owner. Until it is
    // attached, an element has neither owner nor context.
    EXPECT_EQ(loose->GetOwnerDocument(), nullptr);
    EXPECT_EQ(loose->GetContext(), nullptr);
    loose.reset();
    Rml::Factory::RegisterElementInstancer("recomp-mod-menu", nullptr);
}

// Shares one listener per attribute value, as the application's instancer does.
class SharingListenerInstancer final : public Rml::EventListenerInstancer {
public:
    struct Listener final : Rml::EventListener {
        // One listener serves several elements, so the id of the current element is what tells the
        // clicks apart.
        void ProcessEvent(Rml::Event& event) override { targets.push_back(event.GetCurrentElement()->GetId()); }
        void OnAttach(Rml::Element*) override { ++attached; }
        void OnDetach(Rml::Element*) override { ++detached; }
        std::vector<Rml::String> targets;
        int attached = 0;
        int detached = 0;
    };
    Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element*) override {
        // Requests answered with null are counted too, so the three buttons in the test give three
        // calls but one listener.
        ++calls;
        // Returning before the map lookup matters: operator[] would insert an entry and spoil the
        // check on the number of listeners.
        if (value == "nothing")
            return nullptr;
        auto& slot = listeners[value];
        if (!slot)
            slot = std::make_unique<Listener>();
        return slot.get();
    }
    int calls = 0;
    // The instancer owns the listeners and hands out raw pointers, so it has to outlive the
    // elements they are attached to.
    std::map<Rml::String, std::unique_ptr<Listener>> listeners;
};

TEST_F(EngineTest, EventAttributesAttachThroughTheListenerInstancer) {
    SharingListenerInstancer instancer;
    Rml::Factory::RegisterEventListenerInstancer(&instancer);
    Rml::ElementDocument* doc = Load("<rml><body><button id=\"b1\" onclick=\"open_mods:4\"/>"
                                     "<button id=\"b2\" onclick=\"open_mods:4\"/>"
                                     "<button id=\"b3\" onclick=\"nothing\"/></body></rml>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(instancer.calls, 3);
    ASSERT_EQ(instancer.listeners.size(), 1u);
    auto* shared = instancer.listeners["open_mods:4"].get();
    // b1 and b2 share the listener for the same attribute value, and OnAttach runs once for each
    // element.
    EXPECT_EQ(shared->attached, 2);
    doc->GetElementById("b1")->Click();
    doc->GetElementById("b2")->Click();
    doc->GetElementById("b3")->Click();
    EXPECT_EQ(shared->targets, (std::vector<Rml::String>{"b1", "b2"}));

    Rml::Element* b1 = doc->GetElementById("b1");
    // Changing the attribute asks the instancer again, which is the fourth call, and attaches a
    // separate "start_game" listener to b1. b2 keeps the shared one.
    b1->SetAttribute("onclick", Rml::String("start_game"));
    EXPECT_EQ(instancer.calls, 4);
    EXPECT_EQ(shared->detached, 1) << "the attribute's old listener is replaced";
    shared->targets.clear();
    b1->Click();
    EXPECT_TRUE(shared->targets.empty());
    EXPECT_EQ(instancer.listeners["start_game"]->targets, (std::vector<Rml::String>{"b1"}));
    b1->RemoveAttribute("onclick");
    b1->Click();
    // Still the single click from before the removal: the second one no longer reaches the
    // listener.
    EXPECT_EQ(instancer.listeners["start_game"]->targets.size(), 1u);

    // Listeners outliving their element get OnDetach when it dies.
    context->UnloadDocument(doc);
    context->Update();
    // The first detach came from replacing b1's attribute, the second from b2 being destroyed with
    // the document.
    EXPECT_EQ(shared->detached, 2);
    Rml::Factory::RegisterEventListenerInstancer(nullptr);
}

TEST_F(EngineTest, RemovingADocumentClearsContextPointers) {
    Rml::ElementDocument* keep = Load("<rml><body id=\"keep\"/></rml>");
    Rml::ElementDocument* doc = Load("<rml><body><div id=\"d\"><span id=\"s\">x</span></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    Rml::Element* span = doc->GetElementById("s");
    ASSERT_TRUE(span->Focus());
    context->SetHoverElement(span);
    ASSERT_EQ(context->GetFocusElement(), span);
    // Only the span was set as the hover element, but the pseudo-class also reaches its ancestor.
    ASSERT_TRUE(doc->GetElementById("d")->IsPseudoClassSet("hover"));

    // RemoveChild hands ownership to the caller. The document therefore stays alive for the checks
    // below and is destroyed only at removed.reset().
    Rml::ElementPtr removed = doc->GetParentNode()->RemoveChild(doc);
    ASSERT_EQ(removed.get(), doc);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    EXPECT_NE(context->GetFocusElement(), span);
    // Focus falls back to the root element, neither to null nor to the remaining document.
    EXPECT_EQ(context->GetFocusElement(), context->GetRootElement());
    EXPECT_EQ(context->GetNumDocuments(), 1);
    EXPECT_EQ(context->GetDocument(0), keep);
    EXPECT_EQ(doc->GetContext(), nullptr);
    removed.reset();
    // Moving the focus and updating after the destruction would touch any pointer to the removed
    // nodes that the context still held.
    EXPECT_TRUE(keep->Focus());
    context->Update();
}

TEST_F(EngineTest, DetachedTreesMoveBetweenDocuments) {
    Rml::ElementDocument* a = context->CreateDocument();
    Rml::ElementDocument* b = context->CreateDocument();
    Rml::Element* row = a->AppendChild(a->CreateElement("div"));
    // The cell is created by b but attached under a row of a. Ownership follows the tree, not the
    // creator.
    Rml::Element* cell = row->AppendChild(b->CreateElement("span"));
    EXPECT_EQ(cell->GetOwnerDocument(), a);
    Rml::ElementPtr moved = a->RemoveChild(row);
    // Only the row was removed, so this checks that detaching clears the owner of the whole
    // subtree.
    EXPECT_EQ(cell->GetOwnerDocument(), nullptr);
    b->AppendChild(std::move(moved));
    EXPECT_EQ(cell->GetOwnerDocument(), b);
    EXPECT_EQ(cell->GetContext(), context);
    EXPECT_EQ(a->RemoveChild(cell), nullptr) << "not a child";
    Rml::Element* first = b->InsertBefore(b->CreateElement("p"), row);
    EXPECT_EQ(b->GetChild(0), first);
    EXPECT_EQ(first->GetNextSibling(), row);
    EXPECT_EQ(row->GetPreviousSibling(), first);
    // The false argument adds the element as a non-DOM child. The plain count leaves it out, 2
    // against 3, and GetNumChildren(true) includes it.
    Rml::Element* non_dom = b->AppendChild(b->CreateElement("scrollbar"), false);
    EXPECT_EQ(b->GetNumChildren(), 2);
    EXPECT_EQ(b->GetNumChildren(true), 3);
    b->AppendChild(b->CreateElement("q"));
    EXPECT_EQ(b->GetChild(2)->GetTagName(), "q") << "DOM children stay before the others";
    // The order is now p, row div, q, scrollbar: the later append was placed in front of the
    // non-DOM child.
    EXPECT_EQ(b->GetChild(3), non_dom);
    // The replaced element is returned with its ownership; holding it keeps "first" valid for the
    // comparison.
    Rml::ElementPtr replaced = b->ReplaceChild(b->CreateElement("h1"), first);
    EXPECT_EQ(replaced.get(), first);
    EXPECT_EQ(b->GetChild(0)->GetTagName(), "h1");
}

TEST_F(EngineTest, IdsClassesAndQueries) {
    Rml::ElementDocument* doc = Load("<rml><body><div id=\"window\" mouse-active=\"\"><div class=\"row b\">"
                                     "<span id=\"s1\" class=\"b\" type=\"x\">1</span></div>"
                                     "<p id=\"p\"><span id=\"s2\">2</span></p></div></body></rml>");
    ASSERT_NE(doc, nullptr);
    // A null first_id means that nothing may match. An empty one marks rows whose first match, the
    // div with class "row b", has no id, so only the count is checked. With a selector list the
    // first result follows document order: s1 comes first although "p > span" is written before
    // ".row > span".
    const struct {
        const char* selector;
        const char* first_id;
        size_t count;
    } cases[] = {
        {"#s2", "s2", 1},
        {"span", "s1", 2},
        {".b", "", 2},
        {"div > span", "s1", 1},
        {"#window span", "s1", 2},
        {"#window[mouse-active] .b", "", 2},
        {"[type=x]", "s1", 1},
        {"[type='y']", nullptr, 0},
        {"p > span, .row > span", "s1", 2},
        {"span:hover", nullptr, 0},
        {"#window > span", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        Rml::ElementList all;
        doc->QuerySelectorAll(all, c.selector);
        EXPECT_EQ(all.size(), c.count);
        Rml::Element* first = doc->QuerySelector(c.selector);
        if (!c.first_id) {
            EXPECT_EQ(first, nullptr);
        } else if (*c.first_id) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->GetId(), c.first_id);
        }
    }
    // A selector that cannot be parsed gives the same null result as one without matches.
    for (const char* bad : {"", "#", "a >", "[x", ".", "a,,b", "a ! b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(doc->QuerySelector(bad), nullptr);
    }
    Rml::Element* s2 = doc->GetElementById("s2");
    s2->SetId("Button-1048576");
    // Lookup by id has to follow the change: the old id stops matching at once, and the new one,
    // hyphen and digits included, works in lookups and selectors.
    EXPECT_EQ(doc->GetElementById("s2"), nullptr);
    EXPECT_EQ(doc->GetElementById("Button-1048576"), s2);
    EXPECT_EQ(doc->QuerySelector("#Button-1048576"), s2);
    s2->SetClass("on", true);
    // Changing a class through the API also updates the class attribute, while SetClassNames
    // replaces the whole list and so drops "on".
    EXPECT_EQ(s2->GetAttribute<Rml::String>("class", ""), "on");
    s2->SetClassNames("a b");
    EXPECT_TRUE(s2->IsClassSet("b"));
    EXPECT_FALSE(s2->IsClassSet("on"));
    s2->SetPseudoClass("hover", true);
    // Pseudo-classes are matched against the element's current state; the same selector found
    // nothing in the table above.
    EXPECT_TRUE(s2->Matches("span:hover"));
}

TEST(RmlLifetime, DocumentOutsideEveryContextOutlivesShutdown) {
    rml_test::RecordingSystem system;
    Rml::SetSystemInterface(&system);
    // Allocated by hand because its lifetime must span more than the library's: it is created
    // before Initialise and deleted after Shutdown.
    auto* dummy = new Rml::ElementDocument("");
    ASSERT_TRUE(Rml::Initialise());
    Rml::ElementPtr div = dummy->CreateElement("div");
    // The property and the child give the destructor something to release once the library has
    // shut down.
    div->SetProperty("width", "10px");
    dummy->AppendChild(std::move(div));
    Rml::Context* context = Rml::CreateContext("main", {100, 100});
    ASSERT_NE(context, nullptr);
    // Context names are unique, so a second request for "main" returns null instead of the
    // existing context.
    EXPECT_EQ(Rml::CreateContext("main", {1, 1}), nullptr);
    Rml::Shutdown();
    // Shutdown destroys the remaining contexts itself, so the pointer from CreateContext must not
    // be used after it.
    EXPECT_EQ(Rml::GetNumContexts(), 0);
    delete dummy;
    // The recording system is a local object, so the library's pointer to it is cleared before it
    // goes out of scope, and after the delete, so that it is still in place while the document is
    // destroyed.
    Rml::SetSystemInterface(nullptr);
}

} // namespace
