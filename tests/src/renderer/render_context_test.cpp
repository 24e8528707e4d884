// The host render context: the settings mapping, the anti-aliasing and resolution-scale
// rules, and a context on the recording fake device - its setup line, configuration
// changes and the authored 4:3 override read from synthetic RDRAM.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_shared_queue_resources.h"
#include "test_support/fake_render_device.h"
#include "test_support/temporary_home.h"
#include "zaduzudavov/gfx.h"
#include "zorv/renderer/render_context.h"

namespace {

namespace gfx = zaduzudavov::renderer;
using UC = VE64::UserConfiguration;

// Covers how resolution and downsampling combine. Original2x with downsampling 4 renders at 2 x 4
// = 8 times the size and scales down by 4, while downsampling 0 counts as 1. Auto and unknown
// values use window scaling and ignore the downsampling option.
TEST(RenderContextMapping, SettingsMapOntoTheRenderersConfiguration) {
    struct Case {
        const char* name;
        gfx::Resolution res;
        int32_t ds;
        UC::Resolution resolution;
        double multiplier;
        int32_t downsample;
    };
    const Case cases[] = {
        {"Original2x ds 0", gfx::Resolution::Original2x, 0, UC::Resolution::Manual, 2.0, 1},
        {"Original2x ds 1", gfx::Resolution::Original2x, 1, UC::Resolution::Manual, 2.0, 1},
        {"Original2x ds 4", gfx::Resolution::Original2x, 4, UC::Resolution::Manual, 8.0, 4},
        {"Original ds 3", gfx::Resolution::Original, 3, UC::Resolution::Manual, 3.0, 3},
        {"Auto keeps the multiplier", gfx::Resolution::Auto, 4, UC::Resolution::WindowIntegerScale, 5.0, 1},
        {"unknown is Auto", static_cast<gfx::Resolution>(9), 4, UC::Resolution::WindowIntegerScale, 5.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UC user;
        // A starting value that no manual case produces, so still reading 5.0 afterwards shows
        // that the mapping left the multiplier alone.
        user.resolutionMultiplier = 5.0;
        gfx::GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        zorv::renderer::set_application_user_config(user, config);
        EXPECT_EQ(user.resolution, c.resolution);
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier);
        EXPECT_EQ(user.downsampleMultiplier, c.downsample);
        EXPECT_EQ(user.displayBuffering, 1);
        EXPECT_EQ(user.filtering, UC::Filtering::AntiAliasedPixelScaling);
    }
}

// Casts numbers beyond the enumerators to show that each option has its own fallback: the aspect
// ratio ends at Manual, anti-aliasing at 8X, the framebuffer format at Automatic and the refresh
// rate at Original.
TEST(RenderContextMapping, HudRatioAndOutOfRangeValuesEndInRange) {
    UC user;
    gfx::GraphicsConfig config;
    config.hr_option = gfx::HUDRatioMode::Clamp16x9;
    config.ar_option = static_cast<gfx::AspectRatio>(3);
    config.msaa_option = static_cast<gfx::Antialiasing>(4);
    config.hpfb_option = static_cast<gfx::HighPrecisionFramebuffer>(3);
    config.rr_option = static_cast<gfx::RefreshRate>(7);
    zorv::renderer::set_application_user_config(user, config);
    EXPECT_EQ(user.extAspectRatio, UC::AspectRatio::Manual);
    // This is 16/9 as a double, compared exactly.
    EXPECT_EQ(user.extAspectTarget, 1.7777777777777777);
    EXPECT_EQ(user.aspectRatio, UC::AspectRatio::Manual);
    EXPECT_EQ(user.antialiasing, UC::Antialiasing::MSAA8X);
    EXPECT_EQ(user.internalColorFormat, UC::InternalColorFormat::Automatic);
    EXPECT_EQ(user.refreshRate, UC::RefreshRate::Original);

    // The same user configuration is mapped a second time, so the values from the first pass have
    // to be overwritten.
    config.hr_option = gfx::HUDRatioMode::Full;
    config.hpfb_option = gfx::HighPrecisionFramebuffer::Off;
    zorv::renderer::set_application_user_config(user, config);
    EXPECT_EQ(user.extAspectRatio, UC::AspectRatio::Expand);
    EXPECT_EQ(user.internalColorFormat, UC::InternalColorFormat::Standard);
}

TEST(RenderContextMapping, GraphicsApisMapBothWays) {
    const std::pair<gfx::GraphicsApi, UC::GraphicsAPI> pairs[] = {{gfx::GraphicsApi::Auto, UC::GraphicsAPI::Automatic},
                                                                  {gfx::GraphicsApi::D3D12, UC::GraphicsAPI::D3D12},
                                                                  {gfx::GraphicsApi::Vulkan, UC::GraphicsAPI::Vulkan},
                                                                  {gfx::GraphicsApi::Metal, UC::GraphicsAPI::Metal}};
    for (const auto& [host, renderer] : pairs) {
        SCOPED_TRACE(static_cast<int>(host));
        // The second argument is the value returned for an API the mapping does not know; known
        // ones must ignore it.
        EXPECT_EQ(zorv::renderer::to_ve64(host, UC::GraphicsAPI::Vulkan), renderer);
        gfx::GraphicsApi back = gfx::GraphicsApi::Auto;
        ASSERT_TRUE(zorv::renderer::map_graphics_api(renderer, back));
        EXPECT_EQ(back, host);
    }
    // 4 is one past the four APIs in the table. This direction returns the fallback, whereas the
    // reverse direction reports failure by returning false.
    EXPECT_EQ(zorv::renderer::to_ve64(static_cast<gfx::GraphicsApi>(4), UC::GraphicsAPI::Vulkan),
              UC::GraphicsAPI::Vulkan);
    gfx::GraphicsApi unused;
    EXPECT_FALSE(zorv::renderer::map_graphics_api(static_cast<UC::GraphicsAPI>(4), unused));
}

// The level is the length of the unbroken run of set bits above bit 0. 0xF gives 3, but 0xD has
// bit 1 clear and gives 0 despite its higher bits, and 0xB stops at the clear bit 2 and gives 1.
TEST(RenderContextMapping, MaximumAntialiasingFromTheSampleCountMask) {
    const std::pair<ruzid::RenderSampleCounts, int> cases[] = {{0x1, 0}, {0xD, 0}, {0x3, 1},
                                                               {0x7, 2}, {0xF, 3}, {0xB, 1}};
    for (const auto& [mask, level] : cases) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(zorv::renderer::compute_max_supported_aa(mask), level);
    }
}

// Window scaling divides the height by 240 and rounds up: 720 gives 3, and 721 already gives 4.
// The result never drops below 1 here, even for height 0. Manual uses its multiplier and Original
// uses 1, whatever the height.
TEST(RenderContextMapping, ResolutionScaleFollowsTheSwapChainHeight) {
    UC windowScale;
    windowScale.resolution = UC::Resolution::WindowIntegerScale;
    EXPECT_EQ(zorv::renderer::resolution_scale_for(windowScale, 720), 3.0f);
    EXPECT_EQ(zorv::renderer::resolution_scale_for(windowScale, 721), 4.0f);
    EXPECT_EQ(zorv::renderer::resolution_scale_for(windowScale, 100), 1.0f);
    EXPECT_EQ(zorv::renderer::resolution_scale_for(windowScale, 0), 1.0f);
    UC manual;
    manual.resolution = UC::Resolution::Manual;
    manual.resolutionMultiplier = 2.5;
    EXPECT_EQ(zorv::renderer::resolution_scale_for(manual, 720), 2.5f);
    UC original;
    original.resolution = UC::Resolution::Original;
    EXPECT_EQ(zorv::renderer::resolution_scale_for(original, 720), 1.0f);
}

// A context on the fake device over 8 MiB of synthetic RDRAM.
class RenderContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The renderer makes its data folder in the home folder.
        home.emplace("qmr-context");
        zaduzudavov::reset_graphics_state();
        // With tracing on, screen updates print extra lines, which would break the exact
        // comparisons of stderr.
        unsetenv("QMR_SCENE_TRACE");
        // Zeroed memory means that every test starts with game mode 0, menu 0 and no screen flag
        // set.
        rdram.assign(0x800000, 0);
    }
    void TearDown() override {
        // The pointer is empty when a test has already dropped its context or never started one.
        if (context != nullptr) {
            context->shutdown();
        }
        context.reset();
        zaduzudavov::reset_graphics_state();
        unsetenv("QMR_SCENE_TRACE");
        // The home folder goes last because the context may use the data folder inside it until it
        // is destroyed.
        home.reset();
    }

    // The context's start-up text on stderr.
    std::string start(const gfx::GraphicsConfig& config, bool sampleLocations = false) {
        // The constructor is not given a configuration, so the global one has to be set before the
        // context is built.
        gfx::set_graphics_config(config);
        zorv::renderer::VE64Context::Options options;
        // Puts the fake interface in place whichever API is asked for, so no test needs a real
        // graphics driver.
        options.createInterface = [sampleLocations](UC::GraphicsAPI) {
            auto device = std::make_unique<test_support::FakeRenderDevice>();
            device->swapChainWidth = 640;
            // A height of 720 makes the window scale 720 / 240 = 3.
            device->swapChainHeight = 720;
            // All four low bits are set, so the sample counts alone would allow the highest
            // anti-aliasing level; sampleLocations decides whether any of it is offered.
            device->sampleCounts = 0xF;
            device->capabilities.sampleLocations = sampleLocations;
            return std::make_unique<test_support::FakeRenderInterface>(std::move(device));
        };
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // The context works directly on this buffer, and later writes by a test must reach it, so
        // the vector must not be resized while the context exists.
        context = std::make_unique<zorv::renderer::VE64Context>(rdram.data(), gfx::WindowHandle{}, false, options);
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }

    // The mask turns a guest address into an offset within the 8 MiB, for example 0x80001234 into
    // 0x1234. The word is stored in host byte order.
    void writeWord(uint32_t address, uint32_t value) { std::memcpy(&rdram[address & 0x7FFFFF], &value, 4); }
    // Words are kept in host order, so on a little-endian host the bytes within each word are
    // reversed. The exclusive or with 3 corrects for that: guest offset 0 is stored at 3, and 5 at
    // 6.
    void writeByte(uint32_t address, uint8_t value) { rdram[(address & 0x7FFFFF) ^ 3] = value; }

    // One screen update's stderr.
    std::string screenUpdate() {
        testing::internal::CaptureStderr();
        context->update_game_aspect_override();
        return testing::internal::GetCapturedStderr();
    }

    // Takes no lock itself; code that touches the configuration fields holds configurationMutex.
    VE64::SharedQueueResources& shared() { return *context->application()->sharedQueueResources; }
    // Resets the flags that earlier updates raised, so that a flag seen afterwards belongs to the
    // change under test.
    void clearNewConfig() {
        std::lock_guard<std::mutex> lock(shared().configurationMutex);
        shared().newConfig = false;
        shared().newConfigResetTargets = false;
    }

    // Members are destroyed in reverse order, so the context goes before the memory it reads and
    // the home folder it uses.
    std::optional<test_support::TemporaryHome> home;
    std::vector<uint8_t> rdram;
    std::unique_ptr<zorv::renderer::VE64Context> context;
};

TEST_F(RenderContextTest, SetupReportsItsResultAndApi) {
    const std::string err = start(gfx::GraphicsConfig{});
    EXPECT_NE(err.find("[QMR] Initializing VE64 renderer\n"), std::string::npos);
    EXPECT_NE(err.find("[QMR] VE64 setup result: 0, graphics API: 1\n"), std::string::npos) << err;
    EXPECT_TRUE(context->valid());
    EXPECT_EQ(context->get_chosen_api(), gfx::GraphicsApi::Vulkan);
    EXPECT_EQ(context->get_resolution_scale(), 3.0f); // 720 rows in window-integer mode
    // Without programmable sample positions the menu offers no multisampling.
    EXPECT_EQ(zorv::renderer::VE64MaxMSAA(), 0);
    EXPECT_FALSE(zorv::renderer::VE64SamplePositionsSupported());
}

// An API that cannot be used must end in a context that exists but is not valid. It keeps the
// refused API as its choice, so the caller can tell which one failed.
TEST_F(RenderContextTest, RefusedApisLeaveAnInvalidContext) {
    const std::pair<gfx::GraphicsApi, const char*> cases[] = {
        {gfx::GraphicsApi::D3D12, "[QMR] VE64 setup result: 2, graphics API: 0\n"},
        {gfx::GraphicsApi::Metal, "[QMR] VE64 setup result: 2, graphics API: 2\n"}};
    for (const auto& [api, line] : cases) {
        SCOPED_TRACE(line);
        gfx::GraphicsConfig config;
        config.api_option = api;
        const std::string err = start(config);
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_FALSE(context->valid());
        EXPECT_EQ(context->get_setup_result(), gfx::SetupResult::InvalidGraphicsAPI);
        EXPECT_EQ(context->get_chosen_api(), api);
        // The next case builds a new context, and after the last one TearDown finds none to shut
        // down.
        context.reset();
    }
}

TEST_F(RenderContextTest, ConfigurationChangesPushAndRebuildOnlyWhatTheyNeed) {
    gfx::GraphicsConfig config;
    // Sample positions are switched on so that the multisampling change below can take effect.
    start(config, true);
    // Two equal configurations are no change, and the update reports that by returning false.
    EXPECT_FALSE(context->update_config(config, config));

    struct Case {
        const char* name;
        void (*change)(gfx::GraphicsConfig&);
        bool rebuilt;
    };
    const Case cases[] = {
        {"hud ratio", [](gfx::GraphicsConfig& c) { c.hr_option = gfx::HUDRatioMode::Full; }, false},
        {"msaa", [](gfx::GraphicsConfig& c) { c.msaa_option = gfx::Antialiasing::MSAA4X; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearNewConfig();
        // Set to false so that a rebuild can be seen: the update is expected to turn it true for
        // the multisampling change and to leave it for the HUD ratio.
        shared().interpolationProgress[0].renderingDone = false;
        gfx::GraphicsConfig changed = config;
        c.change(changed);
        EXPECT_TRUE(context->update_config(config, changed));
        // Taken after update_config has returned and released at the end of the pass, before
        // clearNewConfig locks the same non-recursive mutex again.
        std::lock_guard<std::mutex> lock(shared().configurationMutex);
        EXPECT_TRUE(shared().newConfig);
        EXPECT_TRUE(shared().newConfigResetTargets);
        EXPECT_EQ(shared().interpolationProgress[0].renderingDone, c.rebuilt);
    }
}

TEST_F(RenderContextTest, TheResultsMenuGetsTheAuthoredAspectOnceAndGivesItBack) {
    gfx::GraphicsConfig config;
    config.ar_option = gfx::AspectRatio::Expand;
    start(config);
    // With no special screen showing, an update neither prints nor overrides anything.
    EXPECT_EQ(screenUpdate(), "");

    writeWord(zorv::renderer::game_screen::game_mode, 1);
    // Menu 17 in game mode 1 switches the override on. The message marks the change only, so the
    // second update is silent.
    writeWord(zorv::renderer::game_screen::current_menu, 17);
    EXPECT_EQ(screenUpdate(), "[QMR] Authored 4:3 aspect override enabled\n");
    EXPECT_EQ(screenUpdate(), "");
    EXPECT_EQ(context->application()->userConfig.aspectRatio, UC::AspectRatio::Original);

    // A settings change while it is on keeps the authored aspect.
    gfx::GraphicsConfig manual = config;
    manual.ar_option = gfx::AspectRatio::Manual;
    gfx::set_graphics_config(manual);
    // The update still returns true, since the new setting has to be remembered for when the
    // override ends.
    EXPECT_TRUE(context->update_config(config, manual));
    EXPECT_EQ(context->application()->userConfig.aspectRatio, UC::AspectRatio::Original);

    // Leaving the menu restores Manual, the setting made in the meantime, and not the Expand that
    // was active when the override began.
    writeWord(zorv::renderer::game_screen::current_menu, 3);
    EXPECT_EQ(screenUpdate(), "[QMR] Authored 4:3 aspect override disabled\n");
    EXPECT_EQ(screenUpdate(), "");
    EXPECT_EQ(context->application()->userConfig.aspectRatio, UC::AspectRatio::Manual);
    std::lock_guard<std::mutex> lock(shared().configurationMutex);
    EXPECT_EQ(shared().userConfig.aspectRatio, UC::AspectRatio::Manual);
    // Returning to the player's aspect reaches the shared configuration without asking for the
    // render targets to be reset.
    EXPECT_FALSE(shared().newConfigResetTargets);
}

// Either flag is enough to hold the override. One is cleared and the other set before the next
// update, so the handover must print nothing, and the override ends only when both are off.
TEST_F(RenderContextTest, TrackMenuAndPostRaceScreensHoldTheOverride) {
    start(gfx::GraphicsConfig{});
    writeByte(zorv::renderer::game_screen::postrace_viewport, 1);
    EXPECT_EQ(screenUpdate(), "[QMR] Authored 4:3 aspect override enabled\n");
    writeByte(zorv::renderer::game_screen::postrace_viewport, 0);
    writeWord(zorv::renderer::game_screen::track_menu_active, 1);
    EXPECT_EQ(screenUpdate(), "");
    writeWord(zorv::renderer::game_screen::track_menu_active, 0);
    EXPECT_EQ(screenUpdate(), "[QMR] Authored 4:3 aspect override disabled\n");
}

TEST_F(RenderContextTest, TheSceneTracePrintsTheFirstSceneAndEachChange) {
    start(gfx::GraphicsConfig{});
    // Set after the context has started, so the variable has to be read during updates and not
    // once at start-up.
    setenv("QMR_SCENE_TRACE", "1", 1);
    // The first scene is printed even though both numbers are 0, so the trace cannot take zero to
    // mean that nothing has changed yet.
    EXPECT_EQ(screenUpdate(), "[QMR SCENE] gameMode=0 menuId=0\n");
    EXPECT_EQ(screenUpdate(), "");
    writeWord(zorv::renderer::game_screen::game_mode, 1);
    // Menu 5 does not turn on the aspect override, which keeps the trace line the only output.
    writeWord(zorv::renderer::game_screen::current_menu, 5);
    EXPECT_EQ(screenUpdate(), "[QMR SCENE] gameMode=1 menuId=5\n");
}

} // namespace
