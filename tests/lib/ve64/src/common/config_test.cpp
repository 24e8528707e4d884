/*
 * Pins down the default settings, the limits that validation enforces, and the way the data folder
 * and the file paths in it are chosen. The settings tests change a default-constructed object,
 * call validate and compare the result, so they touch nothing outside the object. The folder tests
 * do depend on outside state: they run in a fixture that redirects HOME, because detectDataPath
 * reads that variable and looks at what exists on disk. The last test covers how paths are derived
 * from a folder that the caller gives.
 */
#include "common/ve64_common.h"

#include <gtest/gtest.h>

#include "test_support/temporary_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using VE64::UserConfiguration;
namespace fs = std::filesystem;

// Defaults are compared field by field because other code and saved settings can come to rely on
// them; a changed default should fail here first. The copy is validated so that the untouched
// original remains to compare against.
TEST(UserConfiguration, DefaultsAreInRangeAndValidateKeepsThem) {
    UserConfiguration c;
    EXPECT_EQ(c.graphicsAPI, UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_EQ(c.resolution, UserConfiguration::Resolution::WindowIntegerScale);
    EXPECT_EQ(c.filtering, UserConfiguration::Filtering::AntiAliasedPixelScaling);
    EXPECT_EQ(c.upscale2D, UserConfiguration::Upscale2D::ScaledOnly);
    // This is 16/9 rounded to float and widened to double. Comparing with 16.0 / 9.0 would fail,
    // since that double is 1.7777777777777777.
    EXPECT_EQ(c.aspectTarget, 1.7777777910232544);
    EXPECT_EQ(c.extAspectTarget, 1.7777777910232544);
    EXPECT_EQ(c.resolutionMultiplier, 2.0);
    EXPECT_EQ(c.refreshRateTarget, 60);
    EXPECT_TRUE(c.threePointFiltering);
    EXPECT_TRUE(c.idleWorkActive);
    EXPECT_FALSE(c.developerMode);
    UserConfiguration v = c;
    v.validate();
    EXPECT_EQ(v.graphicsAPI, c.graphicsAPI);
    EXPECT_EQ(v.aspectTarget, c.aspectTarget);
    EXPECT_EQ(v.downsampleMultiplier, 1);
}

// Each case puts one field out of range, or picks an API value, and names the result that validate
// must leave. The lambdas capture nothing, which is what lets them convert to plain function
// pointers.
TEST(UserConfiguration, ValidateClampsEveryField) {
    struct Case {
        const char* name;
        void (*set)(UserConfiguration&);
        bool (*check)(const UserConfiguration&);
    };
    // Numbers move to the nearest limit: a refresh rate of 5 becomes 10 and 5000 becomes 1000.
    // Most enums behave the same way, so antialiasing 9 ends at MSAA8X and filtering -1 at
    // Nearest. The graphics API differs: a value that cannot be used falls back to Automatic from
    // either side, because the nearest enumerator would be an arbitrary choice of backend. The
    // lower aspect limit is 0.1 as a float widened to double, hence its long decimal form.
    const Case cases[] = {
        {"downsample 0", [](UserConfiguration& c) { c.downsampleMultiplier = 0; },
         [](const UserConfiguration& c) { return c.downsampleMultiplier == 1; }},
        {"downsample 40", [](UserConfiguration& c) { c.downsampleMultiplier = 40; },
         [](const UserConfiguration& c) { return c.downsampleMultiplier == 32; }},
        {"refresh 5", [](UserConfiguration& c) { c.refreshRateTarget = 5; },
         [](const UserConfiguration& c) { return c.refreshRateTarget == 10; }},
        {"refresh 5000", [](UserConfiguration& c) { c.refreshRateTarget = 5000; },
         [](const UserConfiguration& c) { return c.refreshRateTarget == 1000; }},
        {"aspect 0", [](UserConfiguration& c) { c.aspectTarget = 0.0; },
         [](const UserConfiguration& c) { return c.aspectTarget == 0.10000000149011612; }},
        {"ext aspect 1000", [](UserConfiguration& c) { c.extAspectTarget = 1000.0; },
         [](const UserConfiguration& c) { return c.extAspectTarget == 100.0; }},
        {"multiplier 50", [](UserConfiguration& c) { c.resolutionMultiplier = 50.0; },
         [](const UserConfiguration& c) { return c.resolutionMultiplier == 32.0; }},
        {"multiplier -1", [](UserConfiguration& c) { c.resolutionMultiplier = -1.0; },
         [](const UserConfiguration& c) { return c.resolutionMultiplier == 0.0; }},
        {"display buffering 7", [](UserConfiguration& c) { c.displayBuffering = 7; },
         [](const UserConfiguration& c) { return c.displayBuffering == 1; }},
        {"display buffering -3", [](UserConfiguration& c) { c.displayBuffering = -3; },
         [](const UserConfiguration& c) { return c.displayBuffering == 0; }},
        {"api D3D12", [](UserConfiguration& c) { c.graphicsAPI = UserConfiguration::GraphicsAPI::D3D12; },
         [](const UserConfiguration& c) { return c.graphicsAPI == UserConfiguration::GraphicsAPI::Automatic; }},
        {"api negative", [](UserConfiguration& c) { c.graphicsAPI = static_cast<UserConfiguration::GraphicsAPI>(-4); },
         [](const UserConfiguration& c) { return c.graphicsAPI == UserConfiguration::GraphicsAPI::Automatic; }},
        {"api 9", [](UserConfiguration& c) { c.graphicsAPI = static_cast<UserConfiguration::GraphicsAPI>(9); },
         [](const UserConfiguration& c) { return c.graphicsAPI == UserConfiguration::GraphicsAPI::Automatic; }},
        {"api Metal kept", [](UserConfiguration& c) { c.graphicsAPI = UserConfiguration::GraphicsAPI::Metal; },
         [](const UserConfiguration& c) { return c.graphicsAPI == UserConfiguration::GraphicsAPI::Metal; }},
        {"antialiasing 9",
         [](UserConfiguration& c) { c.antialiasing = static_cast<UserConfiguration::Antialiasing>(9); },
         [](const UserConfiguration& c) { return c.antialiasing == UserConfiguration::Antialiasing::MSAA8X; }},
        {"filtering -1", [](UserConfiguration& c) { c.filtering = static_cast<UserConfiguration::Filtering>(-1); },
         [](const UserConfiguration& c) { return c.filtering == UserConfiguration::Filtering::Nearest; }},
        {"hardware resolve 5",
         [](UserConfiguration& c) { c.hardwareResolve = static_cast<UserConfiguration::HardwareResolve>(5); },
         [](const UserConfiguration& c) { return c.hardwareResolve == UserConfiguration::HardwareResolve::Automatic; }},
    };
    // A fresh default object per case keeps one case's bad value from affecting the next, and the
    // trace names the case that failed.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UserConfiguration c;
        k.set(c);
        c.validate();
        EXPECT_TRUE(k.check(c));
    }
}

TEST(UserConfiguration, GraphicsAPIAndSampleCounts) {
    using API = UserConfiguration::GraphicsAPI;
    using AA = UserConfiguration::Antialiasing;
    EXPECT_FALSE(UserConfiguration::isGraphicsAPISupported(API::D3D12));
    EXPECT_TRUE(UserConfiguration::isGraphicsAPISupported(API::Vulkan));
    EXPECT_TRUE(UserConfiguration::isGraphicsAPISupported(API::Automatic));
    // Only Automatic is replaced by a concrete choice here; an explicit Metal passes through
    // unchanged.
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(API::Automatic), API::Vulkan);
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(API::Metal), API::Metal);
    EXPECT_EQ(UserConfiguration::msaaSampleCount(AA::None), 1u);
    EXPECT_EQ(UserConfiguration::msaaSampleCount(AA::MSAA2X), 2u);
    EXPECT_EQ(UserConfiguration::msaaSampleCount(AA::MSAA4X), 4u);
    EXPECT_EQ(UserConfiguration::msaaSampleCount(AA::MSAA8X), 8u);
    // A value outside the named settings gives one sample, the same as None, so the count does not
    // depend on validate having run.
    EXPECT_EQ(UserConfiguration::msaaSampleCount(static_cast<AA>(4)), 1u);
    UserConfiguration c;
    c.antialiasing = AA::MSAA4X;
    // The member form takes its setting from the object's own antialiasing field and must agree
    // with the static one.
    EXPECT_EQ(c.msaaSampleCount(), 4u);
}

// These two groups of settings have no validation step in this test, so the constructed values
// themselves are the contract.
TEST(EmulatorAndEnhancementConfiguration, Defaults) {
    const VE64::EmulatorConfiguration e;
    EXPECT_TRUE(e.postBlendNoise);
    EXPECT_FALSE(e.postBlendNoiseNegative);
    EXPECT_TRUE(e.renderToRAM);
    EXPECT_TRUE(e.copyWithGPU);
    const VE64::EnhancementConfiguration h;
    EXPECT_TRUE(h.reinterpretationFixULS);
    EXPECT_EQ(h.presentationMode, VE64::EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_TRUE(h.removeBlackBorders);
    EXPECT_TRUE(h.fixRectLR);
    EXPECT_FALSE(h.forceBranch);
    EXPECT_TRUE(h.fixBilerpMismatch);
    EXPECT_TRUE(h.framebufferFastPath);
    EXPECT_FALSE(h.scaleLOD);
}

// Points HOME at a fresh temporary folder for the test's lifetime.
class TemporaryHome : public ::testing::Test {
protected:
    // Must stay declared before home: members are initialised in declaration order, and home is
    // read from this object.
    test_support::TemporaryHome temporary_{"ve64-home"};
    const fs::path home = temporary_.path();
};

// The location is decided anew on each call, so creating .config between the two calls moves the
// answer from the home folder into .config. The app id gains a leading dot in both places.
TEST_F(TemporaryHome, DataPathIsUnderConfigWhenItExists) {
    EXPECT_EQ(VE64::UserPaths::detectDataPath("ve64"), home / ".ve64");
    fs::create_directory(home / ".config");
    EXPECT_EQ(VE64::UserPaths::detectDataPath("ve64"), home / ".config" / ".ve64");
}

TEST_F(TemporaryHome, ConfigAsAFileStillCounts) {
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // lookup. Only the existence of .config counts, not whether it is a folder.
    std::ofstream(home / ".config") << "x";
    EXPECT_EQ(VE64::UserPaths::detectDataPath("ve64"), home / ".config" / ".ve64");
}

TEST_F(TemporaryHome, UnsetHomeFallsBackToTheAccountsHome) {
    // The fixture has set HOME, so it has to be removed here for the fallback to be reached.
    unsetenv("HOME");
    const fs::path detected = VE64::UserPaths::detectDataPath("ve64");
    // The account database may or may not know a home here; when it does, the
    // folder name is still derived from the app id.
    if (!detected.empty()) {
        // Only the last component is compared, because the real account may or may not have a
        // .config folder, which changes the parent.
        EXPECT_EQ(detected.filename(), ".ve64");
    }
}

TEST(UserPaths, SetupDerivesTheFilePathsOnlyFromANonEmptyPath) {
    VE64::UserPaths paths;
    EXPECT_TRUE(paths.isEmpty());
    paths.setupPaths("/data/.ve64");
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.gamesPath, fs::path("/data/.ve64/games"));
    EXPECT_EQ(paths.configurationPath, fs::path("/data/.ve64/ve64.json"));
    EXPECT_EQ(paths.imguiPath, fs::path("/data/.ve64/ve64-imgui.ini"));
    EXPECT_EQ(paths.logPath, fs::path("/data/.ve64/ve64.log"));
    // An empty path makes the object report itself empty but leaves the earlier file paths in
    // place. Callers must therefore ask isEmpty and not judge by a single path such as imguiPath.
    paths.setupPaths("");
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(paths.imguiPath, fs::path("/data/.ve64/ve64-imgui.ini"));
}

} // namespace
