// Runs the preset-library fuzz entry point over saved libraries of every kind and
// deterministic mutations of them, and checks what a damaged library file leaves: one
// line naming it, and the file as it was.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../preset_fixture.h"
#include "test_support/text_mutations.h"

// The entry point has no header, so it is declared here by hand. The C linkage has to agree with
// its definition, or the linker looks for a mangled name and fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

class PresetLibraryFuzz : public preset_test::PresetTest {
protected:
    // One library of each kind with a preset in it, as its editor saves it.
    std::vector<std::string> seeds() {
        VE64::PresetDrawCallLibrary calls;
        calls.presets["call"].materialPresetName = "material";
        VE64::PresetLightsLibrary lights;
        lights.presets["lights"].lights["lamp"].enabled = true;
        VE64::PresetMaterialLibrary materials;
        materials.presets["material"];
        VE64::PresetSceneLibrary scenes;
        scenes.presets["scene"];
        // EXPECT is used because ASSERT returns from the function without a value, which does not
        // compile in one that returns a vector.
        EXPECT_TRUE(calls.save(path("calls.json")));
        EXPECT_TRUE(lights.save(path("lights.json")));
        EXPECT_TRUE(materials.save(path("materials.json")));
        EXPECT_TRUE(scenes.save(path("scenes.json")));
        // The order matters to callers: the damaged-file test takes index 1 as the lights library.
        return {read("calls.json"), read("lights.json"), read("materials.json"), read("scenes.json")};
    }
};

void feed(const std::string& input) {
    // The size travels with the pointer, so input with zero bytes inside is passed on whole.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST_F(PresetLibraryFuzz, SeedsAndMutationsRunCleanly) {
    testing::internal::CaptureStderr(); // the refusals' lines
    // The fixed rng_seed repeats the same mutations on each run, so a failure can be reproduced.
    // The alphabet is measured up to its first zero byte, so adding one to the literal would cut
    // off whatever follows it.
    test_support::run_text_mutations({.seeds = seeds(),
                                      .alphabet = std::string_view("{}[]\",:-.0123456789eE tfnul\\\x80\xff"),
                                      .rng_seed = 5129,
                                      .rounds = 800,
                                      .random_blocks = 100,
                                      .random_length = 96},
                                     feed);
    (void)testing::internal::GetCapturedStderr();
}

TEST_F(PresetLibraryFuzz, ADamagedFileGetsOneLineAndIsKept) {
    const std::string valid = seeds()[1];
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut short", valid.substr(0, valid.size() / 2)},
        {"not JSON", "\x01\x02presets"},
        {"a value of the wrong type", R"({"presets": [{"name": "p", "lights": [{"name": 1}]}]})"},
        {"presets not a list", R"({"presets": {}})"},
    };
    for (const auto& c : cases) {
        // The third case has a usable preset name and goes wrong one level down, at the light's
        // numeric name. The library must still end up empty, without a half-read "p".
        SCOPED_TRACE(c.name);
        const std::string file = write("damaged.json", c.text);
        VE64::PresetLightsLibrary library;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.load(file));
        const std::string err = testing::internal::GetCapturedStderr();
        // Counting newlines catches both a silent refusal and one reported twice.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(file), std::string::npos) << err;
        EXPECT_TRUE(library.presets.empty());
        EXPECT_EQ(read("damaged.json"), c.text);
    }
}

} // namespace
