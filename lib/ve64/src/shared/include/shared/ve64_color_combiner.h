// The RDP colour combiner as the combine command sets it, and which texture tiles
// a combiner reads. Plain value; any thread may use it.
#pragma once

#include <cstdint>
#include <string>

namespace interop {

struct ColorCombiner {
    enum class ColorInput : uint32_t {
        C_COMBINED = 0,
        C_TEXEL0,
        C_TEXEL1,
        C_PRIMITIVE,
        C_SHADE,
        C_ENVIRONMENT,
        C_KEY_CENTER,
        C_KEY_SCALE,
        C_COMBINED_ALPHA,
        C_TEXEL0_ALPHA,
        C_TEXEL1_ALPHA,
        C_PRIMITIVE_ALPHA,
        C_SHADE_ALPHA,
        C_ENV_ALPHA,
        C_LOD_FRACTION,
        C_PRIM_LOD_FRAC,
        C_NOISE,
        C_K4,
        C_K5,
        C_ONE,
        C_ZERO,
    };
    enum class AlphaInput : uint32_t {
        A_COMBINED = 0,
        A_TEXEL0,
        A_TEXEL1,
        A_PRIMITIVE,
        A_SHADE,
        A_ENVIRONMENT,
        A_LOD_FRACTION,
        A_PRIM_LOD_FRAC,
        A_ONE,
        A_ZERO,
    };

    uint32_t L = 0; // The command's first word; its low 24 bits hold combiner fields.
    uint32_t H = 0; // The command's second word.

    ColorCombiner() = default;
    ColorCombiner(uint32_t low, uint32_t high) : L(low), H(high) {}

    // input 0-3 is A, B, C, D; cycle 0 or 1. Other inputs decode to zero.
    ColorInput decodeColorInput(uint32_t input, uint32_t cycle) const;
    AlphaInput decodeAlphaInput(uint32_t input, uint32_t cycle) const;
    // Whether texture tile 0 or 1 is read under the 64-bit other mode (low word in
    // bits 0-31). oneCycleAsTwo treats one-cycle mode with the two-cycle rule.
    bool usesTexture(uint64_t otherMode, uint32_t tile, bool oneCycleAsTwo) const;

    // The raw field value of input 0-3 (A, B, C, D) in cycle 0 or 1, and what it selects.
    uint32_t colorCode(uint32_t input, uint32_t cycle) const;
    uint32_t alphaCode(uint32_t input, uint32_t cycle) const;
    static ColorInput colorInputFromCode(uint32_t input, uint32_t code);
    static AlphaInput alphaInputFromCode(uint32_t input, uint32_t code);

    // The debugger's texts: an input's name ("C_UNKNOWN" past the list), and a cycle's
    // formula "(A(a) - B(b)) * C(c) + D(d)" with the raw codes; cycle 0, or 1 for any
    // other value.
    std::string colorInputText(ColorInput input) const;
    std::string cycleColorText(uint8_t cycle) const;
    std::string cycleAlphaText(uint8_t cycle) const;

    static const char* colorInputName(ColorInput input);
    static const char* alphaInputName(AlphaInput input);
};

} // namespace interop
