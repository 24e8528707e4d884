// Two switches of how the scene is drawn that other game code sets: how many
// viewports the scene drawer draws, and the anti-aliasing flag the level drawing adds
// to the render flags of the track's batches.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;

// (viewports minus one).
RECOMP_FUNC void set_scene_viewport_num(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_scene_viewport_num", game::vram::set_scene_viewport_num);
    recomp::write_s32(rdram, game::data::scene_viewports, arg<int32_t>(ctx, 0));
}

// (flag).
RECOMP_FUNC void set_anti_aliasing(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_anti_aliasing", game::vram::set_anti_aliasing);
    recomp::write_s32(rdram, game::data::scene_anti_aliasing, arg<int32_t>(ctx, 0));
}
