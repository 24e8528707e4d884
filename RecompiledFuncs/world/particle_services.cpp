// The stand-ins of the later modules the particles call: what the console does
// without each module.
#include <cstdint>

#include "recomp/abi.h"
#include "recompiled_funcs.h"

namespace {

void returns_zero(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, uint32_t{0}); }

} // namespace

namespace game::external {
recomp_func_ptr get_misc_asset = returns_zero;
} // namespace game::external
