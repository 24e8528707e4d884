// Light presets: their file form, the light names the editor makes, its light actions
// and what its selection view records into the Im3d frame.
#include <imgui_internal.h>

#include "preset_fixture.h"

namespace {

using VE64::PresetLights;
using VE64::PresetLightsLibrary;
using VE64::PresetLightsLibraryInspector;

// Gives the file tests a suite name of their own; loadText and roundTrip come from the shared
// base. The editor tests below keep their libraries in memory and use plain TEST.
class PresetLightsTest : public preset_test::PresetTest {};

// Two presets go in and one comes out: "empty" has no lights and is gone after the round trip, so
// a preset survives a save and load only once it holds a light.
TEST_F(PresetLightsTest, PresetsWithoutLightsAreNotReadBack) {
    PresetLightsLibrary library;
    library.presets["empty"] = PresetLights();
    PresetLights::Light light;
    light.enabled = true;
    light.description.position = interop::float3(1.0f, 2.0f, 3.0f);
    // All 32 bits are set, so a file form that went through a signed or narrower number would
    // change the value.
    light.description.groupBits = 0xFFFFFFFFu;
    library.presets["lamps"].lights["lamp"] = light;
    const PresetLightsLibrary back = roundTrip(library);
    ASSERT_EQ(back.presets.size(), 1u);
    const PresetLights::Light& read = back.presets.at("lamps").lights.at("lamp");
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.description.position, light.description.position);
    EXPECT_EQ(read.description.groupBits, 0xFFFFFFFFu);
}

TEST_F(PresetLightsTest, AbsentKeysReadAsTheDefaults) {
    PresetLightsLibrary library;
    // Three ways to leave things out: "a" has an empty description, the second light has an empty
    // name, and "b" has neither a description nor an enabled key. The unnamed light is dropped,
    // which leaves two.
    ASSERT_TRUE(loadText(library, R"({"presets": [{"name": "p", "lights": [
        {"name": "a", "description": {}, "enabled": true},
        {"name": "", "description": {}},
        {"name": "b"}]}]})"));
    const auto& lights = library.presets.at("p").lights;
    ASSERT_EQ(lights.size(), 2u);
    // An empty description and an absent one must give the same defaults, so both lights go
    // through the same checks.
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        const interop::PointLight& d = lights.at(name).description;
        EXPECT_EQ(d.position, interop::float3(0.0f, 0.0f, 0.0f));
        // The reading default is ten units long, unlike the unit direction that the editor gives
        // to a new light.
        EXPECT_EQ(d.direction, interop::float3(0.0f, -10.0f, 0.0f));
        EXPECT_EQ(d.diffuseColor, interop::float3(1.0f, 1.0f, 1.0f));
        EXPECT_EQ(d.attenuationRadius, 500.0f);
        EXPECT_EQ(d.pointRadius, 5.0f);
        EXPECT_EQ(d.spotFalloffCosine, 1.0f);
        EXPECT_EQ(d.spotMaxCosine, 1.0f);
        EXPECT_EQ(d.specularColor, interop::float3(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(d.shadowOffset, 5.0f);
        EXPECT_EQ(d.attenuationExponent, 1.0f);
        EXPECT_EQ(d.flickerIntensity, 0.0f);
        EXPECT_EQ(d.groupBits, 1u);
    }
    EXPECT_TRUE(lights.at("a").enabled);
    EXPECT_FALSE(lights.at("b").enabled);

    // A description of the wrong JSON type fails the whole load instead of falling back to
    // defaults. Stderr is captured and dropped so that the expected failure does not clutter the
    // test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadText(library, R"({"presets": [{"name": "p", "lights": [{"name": "a", "description": []}]}]})"));
    testing::internal::GetCapturedStderr();
}

// The search starts one above the number at the end of the base name, whether or not the base
// itself is taken: "point_00" with nothing taken gives "point_01". The digits keep their width
// until they overflow it, so 09 becomes 10 and 99 becomes 100. A base without a number gets "_000"
// and counts from there.
TEST(PresetLightNames, FreeNamesCountUp) {
    const struct {
        const char* base;
        std::vector<std::string> taken;
        const char* expected;
    } cases[] = {
        {"point_00", {}, "point_01"},
        {"point_00", {"point_01", "point_02"}, "point_03"},
        {"point_09", {}, "point_10"},
        {"point_99", {}, "point_100"},
        {"point_01", {"point_02"}, "point_03"},
        {"99", {}, "100"},
        {"lamp", {}, "lamp_000"},
        {"lamp", {"lamp_000", "lamp_001"}, "lamp_002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        std::map<std::string, PresetLights::Light> lights;
        for (const std::string& name : c.taken) {
            lights[name] = {};
        }
        EXPECT_EQ(VE64::freeLightName(lights, c.base), c.expected);
    }
}

// The editor keeps the selection as a preset name and a light name, and its actions look the light
// up in the library passed in. The steps build on each other: the light added, copied, renamed and
// deleted is whichever one the step before left selected.
TEST(PresetLightsEditor, LightActionsNameAndSelectLights) {
    Im3d::AppData& app = Im3d::GetAppData();
    // With the view looking along +z from x = 10, a new light belongs 150 units back along the
    // direction: (10, 0, 0) - 150 x (0, 0, 1) = (10, 0, -150).
    app.viewOrigin = Im3d::Vec3(10.0f, 0.0f, 0.0f);
    app.viewDirection = Im3d::Vec3(0.0f, 0.0f, 1.0f);
    PresetLightsLibrary library;
    library.presets["p"] = PresetLights();
    PresetLightsLibraryInspector editor;
    // Ten lights carry the names from point_01 over to two digits, point_10. Each add also moves
    // the selection, so the last one made ends up selected.
    for (int i = 0; i < 10; i++) {
        editor.addLight(library, "p");
    }
    auto& lights = library.presets.at("p").lights;
    EXPECT_EQ(editor.selectedLightName, "point_10");
    EXPECT_EQ(lights.count("point_01"), 1u);
    const PresetLights::Light& made = lights.at("point_01");
    EXPECT_TRUE(made.enabled);
    EXPECT_EQ(made.description.pointRadius, 15.0f);
    EXPECT_EQ(made.description.direction, interop::float3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(made.description.position, interop::float3(10.0f, 0.0f, -150.0f)) << "behind the view origin";

    // The copy's name counts up from the selected light's own: point_02 to point_10 are taken, so
    // it becomes point_11. The flicker value marks the light, so that the copy and the later
    // rename can be seen to carry its description along.
    editor.selectLight("p", "point_01");
    lights.at("point_01").description.flickerIntensity = 0.5f;
    ASSERT_TRUE(editor.duplicateSelectedLight(library));
    EXPECT_EQ(editor.selectedLightName, "point_11");
    EXPECT_EQ(lights.at("point_11").description.flickerIntensity, 0.5f);

    // A rename returns null on success and otherwise the message to show. The two refusals must
    // leave the selection on point_11, since the third rename is expected to move that light.
    EXPECT_STREQ(editor.renameSelectedLight(library, "point_02"), "That name is already being used.");
    EXPECT_STREQ(editor.renameSelectedLight(library, ""), "Please enter a valid name.");
    EXPECT_EQ(editor.renameSelectedLight(library, "lamp"), nullptr);
    EXPECT_EQ(editor.selectedLightName, "lamp");
    EXPECT_EQ(lights.at("lamp").description.flickerIntensity, 0.5f);
    EXPECT_EQ(lights.count("point_11"), 0u);

    // Deleting clears both selected names, so the duplicate afterwards finds nothing to act on and
    // returns false.
    ASSERT_TRUE(editor.deleteSelectedLight(library));
    EXPECT_EQ(lights.count("lamp"), 0u);
    EXPECT_TRUE(editor.selectedLightName.empty());
    EXPECT_TRUE(editor.selectedPresetName.empty());
    EXPECT_FALSE(editor.duplicateSelectedLight(library));
}

// Only a falloff cosine above the maximum is changed: 0.8 is pulled down to 0.5, while 0.2 is
// already below and stays.
TEST(PresetLightsEditor, TheFalloffStaysWithinTheMaximum) {
    interop::PointLight light;
    light.spotFalloffCosine = 0.8f;
    light.spotMaxCosine = 0.5f;
    VE64::clampSpotCosines(light);
    EXPECT_EQ(light.spotFalloffCosine, 0.5f);
    light.spotFalloffCosine = 0.2f;
    VE64::clampSpotCosines(light);
    EXPECT_EQ(light.spotFalloffCosine, 0.2f);
}

// What the selection view records: the gizmo's handles, the spot line and tip, cone rings
// only for cosines below 0, and always the three range spheres.
TEST(PresetLightsEditor, TheSelectionDrawsRangesAndSpotShapes) {
    // Three of the lines are gizmo handles and the fourth is the spot line. Each cosine below 0
    // adds 20 circles. In the last case the falloff of 0.5 is first pulled down to the maximum of
    // -0.5, so both cosines count and 40 circles appear.
    const struct {
        const char* name;
        float maxCosine, falloffCosine;
        size_t lines, filledSpheres, circles;
    } cases[] = {
        {"point light", 1.0f, 1.0f, 3, 0, 0},
        {"narrow spot", 0.5f, 0.5f, 4, 1, 0},
        {"wide falloff", 0.5f, -0.5f, 4, 1, 20},
        {"wide spot, its falloff pulled below", -0.5f, 0.5f, 4, 1, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preset_test::HeadlessImGui imgui;
        // Im3d's app data is not owned by this test, so the button is released by hand to keep the
        // gizmo idle.
        Im3d::GetAppData().keyDown[Im3d::Mouse_Left] = false;
        PresetLightsLibrary library;
        interop::PointLight& d = library.presets["p"].lights["l"].description;
        d = VE64::newPointLight(interop::float3(0.0f, 0.0f, 0.0f), interop::float3(0.0f, 0.0f, 1.0f));
        d.spotMaxCosine = c.maxCosine;
        d.spotFalloffCosine = c.falloffCosine;
        d.attenuationRadius = 400.0f;
        PresetLightsLibraryInspector editor;
        editor.selectLight("p", "l");
        size_t lines = 0, filled = 0, circles = 0;
        std::vector<std::pair<float, float>> spheres; // radius, alpha
        // The shapes are read inside the callback, straight after the view has recorded them and
        // while the frame is still open.
        imgui.frames(1, "Lights", [&] {
            editor.inspectSelection(library);
            for (const Im3d::Shape& s : Im3d::GetShapes()) {
                lines += s.kind == Im3d::Shape::Kind::Line;
                filled += s.kind == Im3d::Shape::Kind::SphereFilled;
                circles += s.kind == Im3d::Shape::Kind::Circle;
                if (s.kind == Im3d::Shape::Kind::Sphere) {
                    spheres.emplace_back(s.radius, s.color.w);
                    EXPECT_EQ(s.detail, 64);
                }
            }
        });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(filled, c.filledSpheres);
        EXPECT_EQ(circles, c.circles);
        // Comparing whole vectors fixes the order as well as the values. The 400 was set above,
        // and 15 is the point radius of a new light.
        EXPECT_EQ(spheres, (std::vector<std::pair<float, float>>{{400.0f, 1.0f}, {15.0f, 0.75f}, {5.0f, 0.5f}}));
    }
}

TEST(PresetLightsEditor, GroupBitsStepByOneAndFastStepByAHundred) {
    preset_test::HeadlessImGui imgui;
    PresetLightsLibrary library;
    library.presets["p"].lights["l"].description = VE64::newPointLight({}, {0.0f, 0.0f, 1.0f});
    uint32_t& groupBits = library.presets["p"].lights["l"].description.groupBits;
    PresetLightsLibraryInspector editor;
    editor.selectLight("p", "l");
    // The input is the last item of the selection view (the rest is drawn in 3D); its
    // "+" button ends where the item width does.
    ImVec2 plus;
    // The mouse is placed where the previous call found the button, and the position is measured
    // again after drawing. A click is therefore aimed with the layout of the frame before.
    const auto frame = [&](bool down, bool ctrl) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = plus;
        io.MouseDown[0] = down;
        io.KeyCtrl = ctrl;
        imgui.frames(1, "Lights", [&] {
            const float width = ImGui::CalcItemWidth();
            editor.inspectSelection(library);
            const ImRect item = GImGui->LastItemData.Rect;
            const float button = ImGui::GetFrameHeight();
            // The button is a square with the frame height as its side, so its centre lies half a
            // side in from the right end of the item width.
            plus = ImVec2(item.Min.x + width - button * 0.5f, item.Min.y + button * 0.5f);
        });
    };
    // Idle frames come first because `plus` is still (0, 0) on the first one; the clicks need a
    // measured position.
    for (int settle = 0; settle < 3; settle++) {
        frame(false, false);
    }
    const uint32_t before = groupBits;
    // Hover, press and release make one click, first plain and then with Ctrl. Without the
    // release, the second press would not count as a new one.
    for (const bool ctrl : {false, true}) {
        frame(false, ctrl);
        frame(true, ctrl);
        frame(false, ctrl);
    }
    EXPECT_EQ(groupBits, before + 1 + 100);
}

// A light picked in the view gets no gizmo for that frame.
TEST(PresetLightsEditor, APickInTheViewSkipsOneGizmo) {
    preset_test::HeadlessImGui imgui;
    PresetLightsLibrary library;
    library.presets["p"].lights["l"].description = VE64::newPointLight({}, {0.0f, 0.0f, 1.0f});
    PresetLightsLibraryInspector editor;
    editor.selectLight("p", "l");
    // The flag lasts for one frame: the first draw records no gizmo lines and clears it, and the
    // second records the usual three handles.
    editor.lightPickedInView = true;
    std::vector<size_t> lines;
    imgui.frames(2, "Lights", [&] {
        editor.inspectSelection(library);
        size_t count = 0;
        for (const Im3d::Shape& s : Im3d::GetShapes()) {
            count += s.kind == Im3d::Shape::Kind::Line;
        }
        lines.push_back(count);
    });
    EXPECT_EQ(lines, (std::vector<size_t>{0, 3}));
    EXPECT_FALSE(editor.lightPickedInView);
}

TEST(PresetLightsLibrary, FramesGetEnabledLightsOfEnabledPresets) {
    PresetLightsLibrary library;
    std::vector<interop::PointLight> lights;
    VE64::appendEnabledLights(library, lights);
    EXPECT_TRUE(lights.empty());
    auto light = [](float x, bool enabled) {
        PresetLights::Light l;
        l.enabled = enabled;
        l.description.position = interop::float3(x, 0.0f, 0.0f);
        return l;
    };
    // The presets are filled in as b, a, c, yet the result follows the sorted names: a gives 1,
    // then b gives 3 and 5. Light "two" is off, and preset c is off as a whole although its light
    // is on.
    library.presets["b"].lights = {{"one", light(3, true)}, {"two", light(4, false)}, {"zero", light(5, true)}};
    library.presets["a"].lights = {{"one", light(1, true)}};
    library.presets["c"].enabled = false;
    library.presets["c"].lights = {{"one", light(9, true)}};
    VE64::appendEnabledLights(library, lights);
    std::vector<float> xs;
    for (const interop::PointLight& l : lights) {
        xs.push_back(l.position.x);
    }
    EXPECT_EQ(xs, (std::vector<float>{1, 3, 5}));
}

} // namespace
