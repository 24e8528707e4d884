// The packages a user puts in the program's mods folder, made for the synthetic
// cartridge from what this project writes: a code mod, a mod carrying a ROM patch and a
// texture pack, and packages that are broken in one way each. Every manifest leaves its
// mod disabled until the user enables it.
//
// The code mod ("qmr_test_code"):
// - replaces bgdraw_primcolour, which sets the background (sky) colour from a level's
//   header: with its option "sky" at "Inverted" (the default) it stores the colour's
//   complement, at "As the level sets it" the colour itself. The option is read with
//   recomp_get_config_u32 each time the function runs.
// - hooks the entry of rsp_init, which the frame loop calls to open each frame's display
//   list: the hook adds one to the word at `code_mod_frame_counter` and writes an end of
//   display list where rsp_init is about to append, so that a frame is drawn only when
//   the game's own rsp_init (recompiled from the cartridge) still runs after the hook.
// The patch mod ("qmr_test_patch") changes the race level's background colour in the
// cartridge to `patched_sky`, and in the game's initialised data (which the boot copies
// from the cartridge before the mods load) the height of the HUD's lap label, element
// `patched_hud_element` of the element templates, to `patched_hud_element_y`. The
// texture pack ("qmr_test_pack") replaces the race
// track's two chequer textures, one by a PNG and one by a DDS image, both of
// `pack_colour`; its option "_recomp_texture_pack_enabled" switches it off and on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct ModPackage {
    std::string file_name; // in the mods folder
    std::string id;
    std::string display_name;
    std::vector<uint8_t> bytes;
};

using Rgb = std::array<uint8_t, 3>;

// Where the code mod counts the hook's runs: a word of its own section, which the first
// code mod loaded places at 0x81000000.
constexpr uint32_t code_mod_frame_counter = 0x810000F0;
constexpr Rgb patched_sky = {200, 60, 120};
constexpr Rgb pack_colour = {230, 40, 220};
// The lap label, which a one-player race shows until the player finishes, moved from
// the top of the screen into its lower half.
constexpr uint32_t patched_hud_element = 3;
constexpr float patched_hud_element_y = -60.0f;

ModPackage code_mod_package();
ModPackage patch_mod_package(const std::vector<uint8_t>& cartridge);
ModPackage texture_pack_package();

// Broken packages, each refused (or, for the pack, ignored) in its own way:
// - "qmr_bad_symbols": a code mod whose symbol file places a function past the end of
//   its binary;
// - "qmr_large_code": a code mod whose zeroed data reaches 16 bytes short of the end of
//   the writable console memory, which leaves the mod heap behind it no room;
// - "qmr_needs_absent": requires the mod "qmr_test_absent", which is nowhere;
// - "qmr_second_patch": a second mod with a ROM patch (refused beside the patch mod);
// - "qmr_damaged_pack": the texture pack with both its images damaged.
std::vector<ModPackage> broken_packages(const std::vector<uint8_t>& cartridge);

// A mod whose ROM patch damages one asset section's first word: the change that
// with_damaged_section (damaged_sections.h) makes to the image, so that a whole-program
// run meets the same data as the in-process runs.
ModPackage damaged_section_package(const std::vector<uint8_t>& cartridge, uint32_t section, const std::string& id,
                                   const std::string& display_name);
// "qmr_damaged_model" ("Damaged model"): the model data's section, whose first word is
// the first model's size word, then 0xFFFFFF80.
ModPackage damaged_model_package(const std::vector<uint8_t>& cartridge);

// The texture keys of the race track's chequer textures as the renderer computes them
// from the texels the cartridge's textures load into TMEM.
std::vector<uint64_t> track_texture_keys();

} // namespace test_support
