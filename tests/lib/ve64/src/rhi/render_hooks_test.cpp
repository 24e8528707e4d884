/*
 * Checks that the three render hooks start as null, come back as stored, and are replaced together
 * by the next call, where null clears a hook.
 */
#include "rhi/ve64_render_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The hooks are plain functions without captured state, so they report through this global.
std::string calls;

void init(ruzid::RenderInterface*, ruzid::RenderDevice*) { calls += "init "; }
void draw(ruzid::RenderCommandList*, ruzid::RenderFramebuffer*) { calls += "draw "; }
void deinit() { calls += "deinit "; }

TEST(RenderHooks, StoredAndReturned) {
    calls.clear();
    EXPECT_EQ(VE64::GetRenderHookInit(), nullptr);
    EXPECT_EQ(VE64::GetRenderHookDraw(), nullptr);
    EXPECT_EQ(VE64::GetRenderHookDeinit(), nullptr);
    VE64::SetRenderHooks(init, draw, deinit);
    VE64::GetRenderHookInit()(nullptr, nullptr);
    VE64::GetRenderHookDraw()(nullptr, nullptr);
    VE64::GetRenderHookDeinit()();
    EXPECT_EQ(calls, "init draw deinit ");
    VE64::SetRenderHooks(nullptr, draw, nullptr);
    EXPECT_EQ(VE64::GetRenderHookInit(), nullptr);
    EXPECT_EQ(VE64::GetRenderHookDraw(), &draw);
    EXPECT_EQ(VE64::GetRenderHookDeinit(), nullptr);
    // The hooks outlive the test, so they are cleared to restore the null state expected at its
    // start.
    VE64::SetRenderHooks(nullptr, nullptr, nullptr);
}

} // namespace
