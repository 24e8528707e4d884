// The draw hook on the software Vulkan device: a document with a red box, a
// half-transparent blue box over it and a line of text, drawn into a B8G8R8A8 target
// and read back.
#include <filesystem>

#include <rml/FontEngineInterface.h>

#include "recompui/recompui.h"
#include "recompui/ui_basic_elements.h"
#include "recompui/ui_context.h"
#include "test_support/readback_target.h"
#include "test_support/shared_vulkan_device.h"
#include "ui_state_impl.h"

namespace {

using namespace ruzid;

std::string find_dejavu() {
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/local/share/fonts/truetype/dejavu"}) {
        const std::filesystem::path path = std::filesystem::path(dir) / "DejaVuSans.ttf";
        if (std::filesystem::exists(path))
            return path.string();
    }
    return {};
}

class UiDrawTest : public test_support::SharedVulkanDevice {
protected:
    void SetUp() override {
        test_support::SharedVulkanDevice::SetUp();
        if (IsSkipped())
            return;
        recompui::detail::InputServices services;
        services.is_game_started = [] { return true; };
        services.all_input_disabled = [] { return false; };
        recompui::detail::set_input_services(services);
        recompui::init_hook(renderInterface, device);
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        recompui::shutdown();
        recompui::detail::set_input_services({});
    }
};

TEST_F(UiDrawTest, BoxesAndTextReachTheTarget) {
    const std::string font = find_dejavu();
    if (font.empty())
        GTEST_SKIP() << "DejaVuSans.ttf is not installed (fonts-dejavu-core)";
    ASSERT_TRUE(Rml::LoadFontFace(font));

    const recompui::ContextId context = recompui::create_context();
    context.open();
    recompui::Element* root = context.get_root_element();
    auto box = [&](float x, float y, recompui::Color color) {
        auto* element = context.create_element<recompui::Element>(root);
        element->set_position(recompui::Position::Absolute);
        element->set_left(x, recompui::Unit::Px);
        element->set_top(y, recompui::Unit::Px);
        element->set_width(40, recompui::Unit::Px);
        element->set_height(40, recompui::Unit::Px);
        element->set_background_color(color);
    };
    box(10, 10, {255, 0, 0, 255});
    box(30, 30, {0, 0, 255, 128});
    auto* label = context.create_element<recompui::Label>(root, "Quillmoor", recompui::LabelStyle::Normal);
    label->set_position(recompui::Position::Absolute);
    label->set_left(4, recompui::Unit::Px);
    label->set_top(80, recompui::Unit::Px);
    label->set_font_family("DejaVu Sans");
    label->set_font_size(24, recompui::Unit::Px);
    label->set_color({255, 255, 255, 255});
    context.close();
    recompui::show_context(context, "");

    constexpr uint32_t width = 128;
    constexpr uint32_t height = 128;
    test_support::ReadbackTarget target(device, width, height, RenderFormat::B8G8R8A8_UNORM);
    // Two frames: text is laid out once its font face is known, the second frame
    // draws what the first laid out.
    std::vector<uint8_t> pixels;
    for (int frame = 0; frame < 2; frame++) {
        pixels = target.frame(recompui::draw_hook);
    }

    auto pixel = [&](uint32_t x, uint32_t y) { return pixels.data() + (y * width + x) * 4; }; // B, G, R, A
    struct Probe {
        uint32_t x, y;
        int b, g, r;
    } probes[] = {
        {15, 15, 0, 0, 255},   // red alone
        {40, 40, 128, 0, 127}, // blue at half alpha over red
        {60, 60, 128, 0, 0},   // blue at half alpha over the black clear
        {120, 10, 0, 0, 0},    // untouched
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(testing::Message() << probe.x << "," << probe.y);
        const uint8_t* p = pixel(probe.x, probe.y);
        EXPECT_NEAR(p[0], probe.b, 2);
        EXPECT_NEAR(p[1], probe.g, 2);
        EXPECT_NEAR(p[2], probe.r, 2);
    }
    int lit = 0;
    for (uint32_t y = 80; y < 110; y++) {
        for (uint32_t x = 0; x < width; x++)
            lit += pixel(x, y)[1] > 128 ? 1 : 0;
    }
    EXPECT_GT(lit, 20) << "the text line drew white pixels";
}

} // namespace
