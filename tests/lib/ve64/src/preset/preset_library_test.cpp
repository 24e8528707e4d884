// The library file shared by every preset kind, and the shared editor's actions and
// views. Scene presets stand for a kind that never rejects an object.
#include "preset_fixture.h"

namespace {

using preset_test::HeadlessImGui;
using VE64::PresetScene;
using VE64::PresetSceneLibrary;

class PresetLibraryTest : public preset_test::PresetTest {
protected:
    // Puts name and flag into one string, so a single comparison covers which presets exist, their
    // order and whether they are enabled: {"a-", "b+"}.
    std::vector<std::string> names(const PresetSceneLibrary& library) {
        std::vector<std::string> out;
        for (const auto& [name, preset] : library.presets) {
            out.push_back(name + (preset.enabled ? "+" : "-"));
        }
        return out;
    }
};

TEST_F(PresetLibraryTest, AnEmptyLibraryIsSavedAsNullAndLoadsBackEmpty) {
    PresetSceneLibrary library;
    ASSERT_TRUE(library.save(path("empty.json")));
    // With no preset to write, the JSON value is still null when it is printed. The loader has to
    // accept null as an empty library, or a saved empty library could not be opened again.
    EXPECT_EQ(read("empty.json"), "null\n");
    PresetSceneLibrary back;
    EXPECT_TRUE(back.load(path("empty.json")));
    EXPECT_TRUE(back.presets.empty());
}

// Names and enabled flags ("+" enabled, "-" disabled) of what a document gives.
TEST_F(PresetLibraryTest, DocumentsGivePresetsByName) {
    // A bad name costs one element: empty, absent or numeric names are passed over and the load
    // still succeeds. The last row shows that order goes by byte value, where B (0x42) comes
    // before _ (0x5F) and a (0x61).
    const struct {
        const char* name;
        const char* text;
        std::vector<std::string> presets;
    } cases[] = {
        {"no presets key", R"({"other": 1})", {}},
        {"no enabled is disabled", R"({"presets": [{"name": "a"}, {"name": "b", "enabled": true}]})", {"a-", "b+"}},
        {"the later of one name wins",
         R"({"presets": [{"name": "a", "enabled": true}, {"name": "a", "enabled": false}]})",
         {"a-"}},
        {"unusable names are skipped",
         R"({"presets": [{"name": ""}, {"enabled": true}, {"name": 5}, {"name": "c"}]})",
         {"c-"}},
        {"byte order", R"({"presets": [{"name": "a"}, {"name": "B"}, {"name": "_"}]})", {"B-", "_-", "a-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresetSceneLibrary library;
        EXPECT_TRUE(loadText(library, c.text));
        EXPECT_EQ(names(library), c.presets);
    }
}

// Outside input: a file that is not JSON or holds a wrong type adds nothing, prints one
// line naming the file and fails; so does a file that cannot be opened.
TEST_F(PresetLibraryTest, UnreadableFilesLoadNothingAndSaySo) {
    // The second row begins with a good preset "a" before the bad element. Nothing of it may be
    // added, so a load is all or nothing.
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"not JSON", R"({"presets": [)", "it is not JSON"},
        {"a string where a preset object is", R"({"presets": [{"name": "a"}, "b"]})", "a value has the wrong type"},
        {"presets not an array", R"({"presets": {"name": "a"}})", "a value has the wrong type"},
        {"enabled not a boolean", R"({"presets": [{"name": "a", "enabled": "yes"}]})", "a value has the wrong type"},
        {"a number where a number array is", R"({"presets": [{"name": "a", "ambientBaseColor": 1}]})",
         "a value has the wrong type"},
        {"a document of the wrong type", R"([1, 2])", "a value has the wrong type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresetSceneLibrary library;
        // A preset that is there before the load shows that a failed load leaves the library's
        // contents alone. Its "+" below also shows that a preset made in code starts enabled,
        // unlike one read from a file without that key.
        library.presets["kept"] = PresetScene();
        const std::string file = write("bad.json", c.text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.load(file));
        const std::string printed = testing::internal::GetCapturedStderr();
        // The complete output is compared, so an extra line from the JSON library or from a second
        // report would fail too.
        EXPECT_EQ(printed, "Unable to read the preset library at " + file + ": " + c.message + ".\n");
        EXPECT_EQ(names(library), std::vector<std::string>{"kept+"});
    }

    PresetSceneLibrary library;
    testing::internal::CaptureStderr();
    // A file that cannot be opened has its own message, different from that for a file with bad
    // contents.
    EXPECT_FALSE(library.load(path("missing.json")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open file at " + path("missing.json") + ".\n");
    EXPECT_TRUE(library.presets.empty());

    testing::internal::CaptureStderr();
    // The parent folders do not exist and save does not create them, so it reports the path and
    // returns false.
    EXPECT_FALSE(library.save(path("no/such/folder.json")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to save file to " + path("no/such/folder.json") + ".\n");
}

// Rename and create through the name popup's checks; the popup's texts.
TEST_F(PresetLibraryTest, TheNamePopupRenamesOrCreates) {
    // An empty selection means create, any other means rename. A preset's own name can be accepted
    // but counts as no change, so acceptName returns false for it. A rename carries the selection
    // and the enabled flag along (b- becomes z-), while a created preset is not selected.
    const struct {
        const char* name;
        const char* selected;
        const char* typed;
        bool okEnabled;
        bool changed;
        const char* message;
        std::vector<std::string> after;
        const char* selectedAfter;
    } cases[] = {
        {"create", "", "c", true, true, nullptr, {"a+", "b-", "c+"}, ""},
        {"empty", "", "", false, false, "Please enter a valid name.", {"a+", "b-"}, ""},
        {"taken on create", "", "a", false, false, "That name is already being used.", {"a+", "b-"}, ""},
        {"rename", "b", "z", true, true, nullptr, {"a+", "z-"}, "z"},
        {"taken on rename", "b", "a", false, false, "That name is already being used.", {"a+", "b-"}, "b"},
        {"own name", "b", "b", true, false, nullptr, {"a+", "b-"}, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresetSceneLibrary library;
        library.presets["a"] = PresetScene();
        library.presets["b"].enabled = false;
        VE64::PresetSceneLibraryInspector editor;
        if (*c.selected != '\0') {
            editor.requestRename(c.selected);
            EXPECT_TRUE(editor.renameRequested);
        } else {
            editor.startNewPreset();
        }
        // Writes into the buffer behind the popup's text field, as typing would. It comes after
        // requestRename, which puts the old name there.
        std::snprintf(editor.newPresetName, sizeof(editor.newPresetName), "%s", c.typed);
        // The check has to run before acceptName changes the library. Once "c" is created, the
        // same name would count as taken.
        const auto check = editor.checkName(library);
        EXPECT_EQ(check.canAccept(), c.okEnabled);
        // message() is null when there is nothing to say. Both sides turn null into an empty
        // string so that they compare as text.
        EXPECT_STREQ(check.message() ? check.message() : "", c.message ? c.message : "");
        EXPECT_EQ(editor.acceptName(library, PresetScene()), c.changed);
        EXPECT_EQ(names(library), c.after);
        EXPECT_EQ(editor.selectedPresetName, c.selectedAfter);
    }
}

TEST_F(PresetLibraryTest, RenameCutsLongNamesToTheBuffer) {
    VE64::PresetSceneLibraryInspector editor;
    editor.requestRename(std::string(300, 'x'));
    // The buffer keeps its last byte for the closing zero, so 255 of the 300 characters remain.
    EXPECT_EQ(std::string(editor.newPresetName), std::string(255, 'x'));
}

TEST_F(PresetLibraryTest, ConfirmedDeletionsHappenAtTheBottomBar) {
    // One round has the doomed preset selected, the other its neighbour. The selection is cleared
    // in the first and kept in the second.
    for (const char* selected : {"a", "b"}) {
        SCOPED_TRACE(selected);
        PresetSceneLibrary library;
        library.presets["a"] = PresetScene();
        library.presets["b"] = PresetScene();
        VE64::PresetSceneLibraryInspector editor;
        editor.selectedPresetName = selected;
        // With nothing confirmed, the call returns false and removes nothing.
        EXPECT_FALSE(editor.applyPendingDeletion(library));
        editor.confirmDelete("a");
        // Confirming just records the name. The preset stays until applyPendingDeletion, so code
        // still walking the list does not lose an entry under its feet.
        EXPECT_EQ(library.presets.size(), 2u);
        EXPECT_TRUE(editor.applyPendingDeletion(library));
        EXPECT_EQ(names(library), std::vector<std::string>{"b+"});
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        EXPECT_EQ(editor.selectedPresetName, selected == std::string("a") ? "" : "b");
        EXPECT_TRUE(editor.presetToDelete.empty());
    }
}

// Load replaces the library; a cancelled dialog ("") changes nothing.
TEST_F(PresetLibraryTest, LoadAndSaveActionsFollowTheDialog) {
    PresetSceneLibrary library;
    library.presets["old"] = PresetScene();
    VE64::PresetSceneLibraryInspector editor;
    EXPECT_FALSE(editor.loadLibrary(library, ""));
    EXPECT_FALSE(editor.saveLibrary(library, ""));
    EXPECT_EQ(names(library), std::vector<std::string>{"old+"});

    const std::string file = write("new.json", R"({"presets": [{"name": "new", "enabled": true}]})");
    EXPECT_TRUE(editor.loadLibrary(library, file));
    // The chosen path is remembered in the editor after a load.
    EXPECT_EQ(editor.lastDialogPath, file);
    EXPECT_EQ(names(library), std::vector<std::string>{"new+"});

    testing::internal::CaptureStderr();
    // The result says that the library changed, not that the file was read. The editor empties the
    // library before loading, so a missing file still gives true. PresetSceneLibrary::load on its
    // own would have kept the old presets.
    EXPECT_TRUE(editor.loadLibrary(library, path("missing.json")));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(library.presets.empty()) << "a failed load leaves the library empty";

    library.presets["saved"] = PresetScene();
    EXPECT_TRUE(editor.saveLibrary(library, path("saved.json")));
    PresetSceneLibrary back;
    EXPECT_TRUE(back.load(path("saved.json")));
    EXPECT_EQ(names(back), std::vector<std::string>{"saved+"});
}

// Every editor's list and selection views run on a headless context, with and without
// a selection and with an open popup.
TEST_F(PresetLibraryTest, EveryViewRunsWithAndWithoutASelection) {
    // The views need a current ImGui context, so it is created before the frames run and lives
    // until the test ends.
    HeadlessImGui imgui;
    VE64::PresetDrawCallLibrary drawCalls;
    VE64::PresetLightsLibrary lights;
    VE64::PresetMaterialLibrary materials;
    PresetSceneLibrary scenes;
    drawCalls.presets["call"].materialPresetName = "material";
    // This preset has the same default key as "call", so the draw-call editor has a duplicate to
    // list once "call" is selected.
    drawCalls.presets["same key"] = VE64::PresetDrawCall();
    drawCalls.presets["call"].mask = VE64::DrawCallMask::defaultAll();
    // A cosine of -0.5 belongs to an angle of 120 degrees, so the light's view is also run with a
    // value past a right angle.
    lights.presets["lamps"].lights["lamp"].description.spotMaxCosine = -0.5f;
    materials.presets["material"].lightPresetName = "lamps";
    // All attribute bits are set, so the material view runs with every attribute enabled.
    materials.presets["material"].description.enabledAttributes = ~0u;
    scenes.presets["scene"].estimateAmbientLight = false;

    VE64::PresetDrawCallLibraryInspector drawCallEditor;
    VE64::PresetLightsLibraryInspector lightsEditor;
    VE64::PresetMaterialLibraryInspector materialEditor;
    VE64::PresetSceneLibraryInspector sceneEditor;
    // The lambda holds references, so the selections made between the two runs are seen by the
    // same calls. Two of the selection views also take the library they refer to: draw calls need
    // the materials, and materials need the lights.
    auto all = [&] {
        drawCallEditor.inspectLibrary(drawCalls);
        drawCallEditor.inspectSelection(drawCalls, materials);
        lightsEditor.inspectLibrary(lights);
        lightsEditor.inspectSelection(lights);
        materialEditor.inspectLibrary(materials);
        materialEditor.inspectSelection(materials, lights);
        sceneEditor.inspectLibrary(scenes);
        sceneEditor.inspectSelection(scenes);
    };
    // Nothing is selected in this run. Three frames are used because immediate-mode state set in
    // one frame, such as a popup being opened, takes effect in later ones.
    imgui.frames(3, drawCallEditor.windowName, all);
    EXPECT_TRUE(Im3d::GetShapes().empty()) << "collapsed headers draw no picking spheres";

    drawCallEditor.selectedPresetName = "call";
    lightsEditor.selectLight("lamps", "lamp");
    materialEditor.selectedPresetName = "material";
    sceneEditor.selectedPresetName = "scene";
    // These two calls raise request flags and open nothing themselves. The views act on the flags
    // during the frames below and lower them, so a popup is requested once and not again on each
    // frame.
    drawCallEditor.promptForNew(VE64::DrawCallKey());
    sceneEditor.requestRename("scene");
    imgui.frames(3, drawCallEditor.windowName, all);
    EXPECT_FALSE(drawCallEditor.promptNewRequested);
    EXPECT_FALSE(sceneEditor.renameRequested);
    EXPECT_FALSE(Im3d::GetShapes().empty()) << "the selected light's gizmo and spheres";
    // The popup for a new preset was open but no name was accepted, so the library still has its
    // two presets.
    EXPECT_EQ(drawCalls.presets.size(), 2u);
}

} // namespace
