/*
 * Checks the life of UI contexts and of the elements and styles they own: how ids are handed out,
 * who may open a context, how queued updates reach elements, and what destruction leaves behind. A
 * test creates a context, opens it, either by hand or through a scoped Opened, builds resources in
 * it, and calls process_updates to deliver queued work before reading the RmlUi tree. Resource
 * calls act on the context that is currently open, so creating or looking up a resource outside
 * that window ends the process. The stylesheet set by init_styling is shared state that carries
 * over into contexts created later.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "recompui/recompui.h"
#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "support/ui_fixture.h"

namespace {

using recompui::ContextId;
using recompui::Element;
using recompui::EventType;
using recompui::ResourceId;
using ui_test::Opened;
using ui_test::RecordingElement;

using ContextIds = ui_test::UiTest;
using ContextQueues = ui_test::UiTest;
using ContextLifetime = ui_test::UiTest;
using ContextErrors = ui_test::UiTest;

// Elements and styles draw slots from one sequence: the element takes slot 0 and the style slot 1,
// and only the element's id carries the 0x40000000 bit. The element's text id leaves that bit out
// and prints the rest in decimal, so 0x40100000 becomes 0x00100000, which is 1048576.
TEST_F(ContextIds, FirstContextAndResourcesGetTheFirstKeys) {
    const ContextId id = recompui::create_context();
    EXPECT_EQ(id.slot_id, 0x00100000u);
    Opened opened(id);
    Element* element = id.create_element<Element>(id.get_root_element());
    EXPECT_EQ(element->resource_id.slot_id, 0x40100000u);
    EXPECT_EQ(element->get_id(), "Element-1048576");
    EXPECT_EQ(element->get_rml_element()->GetId(), "Element-1048576");
    recompui::Style* style = id.create_style();
    EXPECT_EQ(style->resource_id.slot_id, 0x00100001u);
    // Dereferencing a ResourceId looks it up in the open context, so this has to run while opened
    // is alive.
    EXPECT_EQ(*style->resource_id, style);
    EXPECT_EQ(element->resource_id.as_element(), element);
}

// A destroyed context's id may still be held by a caller. Its getters then answer false, even
// though a fresh context captures by default, and its setters do nothing instead of ending the
// process.
TEST_F(ContextIds, StaleIdsReadAsNotCapturingAndIgnoreSetters) {
    const ContextId id = recompui::create_context();
    EXPECT_TRUE(id.captures_input());
    EXPECT_TRUE(id.captures_mouse());
    id.set_captures_mouse(false);
    EXPECT_FALSE(id.captures_mouse());
    recompui::destroy_context(id);
    EXPECT_FALSE(id.captures_input());
    id.set_captures_input(true);
    EXPECT_FALSE(id.captures_input());
    EXPECT_EQ(recompui::get_context_from_document(nullptr), ContextId::null());
}

TEST_F(ContextIds, OpenIfNotAlreadyAndTryClose) {
    // With nothing open, try_close_current_context returns the null id, where close() would be
    // fatal.
    EXPECT_EQ(recompui::try_close_current_context(), ContextId::null());
    const ContextId id = recompui::create_context();
    EXPECT_TRUE(id.open_if_not_already());
    // False means the context was open already, so a caller knows that the matching close is not
    // its own to make.
    EXPECT_FALSE(id.open_if_not_already());
    EXPECT_EQ(recompui::get_current_context(), id);
    EXPECT_EQ(recompui::try_close_current_context(), id);
    EXPECT_EQ(recompui::current_context_or_none(), ContextId::null());
}

TEST_F(ContextIds, AnotherThreadsOpenWaitsUntilClose) {
    const ContextId id = recompui::create_context();
    id.open();
    // Atomic because this thread reads the flag while the other one may be writing it.
    std::atomic<bool> opened_there{false};
    std::thread other([&] {
        id.open();
        opened_there = true;
        id.close();
    });
    // Gives the other thread time to reach its open() and block there. A slow start can't fail the
    // test, since the flag would still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened_there.load());
    // Must come before join(): the other thread waits in open() until this close, so the reverse
    // order would deadlock.
    id.close();
    other.join();
    EXPECT_TRUE(opened_there.load());
}

TEST_F(ContextErrors, MisuseEndsTheProcessWithItsMessage) {
    // Each text goes unescaped into the regular expression below, so a new message containing
    // characters special to it needs escaping.
    const struct {
        const char* text;
        std::function<void()> misuse;
    } cases[] = {
        {"Attempted to open a UI context without closing another UI context",
         [] {
             const ContextId id = recompui::create_context();
             id.open();
             // The second open is fatal even for the same context, because it comes from the
             // thread that already holds it. An open from a different thread waits instead.
             id.open();
         }},
        {"Attempted to open an invalid UI context",
         [] {
             const ContextId id = recompui::create_context();
             recompui::destroy_context(id);
             id.open();
         }},
        {"Attempted to close a UI context without one being open", [] { recompui::create_context().close(); }},
        {"Attempted to close a different UI context than the one that's open",
         [] {
             const ContextId a = recompui::create_context();
             const ContextId b = recompui::create_context();
             a.open();
             b.close();
         }},
        {"Attempted to destroy an invalid UI element", [] { recompui::destroy_context(ContextId{0x00100005u}); }},
        {"Attempted to create a UI resource with no open UI context",
         [] { recompui::create_context().create_style(); }},
        {"Attempted to destroy a UI resource that doesn't exist in the current context",
         [] {
             const ContextId id = recompui::create_context();
             id.open();
             id.destroy_resource(ResourceId{0x40100007u});
         }},
        {"Attempted to get the document of an invalid UI context",
         [] {
             const ContextId id = recompui::create_context();
             recompui::destroy_context(id);
             id.get_document();
         }},
        {"Attempted to update a UI element in a different UI context than the one that's open",
         [] {
             const ContextId id = recompui::create_context();
             id.open();
             id.queue_element_update(ResourceId{0x40100009u});
         }},
        {"Failed to get a UI resource from the current open UI context",
         [] {
             const ContextId id = recompui::create_context();
             id.open();
             *ResourceId{0x00100003u};
         }},
        {"Internal error in UI context", [] { recompui::create_context().process_updates(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // EXPECT_EXIT runs the misuse in a child process, so contexts left open or destroyed there
        // don't affect the next case. The child has to exit with code 1 and print the message on
        // stderr.
        EXPECT_EXIT(c.misuse(), testing::ExitedWithCode(1),
                    std::string("\\[ERROR\\] Fatal error in mod - ") + c.text + "\\.\n");
    }
    // 21 has no message of its own and so gets the fallback text.
    EXPECT_STREQ(recompui::context_error_text(static_cast<recompui::ContextErrorType>(21)), "Unknown UI context error");
}

TEST_F(ContextQueues, UpdatesAreDeliveredOnceAndSkippedForDestroyedElements) {
    const ContextId id = recompui::create_context();
    Opened opened(id);
    auto* kept = id.create_element<RecordingElement>(id.get_root_element(), 0u, "kept");
    auto* gone = id.create_element<RecordingElement>(id.get_root_element(), 0u, "gone");
    kept->queue_update();
    kept->queue_update();
    gone->queue_update();
    // The update queued for gone is still pending here. process_updates has to skip it, and the
    // test must not touch gone from now on.
    id.get_root_element()->remove_child(gone->resource_id);
    id.process_updates();
    // One for being stored, merged with the two queued: a single Update.
    EXPECT_EQ(kept->count(EventType::Update), 1);
    ASSERT_EQ(kept->log.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(kept->log[0].variant));

    // An update queued while updates are delivered waits for the next pass.
    kept->on_event = [&](const recompui::Event&) { kept->queue_update(); };
    // This pass brings the count to 2, and the handler queues one more while it runs. Delivering
    // that one in the same pass would never end, so it is left for the next call, which brings the
    // count to 3.
    kept->queue_update();
    id.process_updates();
    EXPECT_EQ(kept->count(EventType::Update), 2);
    // Cleared first so that the last pass delivers the waiting update without queuing another.
    kept->on_event = nullptr;
    id.process_updates();
    EXPECT_EQ(kept->count(EventType::Update), 3);
}

// An element that sets its text while it is being built, before it has an id.
class SelfLabelled : public Element {
public:
    // The final true makes this a text element; without it set_text would be ignored, as the plain
    // element in the next test shows.
    explicit SelfLabelled(Element* parent) : Element(parent, 0, "span", true) { set_text("from constructor"); }
};

// Covers text set before an element is stored, set twice, set on an element removed before the
// pass, and set on an element that takes no text. The later text wins, markup characters are
// escaped, and a newline turns into a br element, so "a<b>\nc" yields three child nodes.
TEST_F(ContextQueues, TextChangesApplyInOrderOnceStored) {
    const ContextId id = recompui::create_context();
    Opened opened(id);
    Element* root = id.get_root_element();
    auto* label = id.create_element<Element>(root, 0u, "span", true);
    label->set_text("first");
    label->set_text("a<b>\nc");
    auto* early = id.create_element<SelfLabelled>(root);
    auto* dropped = id.create_element<SelfLabelled>(root);
    // Leaves a pending text change whose element is gone by the time process_updates runs.
    root->remove_child(dropped->resource_id);
    auto* plain = id.create_element<Element>(root);
    plain->set_text("ignored: not a text element");
    id.process_updates();
    EXPECT_EQ(label->get_rml_element()->GetNumChildren(), 3); // "a<b>", <br/>, "c"
    EXPECT_EQ(early->get_rml_element()->GetNumChildren(), 1);
    EXPECT_EQ(plain->get_rml_element()->GetNumChildren(), 0);
    EXPECT_EQ(early->get_rml_element()->GetInnerRML(), "from constructor");
    EXPECT_EQ(label->get_rml_element()->GetInnerRML(), "a&lt;b&gt;<br/>c");
}

TEST_F(ContextLifetime, InitStylingReportsAMissingFileAndEmptyContextsGetNoSheet) {
    testing::internal::CaptureStderr();
    recompui::init_styling("/nonexistent/recomp.rcss");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open UI stylesheet: /nonexistent/recomp.rcss\n");
    // A failed load leaves no sheet behind, and a context created afterwards still gets a
    // document, just an unstyled one.
    EXPECT_EQ(recompui::create_context().get_document()->GetStyleSheetContainer(), nullptr);

    testing::internal::CaptureStderr();
    recompui::init_styling(write_file("empty.rcss", ""));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("UI stylesheet is empty or unreadable: "), std::string::npos);

    // The sheet has to be loaded before the context is created, as the document is expected to
    // have it from the start.
    recompui::init_styling(write_file("recomp.rcss", "div { width: 10px; }"));
    const ContextId styled = recompui::create_context();
    EXPECT_NE(styled.get_document()->GetStyleSheetContainer(), nullptr);
    recompui::init_styling("/nonexistent/recomp.rcss"); // leave no sheet for later tests
}

TEST_F(ContextLifetime, EmptyContextsFillTheWindowAndMapTheirDocument) {
    const ContextId id = recompui::create_context();
    Rml::ElementDocument* document = id.get_document();
    ASSERT_NE(document, nullptr);
    // A new context's document exists but stays hidden until something shows it.
    EXPECT_FALSE(document->IsShown());
    EXPECT_EQ(recompui::get_context_from_document(document), id);
    EXPECT_EQ(document->GetLocalProperty(Rml::PropertyId::Width)->ToString(), "100%");
    EXPECT_EQ(document->GetLocalProperty(Rml::PropertyId::Display)->Get<int>(), 5);
}

// Two documents are loaded, and destroying both contexts removes only the one made for the empty
// context. The file's document stays loaded, yet it must no longer map to a context.
TEST_F(ContextLifetime, DestroyRemovesAnEmptyContextsDocumentAndKeepsAFileContexts) {
    const auto file = write_file("menu.rml", "<rml><body><div id=\"window\"/></body></rml>");
    const ContextId from_file = recompui::create_context(file);
    Rml::ElementDocument* file_document = from_file.get_document();
    ASSERT_NE(file_document, nullptr);
    const ContextId empty = recompui::create_context();
    Rml::ElementDocument* empty_document = empty.get_document();
    ASSERT_EQ(main_context->GetNumDocuments(), 2);
    {
        // Children of a wrapping root are destroyed once (ASan checks), and a child of
        // a text element outlives its parent's set_text.
        Opened opened(from_file);
        Element* root = from_file.get_root_element();
        Element* top = from_file.create_element<Element>(root);
        from_file.create_element<Element>(top);
        Element* label = from_file.create_element<Element>(root, 0u, "span", true);
        // Creating a child under a text element is allowed but reported on stderr. The capture
        // checks that something was written, without fixing the wording.
        testing::internal::CaptureStderr();
        Element* under_label = from_file.create_element<Element>(label);
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
        label->set_text("replaces the label's content");
        from_file.process_updates();
        // Touches the child after its parent's text was replaced, which would be a use after free
        // if set_text had destroyed it.
        under_label->set_attribute("title", "still alive");
        // An element without a parent can't be reached from the root, so destroying the context
        // has to find it another way.
        from_file.create_element<Element>(static_cast<Element*>(nullptr));
    }
    recompui::destroy_context(from_file);
    recompui::destroy_context(empty);
    EXPECT_EQ(main_context->GetNumDocuments(), 1);
    EXPECT_EQ(main_context->GetDocument(0), file_document);
    EXPECT_EQ(recompui::get_context_from_document(file_document), ContextId::null());
    EXPECT_EQ(recompui::get_context_from_document(empty_document), ContextId::null());
}

// The context itself stays usable: only its document is null, while the root element still accepts
// children.
TEST_F(ContextLifetime, AFileThatFailsToLoadLeavesNoDocument) {
    const ContextId id = recompui::create_context(std::filesystem::path("/nonexistent/menu.rml"));
    EXPECT_EQ(id.get_document(), nullptr);
    Opened opened(id);
    EXPECT_NE(id.create_element<Element>(id.get_root_element()), nullptr);
}

TEST_F(ContextLifetime, DestroyAllDestroysParentlessSubtreesOnce) {
    const ContextId id = recompui::create_context();
    {
        Opened opened(id);
        // Free 70 slots, slot 10 first, so that reuse hands the parent slot 10 and its
        // child slot 0: the child's slot comes first in slot order.
        std::vector<recompui::Style*> styles;
        for (int i = 0; i < 70; ++i)
            styles.push_back(id.create_style());
        // Freed slots are reused in the order they were freed, so 10 comes back first and 0 next.
        id.destroy_resource(styles[10]);
        for (int i = 0; i < 70; ++i)
            if (i != 10)
                id.destroy_resource(styles[i]);
        Element* detached = id.create_element<Element>(static_cast<Element*>(nullptr));
        Element* child = id.create_element<Element>(detached);
        // The low 20 bits of an id are the slot index, for example 0x40100000 gives 0. These
        // asserts confirm the setup, since other slots would not put the child ahead of its
        // parent.
        ASSERT_EQ(detached->resource_id.slot_id & 0xFFFFF, 10u);
        ASSERT_EQ(child->resource_id.slot_id & 0xFFFFF, 0u);
        id.create_element<Element>(id.get_root_element());
    }
    recompui::destroy_all_contexts();
    EXPECT_EQ(main_context->GetNumDocuments(), 0);
    // Destroying every context also starts the ids over, so the next context gets the very first
    // key again.
    EXPECT_EQ(recompui::create_context().slot_id, 0x00100000u);
}

} // namespace
