// The debug window's draw hook on the software Vulkan device: an open window with
// one line of text lights pixels of an R8G8B8A8 target (a format other than the
// swap chain's usual one); a closed window draws nothing.
#include <cstdint>
#include <vector>

#include "test_support/debug_window.h"
#include "test_support/readback_target.h"
#include "test_support/shared_vulkan_device.h"
#include "zorv/debug_ui/backend.h"
#include "zorv/debug_ui/debug_ui.h"

namespace {

namespace dbg = zorv::debug_ui;

constexpr uint32_t size = 256;

using DebugWindowDrawTest = test_support::SharedVulkanDevice;

// The pixels of a frame drawn by the window that are no longer the clear's black.
int lit_pixels(test_support::ReadbackTarget& target) {
    const std::vector<uint8_t> pixels = target.frame(dbg::backend::ve64_draw_hook);
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1 : 0;
    }
    return lit;
}

TEST_F(DebugWindowDrawTest, AnOpenWindowDrawsAndAClosedOneDoesNot) {
    test_support::HeadlessDebugWindow window(renderInterface, device, size, size);
    test_support::ReadbackTarget target(device, size, size, ruzid::RenderFormat::R8G8B8A8_UNORM);

    EXPECT_EQ(lit_pixels(target), 0) << "closed";

    test_support::HeadlessDebugWindow::open_frame();
    dbg::text("Quillmoor");
    dbg::ui_frame_end();
    const int lit = lit_pixels(target);
    EXPECT_GT(lit, 100) << "the window and its text";
    EXPECT_LT(lit, static_cast<int>(size * size)) << "the window leaves part of the target untouched";

    test_support::HeadlessDebugWindow::key_down(SDL_SCANCODE_F9);
    dbg::ui_frame_begin();
    EXPECT_FALSE(dbg::is_open());
    EXPECT_EQ(lit_pixels(target), 0) << "closed again";
}

} // namespace
