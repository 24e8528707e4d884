/*
 * Looks up dialect-dependent constants and fills them for the two dialect families, so that code
 * can ask a record for a key instead of testing the dialect. G_MTX_PUSH, for example, reads 0x4
 * after the F3D filler and 0x1 after the F3DEX2 one.
 */
#include "gbi/ve64_gbi.h"

namespace VE64 {

uint32_t GBI::constant(F3DENUM key) const {
    const auto found = constants.find(key);
    return found != constants.end() ? found->second : 0;
}

void setF3DStyleConstants(GBI* gbi) {
    // The assignment replaces the whole map, so a dialect's own overrides must come after this
    // call.
    gbi->constants = {
        {F3DENUM::G_MTX_MODELVIEW, 0x0},  {F3DENUM::G_MTX_PROJECTION, 0x1},   {F3DENUM::G_MTX_MUL, 0x0},
        {F3DENUM::G_MTX_LOAD, 0x2},       {F3DENUM::G_MTX_NOPUSH, 0x0},       {F3DENUM::G_MTX_PUSH, 0x4},
        {F3DENUM::G_TEXTURE_ENABLE, 0x2}, {F3DENUM::G_SHADING_SMOOTH, 0x200}, {F3DENUM::G_CULL_FRONT, 0x1000},
        {F3DENUM::G_CULL_BACK, 0x2000},   {F3DENUM::G_CULL_BOTH, 0x3000},
    };
}

void setF3DEX2StyleConstants(GBI* gbi) {
    gbi->constants = {
        {F3DENUM::G_MTX_MODELVIEW, 0x0},  {F3DENUM::G_MTX_PROJECTION, 0x4},      {F3DENUM::G_MTX_MUL, 0x0},
        {F3DENUM::G_MTX_LOAD, 0x2},       {F3DENUM::G_MTX_NOPUSH, 0x0},          {F3DENUM::G_MTX_PUSH, 0x1},
        {F3DENUM::G_TEXTURE_ENABLE, 0x0}, {F3DENUM::G_SHADING_SMOOTH, 0x200000}, {F3DENUM::G_CULL_FRONT, 0x200},
        {F3DENUM::G_CULL_BACK, 0x400},    {F3DENUM::G_CULL_BOTH, 0x600},
    };
}

} // namespace VE64
