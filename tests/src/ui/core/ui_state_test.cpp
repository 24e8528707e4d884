// The UI state in the render hooks: lifetime, the shown stack and its reports, event
// attributes, the pixel ratio and a thread editing a shown context during frames.
#include <atomic>
#include <thread>

#include "recompui/ui_basic_elements.h"
#include "recompui/ui_prompt.h"
#include "ui_state_fixture.h"

namespace {

using recompui::ContextId;
using ui_state_test::UiStateTest;
using ui_state_test::world;

// The launcher context exists before the first frame, as its non-null id shows, but it is not yet
// on the shown stack. Drawing a frame puts it there, so the two shown checks after frame() depend
// on that call.
TEST_F(UiStateTest, TheFirstFrameBeforeTheGameShowsTheLauncher) {
    const ContextId launcher = recompui::get_launcher_context_id();
    ASSERT_FALSE(launcher.is_null());
    EXPECT_FALSE(recompui::get_prompt_context_id().is_null());
    EXPECT_FALSE(recompui::is_any_context_shown());
    frame();
    EXPECT_TRUE(recompui::is_context_shown(launcher));
    EXPECT_TRUE(recompui::is_any_context_shown());
    // A logged draw call or a created buffer is enough here, so the check passes if the frame
    // reached the device in either way.
    EXPECT_EQ(device.log.matching("frame.drawIndexedInstanced").size() > 0 ||
                  !device.log.matching("device.createBuffer").empty(),
              true);
}

TEST_F(UiStateTest, AfterTheGameStartsAnEmptyFrameDrawsNoUi) {
    // Set before the frame is drawn, because that frame would otherwise put up the launcher. The
    // log is cleared next so that the final check sees just the calls made by this frame.
    world.game_started = true;
    device.log.clear();
    frame();
    EXPECT_FALSE(recompui::is_any_context_shown());
    EXPECT_TRUE(device.log.matching("frame.").empty());
}

TEST_F(UiStateTest, ShowingTwiceStacksTwiceAndOneHideRemovesBoth) {
    const ContextId context = recompui::create_context();
    testing::internal::CaptureStderr();
    {
        // Reports made under the lock show their box only once it is released.
        recompui::detail::UiStateLock lock;
        recompui::show_context(context, "");
        recompui::show_context(context, "");
        EXPECT_TRUE(world.boxes.empty());
        // The second show is reported as a mistake but still pushes an entry, which is why the
        // stack holds 2.
        EXPECT_EQ(recompui::detail::shown_contexts().size(), 2u);
    }
    // The lock has been released by now, so the box held back inside the block appears. One show
    // was a duplicate, so there is one message.
    EXPECT_EQ(world.boxes, (std::vector<std::string>{"Attemped to show the same context twice"}));
    // One hide takes out both entries, which leaves the next hide with nothing to remove and makes
    // it report an error.
    recompui::hide_context(context);
    EXPECT_FALSE(recompui::is_context_shown(context));
    recompui::hide_context(context);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ERROR] Attemped to show the same context twice\n"), std::string::npos);
    EXPECT_NE(err.find("[ERROR] Attemped to hide a context that isn't shown\n"), std::string::npos);
    // One box came from the duplicate show and one from the second hide.
    EXPECT_EQ(world.boxes.size(), 2u);
}

TEST_F(UiStateTest, CaptureFlagsFollowTheStack) {
    const ContextId context = recompui::create_context();
    // The flags belong to the context and may be set while it is hidden. They count towards the
    // global checks once the context is on the stack.
    context.set_captures_input(true);
    context.set_captures_mouse(false);
    EXPECT_FALSE(recompui::is_context_capturing_input());
    recompui::show_context(context, "");
    EXPECT_TRUE(recompui::is_context_capturing_input());
    EXPECT_FALSE(recompui::is_context_capturing_mouse());
    recompui::hide_all_contexts();
    EXPECT_FALSE(recompui::is_context_capturing_input());
    EXPECT_FALSE(recompui::is_any_context_shown());
}

TEST_F(UiStateTest, AContextWhoseDocumentFailedToLoadIsNeverShown) {
    testing::internal::CaptureStderr();
    const ContextId broken = recompui::create_context(std::filesystem::path("no-such-menu.rml"));
    // Showing the broken context writes to stderr and leaves it off the stack.
    recompui::show_context(broken, "");
    EXPECT_FALSE(recompui::is_context_shown(broken));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("document did not load"), std::string::npos);
}

void record_handler(const std::string& param, Rml::Event&);
// Both handlers append here, so it is cleared before a dispatch. An entry is the handler's prefix
// followed by the parameter it was given.
std::vector<std::string> handled;
void record_handler(const std::string& param, Rml::Event&) { handled.push_back("first" + param); }
void second_handler(const std::string& param, Rml::Event&) { handled.push_back("second" + param); }

TEST_F(UiStateTest, EventAttributesBindToTheFirstRegisteredHandler) {
    handled.clear();
    recompui::UiEventListenerInstancer instancer;
    recompui::register_event(instancer, "go", record_handler);
    recompui::register_event(instancer, "go", second_handler);
    Rml::Event event(Rml::ObserverPtr<Rml::Element>(), Rml::EventId::Invalid, "click", Rml::Dictionary(), false);
    // The value is split at its first colon, and the parameter keeps that colon: "go:a:b" runs
    // "go" with ":a:b", giving "first:a:b". Without a colon the parameter is empty.
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {{"go", "first"}, {"go:arg", "first:arg"}, {"go:a:b", "first:a:b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        handled.clear();
        Rml::EventListener* listener = instancer.InstanceEventListener(c.value, nullptr);
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(instancer.InstanceEventListener(c.value, nullptr), listener) << "one listener per value";
        listener->ProcessEvent(event);
        EXPECT_EQ(handled, (std::vector<std::string>{c.expected}));
    }
    EXPECT_EQ(instancer.InstanceEventListener("unknown:x", nullptr), nullptr);
}

// The ratio is the height divided by 1080, so 2160 gives 2 and 540 gives 0.5.
TEST_F(UiStateTest, PixelRatioFollowsTheFramebufferHeight) {
    struct Case {
        uint32_t height;
        float ratio;
    } cases[] = {{1080, 1.0f}, {2160, 2.0f}, {540, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        frame(c.height);
        EXPECT_FLOAT_EQ(state().context->GetDensityIndependentPixelRatio(), c.ratio);
        EXPECT_EQ(state().context->GetDimensions().y, int(c.height));
    }
}

TEST_F(UiStateTest, DeinitThenShutdownTearsDownOnce) {
    recompui::deinit_hook();
    EXPECT_EQ(recompui::detail::get_ui_state(), nullptr);
    EXPECT_FALSE(Rml::IsInitialised());
    // The state is already gone at this point, so shutdown must cope with finding none.
    recompui::shutdown();
    recompui::draw_hook(list.get(), nullptr); // no UI state: nothing happens
    // Rebuilt for the fixture's own teardown.
    recompui::init_hook(&interface, &device);
}

TEST_F(UiStateTest, AThreadEditsAShownContextWhileFramesAreDrawn) {
    const ContextId context = recompui::create_context();
    recompui::show_context(context, "");
    // Atomic because the main thread writes it while the editor thread reads it.
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        int round = 0;
        while (!stop.load()) {
            // Edits are made between open and close, and closing at the end of the round gives the
            // frames a chance to run between rounds.
            context.open();
            auto* label = context.create_element<recompui::Label>(
                context.get_root_element(), "line " + std::to_string(round), recompui::LabelStyle::Normal);
            label->set_text("edited " + std::to_string(round));
            // The counter is raised before the test, so the children are cleared after 8 labels
            // and the tree stays small however long the thread runs.
            if (++round % 8 == 0)
                context.clear_children();
            context.close();
        }
    });
    for (int i = 0; i < 200; i++)
        frame();
    // The flag has to be set before the join, or the editor loop would never end. The join comes
    // before the locals captured by reference go out of scope.
    stop.store(true);
    editor.join();
    EXPECT_TRUE(recompui::is_context_shown(context));
}

} // namespace
