// Every settings enum is stored as text: each row round-trips, and anything that is
// not exactly a row's text reads as the first row.
#include <string>
#include <vector>

#include <SDL_hints.h>
#include <gtest/gtest.h>

#include "zorv/config/config.h"

namespace {

using nlohmann::json;
namespace renderer = zaduzudavov::renderer;
using namespace zorv::config;

// Writes every value of E from 0 to texts.size() - 1 and checks text and read-back.
template <typename E> void expect_rows(const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const E value = static_cast<E>(i);
        const json written = value;
        EXPECT_EQ(written, json(texts[i]));
        EXPECT_EQ(written.get<E>(), value);
    }
    // A value past the table writes the first row's text.
    EXPECT_EQ(json(static_cast<E>(texts.size() + 4)), json(texts[0]));
}

TEST(SettingsEnums, EveryRowRoundTrips) {
    expect_rows<renderer::Resolution>({"Original", "Original2x", "Auto"});
    expect_rows<renderer::WindowMode>({"Windowed", "Fullscreen"});
    expect_rows<renderer::HUDRatioMode>({"Original", "Clamp16x9", "Full"});
    expect_rows<renderer::GraphicsApi>({"Auto", "D3D12", "Vulkan", "Metal"});
    expect_rows<renderer::AspectRatio>({"Original", "Expand", "Manual"});
    expect_rows<renderer::Antialiasing>({"None", "MSAA2X", "MSAA4X", "MSAA8X"});
    expect_rows<renderer::RefreshRate>({"Original", "Display", "Manual"});
    expect_rows<renderer::HighPrecisionFramebuffer>({"Auto", "On", "Off"});
    expect_rows<TargetingMode>({"Switch", "Hold"});
    expect_rows<zorv::input::BackgroundInputMode>({"On", "Off"});
    expect_rows<AutosaveMode>({"On", "Off"});
    expect_rows<CameraInvertMode>({"InvertNone", "InvertX", "InvertY", "InvertBoth"});
    expect_rows<AnalogCamMode>({"On", "Off"});
    expect_rows<HUDMode>({"Default", "AlwaysVisible"});
    expect_rows<MinimapMode>({"Default", "Hold", "Hidden"});
}

TEST(SettingsEnums, UnmatchedValuesReadTheFirstRow) {
    EXPECT_EQ(json("MSAA8X").get<renderer::Antialiasing>(), renderer::Antialiasing::MSAA8X);
    const struct {
        const char* what;
        json value;
    } cases[] = {
        {"other case", "msaa8x"},
        {"number of a row", 3},
        {"boolean", true},
        {"null", nullptr},
        {"trailing space", "MSAA8X "},
        {"array of the text", json::array({"MSAA8X"})},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.get<renderer::Antialiasing>(), renderer::Antialiasing::None);
    }
    // A number where text is expected is not taken as the value either.
    EXPECT_EQ(json(2).get<renderer::Resolution>(), renderer::Resolution::Original);
}

} // namespace

namespace {

TEST(SettingsAccessors, BackgroundInputModeSetsSdlsHint) {
    zorv::input::set_background_input_mode(zorv::input::BackgroundInputMode::Off);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    zorv::input::set_background_input_mode(zorv::input::BackgroundInputMode::On);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
    EXPECT_EQ(zorv::input::get_background_input_mode(), zorv::input::BackgroundInputMode::On);
}

} // namespace
