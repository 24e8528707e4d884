#include "shared/ve64_blender.h"

#include <algorithm>

namespace interop {

namespace {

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
    r.canOverflow = !r.passthrough && f.B != 0;
    r.usesFramebuffer = f.P == 1 || f.M == 1;
    return r;
}

} // namespace

Blender::EmulationRequirements Blender::checkEmulationRequirements(uint64_t otherMode) {
    EmulationRequirements req;
    const uint32_t low = static_cast<uint32_t>(otherMode);
    const uint32_t cycleType = static_cast<uint32_t>(otherMode >> 52) & 3u;
    const int cycles = cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
    const bool forceBlend = (low & (1u << 14)) != 0;
    const int used = forceBlend ? cycles : std::max(cycles - 1, 0);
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

    req.simpleEmulation =
        !((c1.canOverflow && c1.usesFramebuffer) || (used == 2 && !c1.passthrough && c1.usesFramebuffer) ||
          (c2.canOverflow && c2.usesFramebuffer));
    if (!req.simpleEmulation && used == 2) {
        if (f1.P == 0 && (otherMode & 0x3FFF0000u) == 0x00500000u) {
            req.approximation = 1;
        } else if (f1.P != 1 && (otherMode & 0x30FF0000u) == 0x00500000u) {
            req.approximation = 2;
        }
    }
    return req;
}

} // namespace interop
