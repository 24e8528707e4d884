/*
 * Bookkeeping for the framebuffer records: forgetting the last write, clearing change flags,
 * summing dither counts and choosing the leading pattern, hashing tiles and naming operations.
 */
#include "hle/ve64_framebuffer.h"

#include <xxhash.h>

namespace VE64 {

void Framebuffer::discardLastWrite() {
    // With None stored, isLastWriteDifferent returns false for either type.
    lastWriteType = Type::None;
    lastWriteRect.reset();
}

void Framebuffer::clearChanged() {
    widthChanged = false;
    sizChanged = false;
    rdramChanged = false;
}

void Framebuffer::addDitherPatterns(const uint32_t counts[4]) {
    for (int i = 0; i < 4; i++) {
        ditherPatternCounts[i] += counts[i];
    }
}

uint32_t Framebuffer::bestDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        // Strictly greater, so counts of 3, 5, 5, 0 pick 1 and all zeros leave 0.
        if (ditherPatternCounts[i] > ditherPatternCounts[best]) {
            best = i;
        }
    }
    return best;
}

uint64_t FramebufferTile::hash() const { return XXH3_64bits(this, sizeof(*this)); }

const char* FramebufferOperation::typeName(Type type) {
    switch (type) {
    case Type::WriteChanges:
        return "WriteChanges";
    case Type::CreateTileCopy:
        return "CreateTileCopy";
    case Type::ReinterpretTile:
        return "ReinterpretTile";
    case Type::None:
        break;
    }
    return "Unknown";
}

} // namespace VE64
