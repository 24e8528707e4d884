/*
 * Decodes the blender selectors of a 64-bit other mode and works out what their emulation needs.
 * The cycle type gives the cycles used, force-blend turns that into cycles computed, and only
 * computed cycles are evaluated into requirements. The text description is built from those same
 * results, so the two agree. Nothing is stored between calls.
 */
#include "shared/ve64_blender.h"

#include <algorithm>
#include <string>
#include <vector>

namespace interop {

namespace {

// Each selector is two bits wide, so its value 0-3 can index the four-entry name tables in
// describe without a bounds check.
struct CycleFields {
    uint32_t P, A, M, B;
};

// Cycle 1 fields sit at bits 30, 26, 22, 18 of the low word, cycle 2 two bits lower.
CycleFields fields(uint32_t low, int cycle) {
    const uint32_t shift = cycle == 0 ? 0 : 2;
    return {(low >> (30 - shift)) & 3u, (low >> (26 - shift)) & 3u, (low >> (22 - shift)) & 3u,
            (low >> (18 - shift)) & 3u};
}

struct CycleResult {
    bool passthrough = false, canOverflow = false, usesFramebuffer = false;
};

CycleResult evaluate(const CycleFields& f) {
    CycleResult r;
    // P and M 1 are the framebuffer colour; A 3 and B 3 select zero weights.
    r.passthrough = f.A == 3 || f.B == 3 || (f.P == f.M && f.B == 0);
    // With B 0 the second weight is one minus A, so the weights sum to one and the numerator stays
    // in range. B 1 or 2 can exceed that: A at 1.0 with B 2 gives P + M.
    r.canOverflow = !r.passthrough && f.B != 0;
    r.usesFramebuffer = f.P == 1 || f.M == 1;
    return r;
}

} // namespace

uint32_t Blender::cyclesUsed(uint64_t otherMode) {
    // Bits 52-53 hold the type: 0 gives one cycle, 1 gives two, 2 and 3 give none.
    const uint32_t cycleType = static_cast<uint32_t>(otherMode >> 52) & 3u;
    return cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
}

uint32_t Blender::cyclesComputed(uint64_t otherMode) {
    const uint32_t cycles = cyclesUsed(otherMode);
    const bool forceBlend = (static_cast<uint32_t>(otherMode) & (1u << 14)) != 0;
    // The max keeps the unsigned subtraction from wrapping when no cycle is used: 0 and 1 both
    // give 0, and 2 gives 1.
    return forceBlend ? cycles : std::max(cycles, 1u) - 1;
}

Blender::EmulationRequirements Blender::checkEmulationRequirements(uint64_t otherMode) {
    EmulationRequirements req;
    const uint32_t low = static_cast<uint32_t>(otherMode);
    const uint32_t used = cyclesComputed(otherMode);
    if (used == 0) {
        req.simpleEmulation = true;
        return req;
    }

    const CycleFields f1 = fields(low, 0);
    const CycleResult c1 = evaluate(f1);
    req.cycle1Passthrough = c1.passthrough;
    req.cycle1NumeratorCanOverflow = c1.canOverflow;
    req.cycle1UsesFramebufferColor = c1.usesFramebuffer;
    CycleResult c2;
    if (used == 2) {
        c2 = evaluate(fields(low, 1));
        req.cycle2Passthrough = c2.passthrough;
        req.cycle2NumeratorCanOverflow = c2.canOverflow;
        req.cycle2UsesFramebufferColor = c2.usesFramebuffer;
    }

    // With one computed cycle c2 is still all false, so only the first clause can rule out simple
    // emulation. With two, a first cycle that blends with the framebuffer rules it out even
    // without overflow.
    req.simpleEmulation =
        !((c1.canOverflow && c1.usesFramebuffer) || (used == 2 && !c1.passthrough && c1.usesFramebuffer) ||
          (c2.canOverflow && c2.usesFramebuffer));
    if (!req.simpleEmulation && used == 2) {
        // Both masks want M 1 and B 0 in each cycle and P 0 in cycle 2. The first also wants both
        // A fields 0, the second ignores them: 0x00500000 gives 1, while 0x04500000, with cycle
        // 1's A at 1, gives 2.
        if (f1.P == 0 && (otherMode & 0x3FFF0000u) == 0x00500000u) {
            req.approximation = 1;
        } else if (f1.P != 1 && (otherMode & 0x30FF0000u) == 0x00500000u) {
            req.approximation = 2;
        }
    }
    return req;
}

std::vector<std::string> Blender::describe(uint64_t otherMode) {
    static const char* const colorNames[4] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    static const char* const alphaNames[4] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    static const char* const betaNames[4] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    const EmulationRequirements req = checkEmulationRequirements(otherMode);
    const uint32_t computed = cyclesComputed(otherMode);
    std::vector<std::string> lines;
    lines.push_back("Blender cycles used: " + std::to_string(cyclesUsed(otherMode)));
    lines.push_back("Blender cycles computed: " + std::to_string(computed));
    lines.push_back("Blender simple emulation: " + std::to_string(req.simpleEmulation ? 1 : 0));
    if (!req.simpleEmulation) {
        lines.push_back("Blender approximation: " + std::to_string(req.approximation));
    }
    const uint32_t low = static_cast<uint32_t>(otherMode);
    for (uint32_t n = 0; n < 2; n++) {
        const CycleFields f = fields(low, static_cast<int>(n));
        const std::string P = colorNames[f.P], A = alphaNames[f.A], M = colorNames[f.M], B = betaNames[f.B];
        lines.push_back("Cycle #" + std::to_string(n) + ":");
        lines.push_back("  P: " + P);
        lines.push_back("  M: " + M);
        lines.push_back("  A: " + A);
        lines.push_back("  B: " + B);
        std::string color = "  Color = (" + P + " * " + A + " + " + M + " * " + B + ")";
        // When no cycle is computed this never matches, so neither colour line gets a divisor.
        if (n + 1 == computed) {
            color += " / (" + A + " + " + B + ")";
        }
        lines.push_back(color);
        if (!req.simpleEmulation) {
            const bool passthrough = n == 0 ? req.cycle1Passthrough : req.cycle2Passthrough;
            const bool overflow = n == 0 ? req.cycle1NumeratorCanOverflow : req.cycle2NumeratorCanOverflow;
            const bool framebuffer = n == 0 ? req.cycle1UsesFramebufferColor : req.cycle2UsesFramebufferColor;
            lines.push_back("  Passthrough: " + std::to_string(passthrough ? 1 : 0));
            lines.push_back("  Numerator can overflow: " + std::to_string(overflow ? 1 : 0));
            lines.push_back("  Uses framebuffer color: " + std::to_string(framebuffer ? 1 : 0));
        }
    }
    return lines;
}

} // namespace interop
