// The stand-ins of the later modules the particles call: what the console does
// without each module.
#include <cstdint>

#include "recomp/abi.h"
#include "recompiled_funcs.h"

namespace {

void returns_zero(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, uint32_t{0}); }
void does_nothing(uint8_t*, recomp_context*) {}

} // namespace

namespace game::external {
recomp_func_ptr get_misc_asset = returns_zero;
recomp_func_ptr mtx_cam_push = does_nothing;
recomp_func_ptr mtx_pop = does_nothing;
recomp_func_ptr render_sprite_billboard = does_nothing;
} // namespace game::external
