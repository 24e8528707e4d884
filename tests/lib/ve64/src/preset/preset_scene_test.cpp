// Scene presets: reading defaults differ from the constructor's, and every key is kept.
#include "preset_fixture.h"

namespace {

using VE64::PresetScene;
using VE64::PresetSceneLibrary;

class PresetSceneTest : public preset_test::PresetTest {};

// A preset with only a name shows what absent keys become. The colours and tonemap values checked
// here read as 0, while ambient estimation reads as on and its intensity as 0.03.
TEST_F(PresetSceneTest, AbsentKeysReadAsZeroNotAsTheConstructor) {
    PresetSceneLibrary library;
    ASSERT_TRUE(loadText(library, R"({"presets": [{"name": "s"}]})"));
    const PresetScene& s = library.presets.at("s");
    EXPECT_TRUE(s.estimateAmbientLight);
    EXPECT_FLOAT_EQ(s.ambientLightIntensity, 0.03f);
    EXPECT_EQ(s.ambientBaseColor, hlslpp::float3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.eyeLightSpecularColor, hlslpp::float3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.tonemapExposure, 0.0f);
    EXPECT_EQ(s.tonemapWhite, 0.0f);
    EXPECT_EQ(s.lumaUpdateTime, 0.0f);

    // The constructor's values are the ones a scene made in code starts from. An exposure of 0.35
    // here against 0 above shows that the reader does not simply leave a new preset as it is.
    const PresetScene made;
    EXPECT_TRUE(made.enabled);
    EXPECT_FLOAT_EQ(made.tonemapExposure, 0.35f);
    EXPECT_FLOAT_EQ(made.tonemapWhite, 1.05f);
    EXPECT_FLOAT_EQ(made.minLuminance, 0.3f);
    EXPECT_EQ(made.luminanceRange, 0.0f);
    EXPECT_FLOAT_EQ(made.lumaUpdateTime, 1.1f);
    EXPECT_EQ(made.ambientNoGIColor, hlslpp::float3(0.03f, 0.03f, 0.03f));
}

TEST_F(PresetSceneTest, AllFourteenKeysRoundTrip) {
    // The numbers differ from one another, so two keys swapped in writing or reading would be
    // noticed. Ambient estimation is off because an absent key would read as on.
    PresetSceneLibrary library;
    PresetScene& s = library.presets["s"];
    s.estimateAmbientLight = false;
    s.ambientLightIntensity = 1.0f;
    s.ambientBaseColor = hlslpp::float3(1.0f, 2.0f, 3.0f);
    s.ambientNoGIColor = hlslpp::float3(4.0f, 5.0f, 6.0f);
    s.eyeLightDiffuseColor = hlslpp::float3(7.0f, 8.0f, 9.0f);
    s.eyeLightSpecularColor = hlslpp::float3(10.0f, 11.0f, 12.0f);
    s.giDiffuseStrength = 13.0f;
    s.giBackgroundStrength = 14.0f;
    s.tonemapExposure = 15.0f;
    s.tonemapWhite = 16.0f;
    s.tonemapBlack = 17.0f;
    // Negative on purpose: the value must come back without being clamped to 0.
    s.minLuminance = -18.0f;
    s.luminanceRange = 19.0f;
    s.lumaUpdateTime = 2.0f;
    ASSERT_TRUE(library.save(path("s.json")));
    // The saved text is parsed on its own, so a key that is missing from the file, or a new one,
    // changes the count even if the round trip still matches.
    const nlohmann::json written = nlohmann::json::parse(read("s.json"));
    EXPECT_EQ(written["presets"][0].size(), 16u) << "fourteen keys, the name and enabled";
    const PresetSceneLibrary back = roundTrip(library);
    const PresetScene& r = back.presets.at("s");
    EXPECT_FALSE(r.estimateAmbientLight);
    EXPECT_EQ(r.ambientLightIntensity, 1.0f);
    EXPECT_EQ(r.ambientBaseColor, s.ambientBaseColor);
    EXPECT_EQ(r.ambientNoGIColor, s.ambientNoGIColor);
    EXPECT_EQ(r.eyeLightDiffuseColor, s.eyeLightDiffuseColor);
    EXPECT_EQ(r.eyeLightSpecularColor, s.eyeLightSpecularColor);
    EXPECT_EQ(r.giDiffuseStrength, 13.0f);
    EXPECT_EQ(r.giBackgroundStrength, 14.0f);
    EXPECT_EQ(r.tonemapExposure, 15.0f);
    EXPECT_EQ(r.tonemapWhite, 16.0f);
    EXPECT_EQ(r.tonemapBlack, 17.0f);
    EXPECT_EQ(r.minLuminance, -18.0f);
    EXPECT_EQ(r.luminanceRange, 19.0f);
    EXPECT_EQ(r.lumaUpdateTime, 2.0f);
}

} // namespace
