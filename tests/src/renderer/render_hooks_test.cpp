#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "zorv/renderer/render_hooks.h"

namespace {

std::string calls;

void init_a(ruzid::RenderInterface*, ruzid::RenderDevice*) { calls += "initA "; }
void draw_a(ruzid::RenderCommandList*, ruzid::RenderFramebuffer*) { calls += "drawA "; }
void deinit_a() { calls += "deinitA "; }
void init_b(ruzid::RenderInterface*, ruzid::RenderDevice*) { calls += "initB "; }
void draw_b(ruzid::RenderCommandList* list, ruzid::RenderFramebuffer* framebuffer) {
    calls += (list == reinterpret_cast<ruzid::RenderCommandList*>(0x10) &&
              framebuffer == reinterpret_cast<ruzid::RenderFramebuffer*>(0x20))
                 ? "drawB "
                 : "drawB(wrong arguments) ";
}
void deinit_b() { calls += "deinitB "; }

// The registry only grows for the life of the process, and the renderer's slots are
// set by its first registration: both are seen in a process of their own (the death
// test re-runs the executable for this test alone), which ends with the checks' result.
void registerTwoTriplesAndRunThem() {
    EXPECT_EQ(VE64::GetRenderHookDraw(), nullptr);
    zorv::renderer::add_hook(init_a, draw_a, deinit_a);
    // The first registration installs the dispatchers once.
    EXPECT_EQ(VE64::GetRenderHookInit(), &zorv::renderer::init_hook);
    EXPECT_EQ(VE64::GetRenderHookDraw(), &zorv::renderer::draw_hook);
    EXPECT_EQ(VE64::GetRenderHookDeinit(), &zorv::renderer::deinit_hook);
    zorv::renderer::add_hook(init_b, draw_b, deinit_b);
    EXPECT_EQ(zorv::renderer::registered_hooks().size(), 2u);

    VE64::GetRenderHookInit()(nullptr, nullptr);
    VE64::GetRenderHookDraw()(reinterpret_cast<ruzid::RenderCommandList*>(0x10),
                              reinterpret_cast<ruzid::RenderFramebuffer*>(0x20));
    VE64::GetRenderHookDeinit()();
    EXPECT_EQ(calls, "initA initB drawA drawB deinitA deinitB ");
}

TEST(RenderHooks, TriplesRunInRegistrationOrderThroughTheRendererSlots) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            registerTwoTriplesAndRunThem();
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(RenderHooksDeathTest, ATripleMustBeComplete) {
    EXPECT_DEATH(zorv::renderer::add_hook(init_a, nullptr, deinit_a), "needs all three hook functions");
}

} // namespace
