/*
 * Collects what is drawn into one pair of colour and depth images, and stores copied framebuffer
 * bytes for a workload. changeProjection opens a projection slot, and calls then go to the last
 * opened slot while their mode bits are folded into flags for the whole pair, so a projection must
 * be open before a call is added. FramebufferStorage appends each copy to one shared byte buffer
 * and finds it again through handles searched from the newest back.
 */
#include "hle/ve64_framebuffer_pair.h"

#include <algorithm>
#include <cstring>

namespace VE64 {

namespace {

// Bits 20 and 21 of the high mode word: 0 is one-cycle, 1 two-cycle, 2 copy and 3 fill mode.
uint32_t cycleType(uint32_t otherModeH) { return (otherModeH >> 20) & 3u; }

} // namespace

// The projections stay in their list with old contents; changeProjection resets each slot when it
// is taken again. The image descriptions are not touched either, so whoever opens the pair must
// set them.
void FramebufferPair::reset() {
    depthClear = false;
    flushReason = FlushReason::None;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    gameCallCount = 0;
    depthRead = false;
    depthWrite = false;
    syncRequired = false;
    std::fill(std::begin(ditherPatternCounts), std::end(ditherPatternCounts), 0u);
    discards.clear();
    startFbOperations.clear();
    endFbOperations.clear();
    scissorRect.reset();
    drawColorRect.reset();
    drawDepthRect.reset();
    // Starts true because each call can only turn it off; a pair without calls therefore still
    // counts as clear-only.
    clearOnly = true;
    submitted = false;
}

uint32_t FramebufferPair::changeProjection(uint32_t transformIndex, Projection::Type type) {
    projectionCount++;
    adjustVector(projections, projectionCount);
    // Taken after the list has grown, since growing may move the projections and leave older
    // references dangling.
    Projection& projection = projections[projectionCount - 1];
    projection.reset();
    projection.type = type;
    projection.transformsIndex = transformIndex;
    return projectionCount - 1;
}

// The first step appends a default record and updates the pair's flags and counts; the second
// overwrites that slot with the full record.
void FramebufferPair::addGameCall(const GameCall& call) {
    addGameCallOf(call.callDesc);
    Projection& projection = projections[projectionCount - 1];
    projection.gameCalls[projection.gameCallCount - 1] = call;
}

void FramebufferPair::addGameCallOf(const DrawCall& desc) {
    // Needs at least one changeProjection since the last reset, or the index wraps below zero.
    Projection& projection = projections[projectionCount - 1];
    projection.addGameCallOf(desc);
    const uint32_t otherModeL = desc.otherMode.L;
    const uint32_t otherModeH = desc.otherMode.H;
    depthRead = depthRead || (otherModeL & 0x10u) != 0;
    depthWrite = depthWrite || (otherModeL & 0x20u) != 0;
    // One call that is not a fill-mode rectangle clears this until the next reset, whatever
    // follows.
    clearOnly = clearOnly && projection.type == Projection::Rectangle && cycleType(otherModeH) == 3u;
    gameCallCount++;
    // Two bits pick the counter, so the index stays within 0 to 3.
    ditherPatternCounts[(otherModeH >> 6) & 3u]++;
}

// Opened projections alone do not count, so a pair whose projections got no calls is still empty
// and Workload::addFramebufferPair may take it over.
bool FramebufferPair::isEmpty() const {
    return gameCallCount == 0 && startFbOperations.empty() && endFbOperations.empty();
}

// False only when the pair's single call is a rectangle whose blender setup matches one of the two
// patterns below; no calls, or several, give true.
bool FramebufferPair::earlyPresentCandidate() const {
    if (gameCallCount != 1) {
        return true;
    }
    for (uint32_t p = 0; p < projectionCount; p++) {
        const Projection& projection = projections[p];
        // With exactly one call in the pair, only one projection can pass the count test, and its
        // call sits in slot 0.
        if (projection.gameCallCount == 0 || projection.type != Projection::Rectangle) {
            continue;
        }
        const DrawCall& call = projection.gameCalls[0].callDesc;
        const uint32_t cycle = cycleType(call.otherMode.H);
        const uint32_t cycles = cycle == 0 ? 1u : (cycle == 1 ? 2u : 0u);
        const bool forceBlend = (call.otherMode.L & 0x4000u) != 0;
        // Without the force-blend bit the last cycle is not counted: one-cycle mode gives 0 and
        // two-cycle mode 1, against 1 and 2 with it. Copy and fill modes give 0 either way.
        const uint32_t blendingCycles = forceBlend ? cycles : (cycles > 0 ? cycles - 1 : 0u);
        if (blendingCycles == 0) {
            continue;
        }
        // A = 0, M = blend colour, B = memory alpha: the blender reads back the image.
        if ((call.otherMode.L & 0x0CCC0000u) == 0x0C840000u) {
            return false;
        }
        // The same pattern moved down two bits, where the second cycle's blender fields lie; it
        // matters only when both cycles blend.
        if (blendingCycles != 1 && (call.otherMode.L & 0x03330000u) == 0x03210000u) {
            return false;
        }
    }
    return true;
}

const char* FramebufferPair::flushReasonText(FlushReason reason) {
    switch (reason) {
    case FlushReason::None:
        return "No valid reason provided.";
    case FlushReason::SamplingFromColorImage:
        return "The next framebuffer pair samples from this color image.";
    case FlushReason::SamplingFromDepthImage:
        return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorImageChanged:
        return "The color image was changed.";
    case FlushReason::DepthImageChanged:
        return "The depth image was changed.";
    case FlushReason::ProcessDisplayListsEnd:
        return "All display lists were processed.";
    }
    return "No valid reason provided.";
}

void FramebufferStorage::reset() {
    usedBytes = 0;
    handles.clear();
}

// Handles keep offsets instead of pointers because growing moves the bytes. From empty, storing
// 100 bytes grows the buffer to 150; 40 more fit at offset 100, and another 20 bring the use to
// 160 and the buffer to 240. A zero size copies nothing but still gets a handle.
void FramebufferStorage::store(uint32_t index, uint32_t address, const uint8_t* data, uint32_t size) {
    const uint32_t offset = usedBytes;
    usedBytes += size;
    if (bytes.size() < usedBytes) {
        bytes.resize((usedBytes * 3) / 2);
    }
    if (size > 0) {
        std::memcpy(bytes.data() + offset, data, size);
    }
    handles.push_back({index, address, offset, size});
}

// Gives the newest handle of the address whose index is not above the one asked for. If indices 2
// and 5 were stored in that order, asking for 4 gives 2, 7 gives 5 and 1 gives null. The pointer
// is good only until the next store or reset.
const FramebufferStorage::Handle* FramebufferStorage::get(uint32_t index, uint32_t address) const {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        if (it->address == address && it->index <= index) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace VE64
