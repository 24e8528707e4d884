// Material presets: their file form, the attribute rows' bits and the lights a material
// places around a call.
#include "preset_fixture.h"

namespace {

using VE64::PresetMaterial;
using VE64::PresetMaterialLibrary;

// Names the suite for the tests that go through files; the attribute and light tests below need
// none.
class PresetMaterialTest : public preset_test::PresetTest {};

TEST_F(PresetMaterialTest, AnEmptyDescriptionOverridesNothing) {
    PresetMaterialLibrary library;
    // The second preset has a name but no description key, so it is not kept, while an empty
    // description is enough to keep the first.
    ASSERT_TRUE(loadText(library, R"({"presets": [{"name": "m", "description": {}}, {"name": "dropped"}]})"));
    ASSERT_EQ(library.presets.size(), 1u) << "a preset without a description is dropped";
    const PresetMaterial& m = library.presets.at("m");
    const interop::ExtraParams& d = m.description;
    // With no keys given, the specular colour and the multipliers read as 1, the roughness and the
    // colour mix as 0, and no attribute bit is set.
    EXPECT_EQ(d.specularColor, interop::float3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(d.specularExponent, 1.0f);
    EXPECT_EQ(d.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(d.shadowAlphaMultiplier, 1.0f);
    EXPECT_EQ(d.roughnessFactor, 0.0f);
    EXPECT_EQ(d.diffuseColorMix, interop::float4(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(d.enabledAttributes, 0u);
    EXPECT_EQ(m.lightScale, 1.0f);
    EXPECT_TRUE(m.interpolationEnabled);
    EXPECT_TRUE(m.lightPresetName.empty());

    // A material made in code starts with zeros where reading gives ones. The ones therefore come
    // from the reader and not from the constructor, while the light scale and interpolation agree
    // in both.
    const PresetMaterial made;
    EXPECT_EQ(made.description.specularColor, interop::float3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(made.description.solidAlphaMultiplier, 0.0f);
    EXPECT_EQ(made.lightScale, 1.0f);
    EXPECT_TRUE(made.interpolationEnabled);
}

// The fields get values other than their reading defaults, so a key that is lost on the way out or
// in shows up as a difference.
TEST_F(PresetMaterialTest, EveryFieldRoundTrips) {
    PresetMaterialLibrary library;
    PresetMaterial& m = library.presets["m"];
    m.enabled = false;
    interop::ExtraParams& d = m.description;
    d.ignoreNormalFactor = 0.1f;
    d.uvDetailScale = -2.0f;
    d.reflectionFactor = 0.3f;
    d.reflectionFresnelFactor = 0.4f;
    d.roughnessFactor = 0.5f;
    d.refractionFactor = 1.5f;
    d.shadowCatcherFactor = 0.7f;
    d.specularColor = interop::float3(2.0f, 3.0f, 4.0f);
    d.specularExponent = 50.0f;
    d.solidAlphaMultiplier = 2.0f;
    d.shadowAlphaMultiplier = 3.0f;
    d.depthOrderBias = -5.0f;
    d.shadowRayBias = 6.0f;
    d.selfLight = interop::float3(0.1f, 0.2f, 0.3f);
    // As a signed -1 this has all bits set. The file must hold it as 4294967295, and reading must
    // turn that back into the same bits.
    d.lightGroupMaskBits = -1;
    d.diffuseColorMix = interop::float4(0.1f, 0.2f, 0.3f, 0.4f);
    d.rspLightDiffuseMix = 0.9f;
    d.depthDecalBias = 8.0f;
    // The low 19 bits, all set.
    d.enabledAttributes = 0x7FFFF;
    m.lightPresetName = "lamps";
    m.lightPrimColorTint = 0.1f;
    m.lightPrimAlphaAttenuation = 0.2f;
    m.lightEnvColorTint = 0.3f;
    m.lightEnvAlphaAttenuation = 0.4f;
    m.lightScale = 5.0f;
    m.interpolationEnabled = false;
    ASSERT_TRUE(library.save(path("m.json")));
    EXPECT_NE(read("m.json").find("\"lightGroupMaskBits\": 4294967295"), std::string::npos) << "as unsigned";
    const PresetMaterialLibrary back = roundTrip(library);
    const PresetMaterial& r = back.presets.at("m");
    EXPECT_FALSE(r.enabled);
    // A byte comparison covers the whole struct at once and allows no tolerance, so the floats
    // must come back from their text form exactly.
    EXPECT_EQ(std::memcmp(&r.description, &m.description, sizeof(interop::ExtraParams)), 0);
    EXPECT_EQ(r.lightPresetName, "lamps");
    EXPECT_EQ(r.lightPrimColorTint, 0.1f);
    EXPECT_EQ(r.lightPrimAlphaAttenuation, 0.2f);
    EXPECT_EQ(r.lightEnvColorTint, 0.3f);
    EXPECT_EQ(r.lightEnvAlphaAttenuation, 0.4f);
    EXPECT_EQ(r.lightScale, 5.0f);
    EXPECT_FALSE(r.interpolationEnabled);
}

// The attribute bits and the values are separate. Setting 0x10 and 0x80 gives 0x90, and clearing
// 0x10 leaves 0x80, while the roughness stays at 0.25 for when a row is ticked again.
TEST(PresetMaterialEditor, UntickingARowKeepsItsValue) {
    PresetMaterial m;
    m.description.roughnessFactor = 0.25f;
    VE64::PresetMaterialLibraryInspector::setAttribute(m, 0x10, true);
    VE64::PresetMaterialLibraryInspector::setAttribute(m, 0x80, true);
    VE64::PresetMaterialLibraryInspector::setAttribute(m, 0x10, false);
    EXPECT_EQ(m.description.enabledAttributes, 0x80u);
    EXPECT_EQ(m.description.roughnessFactor, 0.25f);
}

// Scale and place, then tint by the call's colours: each factor only when above 0.
TEST(PresetMaterialLights, LightsAreScaledPlacedAndTinted) {
    VE64::PresetLightsLibrary lights;
    VE64::PresetLights::Light light;
    light.enabled = true;
    light.description.position = interop::float3(1.0f, 2.0f, 3.0f);
    light.description.attenuationRadius = 100.0f;
    light.description.diffuseColor = interop::float3(1.0f, 1.0f, 1.0f);
    light.description.specularColor = interop::float3(0.5f, 0.5f, 0.5f);
    light.description.groupBits = 7;
    lights.presets["lamps"].lights["on"] = light;
    // The same light goes in a second time, switched off. It must be left out, which is why a
    // single light is expected below.
    light.enabled = false;
    lights.presets["lamps"].lights["off"] = light;
    lights.presets["lamps"].enabled = false; // not consulted for materials

    const hlslpp::float4 prim(0.5f, 1.0f, 0.0f, 0.5f);
    const hlslpp::float4 env(1.0f, 0.0f, 1.0f, 0.0f);
    // The radius starts as 100 x 2 = 200. A tint moves the colour toward the call's by its factor:
    // half of primitive red 0.5 gives 1 + (0.5 - 1) x 0.5 = 0.75. Alpha shrinks the radius the
    // same way: primitive alpha 0.5 at factor 1 halves it to 100, and environment alpha 0 at
    // factor 0.5 does so too.
    const struct {
        const char* name;
        float primTint, primAlpha, envTint, envAlpha;
        interop::float3 diffuse;
        float radius;
    } cases[] = {
        {"no tint", 0.0f, 0.0f, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f}, 200.0f},
        {"full primitive tint", 1.0f, 0.0f, 0.0f, 0.0f, {0.5f, 1.0f, 0.0f}, 200.0f},
        {"half primitive tint, alpha", 0.5f, 1.0f, 0.0f, 0.0f, {0.75f, 1.0f, 0.5f}, 100.0f},
        {"environment", 0.0f, 0.0f, 1.0f, 0.5f, {1.0f, 0.0f, 1.0f}, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresetMaterial material;
        material.lightPresetName = "lamps";
        material.lightScale = 2.0f;
        material.lightPrimColorTint = c.primTint;
        material.lightPrimAlphaAttenuation = c.primAlpha;
        material.lightEnvColorTint = c.envTint;
        material.lightEnvAlphaAttenuation = c.envAlpha;
        std::vector<interop::PointLight> out;
        VE64::appendMaterialLights(material, lights, hlslpp::float3(10.0f, 20.0f, 30.0f), prim, env, out);
        ASSERT_EQ(out.size(), 1u);
        // The light's own position is scaled before the call's is added: 10 + 1 x 2 = 12, 20 + 2 x
        // 2 = 24, 30 + 3 x 2 = 36.
        EXPECT_EQ(out[0].position, interop::float3(12.0f, 24.0f, 36.0f));
        EXPECT_EQ(out[0].diffuseColor, c.diffuse);
        // Specular takes the same tint as diffuse and started at half its value, so it stays at
        // half.
        EXPECT_EQ(out[0].specularColor, c.diffuse * 0.5f);
        EXPECT_FLOAT_EQ(out[0].attenuationRadius, c.radius);
        EXPECT_EQ(out[0].groupBits, 7u);
    }
    // A material that names no light preset and one whose preset is not in the library both add
    // nothing; neither is an error.
    std::vector<interop::PointLight> out;
    PresetMaterial unnamed;
    VE64::appendMaterialLights(unnamed, lights, {}, prim, env, out);
    unnamed.lightPresetName = "missing";
    VE64::appendMaterialLights(unnamed, lights, {}, prim, env, out);
    EXPECT_TRUE(out.empty());
}

} // namespace
