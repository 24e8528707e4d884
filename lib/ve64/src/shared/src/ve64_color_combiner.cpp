/*
 * Turns the two packed words of a color combiner setting, L and H, into the inputs they select for
 * each of two cycles, and into readable formula text. Decoding takes two steps: colorCode or
 * alphaCode cuts the raw field for a slot and cycle out of the words, then colorInputFromCode or
 * alphaInputFromCode maps it to an input, since the same raw value can mean different things in
 * different slots. Slots 0 to 3 are A, B, C and D of (A - B) * C + D. usesTexture builds on this
 * decoding to tell whether a tile is read.
 */
#include "shared/ve64_color_combiner.h"

#include <string>

namespace interop {

namespace {

using CI = ColorCombiner::ColorInput;
using AI = ColorCombiner::AlphaInput;

// Count must stay below 32, as shifting a 32-bit value by 32 is undefined. For bits(L, 15, 5) the
// mask is (1 << 5) - 1 = 31, so the result runs from 0 to 31.
uint32_t bits(uint32_t word, uint32_t low, uint32_t count) { return (word >> low) & ((1u << count) - 1u); }

// Field values of input C from 6 up: a gap in the input list, then K5.
constexpr CI ColorCHigh[10] = {
    CI::C_KEY_SCALE,   CI::C_COMBINED_ALPHA, CI::C_TEXEL0_ALPHA, CI::C_TEXEL1_ALPHA,  CI::C_PRIMITIVE_ALPHA,
    CI::C_SHADE_ALPHA, CI::C_ENV_ALPHA,      CI::C_LOD_FRACTION, CI::C_PRIM_LOD_FRAC, CI::C_K5};

// Shared by alpha slots A, B and D. Codes 0 to 5 are cast directly, so the first AlphaInput values
// must keep the order of the raw codes.
AI alphaCommon(uint32_t v) {
    if (v <= 5) {
        return static_cast<AI>(v);
    }
    return v == 6 ? AI::A_ONE : AI::A_ZERO;
}

// A texel's alpha used as a color input counts too, because it also needs the texture.
bool isTexelColor(CI c, bool texel1) {
    return texel1 ? (c == CI::C_TEXEL1 || c == CI::C_TEXEL1_ALPHA) : (c == CI::C_TEXEL0 || c == CI::C_TEXEL0_ALPHA);
}

bool isTexelAlpha(AI a, bool texel1) { return a == (texel1 ? AI::A_TEXEL1 : AI::A_TEXEL0); }

} // namespace

// Each slot has its own pair of bit positions, spread over both words. A and B are four bits wide,
// C five and D three. Any nonzero cycle reads the second set.
uint32_t ColorCombiner::colorCode(uint32_t input, uint32_t cycle) const {
    const bool first = cycle == 0;
    switch (input) {
    case 0:
        return first ? bits(L, 20, 4) : bits(L, 5, 4);
    case 1:
        return first ? bits(H, 28, 4) : bits(H, 24, 4);
    case 2:
        return first ? bits(L, 15, 5) : bits(L, 0, 5);
    case 3:
        return first ? bits(H, 15, 3) : bits(H, 6, 3);
    default:
        return 0;
    }
}

// All second-cycle fields lie in H, while the first cycle has A and C in L and B and D in H. Each
// field is three bits wide.
uint32_t ColorCombiner::alphaCode(uint32_t input, uint32_t cycle) const {
    const bool first = cycle == 0;
    switch (input) {
    case 0:
        return first ? bits(L, 12, 3) : bits(H, 21, 3);
    case 1:
        return first ? bits(H, 12, 3) : bits(H, 3, 3);
    case 2:
        return first ? bits(L, 9, 3) : bits(H, 18, 3);
    case 3:
        return first ? bits(H, 9, 3) : bits(H, 0, 3);
    default:
        return 0;
    }
}

ColorCombiner::ColorInput ColorCombiner::colorInputFromCode(uint32_t input, uint32_t v) {
    switch (input) {
    case 0:
        // The direct casts here and in the other slots rely on the first ColorInput values
        // matching the raw codes. Reordering that enum would change the decoding without any
        // compile error.
        if (v <= 5) {
            return static_cast<CI>(v);
        }
        return v == 6 ? CI::C_ONE : (v == 7 ? CI::C_NOISE : CI::C_ZERO);
    case 1:
        if (v <= 6) {
            return static_cast<CI>(v);
        }
        return v == 7 ? CI::C_K4 : CI::C_ZERO;
    case 2:
        if (v <= 5) {
            return static_cast<CI>(v);
        }
        // The table starts at code 6, so code 12 reads entry 6, C_ENV_ALPHA. Codes 16 to 31 fit
        // the five-bit field but select zero, and the check keeps the index within the ten
        // entries.
        return v <= 15 ? ColorCHigh[v - 6] : CI::C_ZERO;
    case 3:
        if (v <= 5) {
            return static_cast<CI>(v);
        }
        return v == 6 ? CI::C_ONE : CI::C_ZERO;
    default:
        return CI::C_ZERO;
    }
}

ColorCombiner::AlphaInput ColorCombiner::alphaInputFromCode(uint32_t input, uint32_t v) {
    switch (input) {
    case 0:
    case 1:
    case 3:
        return alphaCommon(v);
    case 2:
        // Slot C cannot use alphaCommon: its codes 0 and 6 select A_LOD_FRACTION and
        // A_PRIM_LOD_FRAC, where code 6 gives A_ONE in the other slots.
        if (v == 0) {
            return AI::A_LOD_FRACTION;
        }
        if (v <= 5) {
            return static_cast<AI>(v);
        }
        return v == 6 ? AI::A_PRIM_LOD_FRAC : AI::A_ZERO;
    default:
        return AI::A_ZERO;
    }
}

ColorCombiner::ColorInput ColorCombiner::decodeColorInput(uint32_t input, uint32_t cycle) const {
    return colorInputFromCode(input, colorCode(input, cycle));
}

ColorCombiner::AlphaInput ColorCombiner::decodeAlphaInput(uint32_t input, uint32_t cycle) const {
    return alphaInputFromCode(input, alphaCode(input, cycle));
}

std::string ColorCombiner::colorInputText(ColorInput input) const {
    // Values past the last input come from outside the decoder (a stored or edited word).
    if (static_cast<uint32_t>(input) > static_cast<uint32_t>(CI::C_ZERO)) {
        return "C_UNKNOWN";
    }
    return colorInputName(input);
}

namespace {

// "(A(a) - B(b)) * C(c) + D(d)" from the four slot names and raw codes.
std::string formulaText(const std::string (&names)[4], const uint32_t (&codes)[4]) {
    // The raw codes stay visible because several of them can share one name. Color codes 6, 15, 12
    // and 7 give "(C_ONE(6) - C_ZERO(15)) * C_ENV_ALPHA(12) + C_ZERO(7)".
    auto term = [&](int slot) { return names[slot] + "(" + std::to_string(codes[slot]) + ")"; };
    return "(" + term(0) + " - " + term(1) + ") * " + term(2) + " + " + term(3);
}

} // namespace

std::string ColorCombiner::cycleColorText(uint8_t cycle) const {
    const uint32_t c = cycle == 0 ? 0 : 1;
    std::string names[4];
    uint32_t codes[4];
    for (uint32_t slot = 0; slot < 4; slot++) {
        codes[slot] = colorCode(slot, c);
        names[slot] = colorInputText(colorInputFromCode(slot, codes[slot]));
    }
    return formulaText(names, codes);
}

std::string ColorCombiner::cycleAlphaText(uint8_t cycle) const {
    const uint32_t c = cycle == 0 ? 0 : 1;
    std::string names[4];
    uint32_t codes[4];
    for (uint32_t slot = 0; slot < 4; slot++) {
        codes[slot] = alphaCode(slot, c);
        names[slot] = alphaInputName(alphaInputFromCode(slot, codes[slot]));
    }
    return formulaText(names, codes);
}

bool ColorCombiner::usesTexture(uint64_t otherMode, uint32_t tile, bool oneCycleAsTwo) const {
    // The cycle type is bits 52 and 53 of the mode word, so the default case below can only be 1.
    const uint32_t cycleType = static_cast<uint32_t>(otherMode >> 52) & 3u;
    const auto cycleReads = [this](uint32_t cycle, bool texel1) {
        for (uint32_t input = 0; input < 4; input++) {
            if (isTexelColor(decodeColorInput(input, cycle), texel1) ||
                isTexelAlpha(decodeAlphaInput(input, cycle), texel1)) {
                return true;
            }
        }
        return false;
    };
    switch (cycleType) {
    case 2: // Copy.
        return tile == 0;
    case 3: // Fill.
        return false;
    case 0: // One cycle: the hardware runs the second set of fields.
        if (!oneCycleAsTwo) {
            // Both texel inputs count for tile 0 here, so tile 1 is never reported. With
            // oneCycleAsTwo, C_TEXEL1 belongs to tile 1 instead.
            return tile == 0 && (cycleReads(1, false) || cycleReads(1, true));
        }
        return cycleReads(1, tile == 1);
    default: // Two cycles: in the second cycle the texel roles swap.
        // Tile 0 is used if the first cycle reads texel 0 or the second reads texel 1; for tile 1
        // it is the reverse.
        return cycleReads(0, tile == 1) || cycleReads(1, tile == 0);
    }
}

// The switch has no default, so compilers that check enum switches can warn about an input without
// a name. The final return catches values outside the enum.
const char* ColorCombiner::colorInputName(ColorInput input) {
    switch (input) {
    case CI::C_COMBINED:
        return "C_COMBINED";
    case CI::C_TEXEL0:
        return "C_TEXEL0";
    case CI::C_TEXEL1:
        return "C_TEXEL1";
    case CI::C_PRIMITIVE:
        return "C_PRIMITIVE";
    case CI::C_SHADE:
        return "C_SHADE";
    case CI::C_ENVIRONMENT:
        return "C_ENVIRONMENT";
    case CI::C_KEY_CENTER:
        return "C_KEY_CENTER";
    case CI::C_KEY_SCALE:
        return "C_KEY_SCALE";
    case CI::C_COMBINED_ALPHA:
        return "C_COMBINED_ALPHA";
    case CI::C_TEXEL0_ALPHA:
        return "C_TEXEL0_ALPHA";
    case CI::C_TEXEL1_ALPHA:
        return "C_TEXEL1_ALPHA";
    case CI::C_PRIMITIVE_ALPHA:
        return "C_PRIMITIVE_ALPHA";
    case CI::C_SHADE_ALPHA:
        return "C_SHADE_ALPHA";
    case CI::C_ENV_ALPHA:
        return "C_ENV_ALPHA";
    case CI::C_LOD_FRACTION:
        return "C_LOD_FRACTION";
    case CI::C_PRIM_LOD_FRAC:
        return "C_PRIM_LOD_FRAC";
    case CI::C_NOISE:
        return "C_NOISE";
    case CI::C_K4:
        return "C_K4";
    case CI::C_K5:
        return "C_K5";
    case CI::C_ONE:
        return "C_ONE";
    case CI::C_ZERO:
        return "C_ZERO";
    }
    return "C_ZERO";
}

// There is no "unknown" text as in colorInputText: a value outside the enum reads as A_ZERO.
const char* ColorCombiner::alphaInputName(AlphaInput input) {
    switch (input) {
    case AI::A_COMBINED:
        return "A_COMBINED";
    case AI::A_TEXEL0:
        return "A_TEXEL0";
    case AI::A_TEXEL1:
        return "A_TEXEL1";
    case AI::A_PRIMITIVE:
        return "A_PRIMITIVE";
    case AI::A_SHADE:
        return "A_SHADE";
    case AI::A_ENVIRONMENT:
        return "A_ENVIRONMENT";
    case AI::A_LOD_FRACTION:
        return "A_LOD_FRACTION";
    case AI::A_PRIM_LOD_FRAC:
        return "A_PRIM_LOD_FRAC";
    case AI::A_ONE:
        return "A_ONE";
    case AI::A_ZERO:
        return "A_ZERO";
    }
    return "A_ZERO";
}

} // namespace interop
