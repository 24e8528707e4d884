// Framebuffer pairs, one stretch of drawing into one colour image (and optionally one
// depth image) with its projections, game calls and framebuffer operations; and the
// storage of RDRAM copies taken while a workload is built, so the workload thread loads
// framebuffers as RDRAM was at the right moment. Written on the graphics thread while a
// workload fills, read by the workload thread after hand-over; no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ve64_fixed_rect.h"
#include "hle/ve64_framebuffer.h"
#include "hle/ve64_projection.h"

namespace VE64 {

struct FramebufferPair {
    enum class FlushReason : uint32_t {
        None = 0,
        SamplingFromColorImage = 1,
        SamplingFromDepthImage = 2,
        ColorImageChanged = 3,
        DepthImageChanged = 4,
        ProcessDisplayListsEnd = 5,
    };

    struct {
        uint32_t address = 0;
        uint8_t fmt = 0;
        uint8_t siz = 0;
        uint16_t width = 0;
    } colorImage;
    bool colorFormatChanged = false;
    struct {
        uint32_t address = 0;
    } depthImage;
    bool depthFormatChanged = false;
    bool depthClear = false;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t gameCallCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool syncRequired = false;
    bool clearOnly = true;
    std::vector<uint32_t> discards;
    std::vector<FramebufferOperation> startFbOperations;
    std::vector<FramebufferOperation> endFbOperations;
    uint32_t ditherPatternCounts[4] = {};
    FixedRect scissorRect;
    FixedRect drawColorRect;
    FixedRect drawDepthRect;
    FlushReason flushReason = FlushReason::None;
    // Whether this pair has been submitted in the current workload; cleared on reuse so
    // a reused pair is submitted again (the workload's submitted count stays a count).
    bool submitted = false;

    // Leaves the image fields and the format-changed flags alone.
    void reset();
    // Opens a new projection and returns its index.
    uint32_t changeProjection(uint32_t transformIndex, Projection::Type type);
    bool inProjection(uint32_t transformIndex, Projection::Type type) const {
        if (projectionCount == 0) {
            return false;
        }
        const Projection& last = projections[projectionCount - 1];
        return last.transformsIndex == transformIndex && last.type == type;
    }
    // Files the call under the last projection; a projection must be open.
    void addGameCall(const GameCall& call);
    // The same for Projection::addGameCallOf.
    void addGameCallOf(const DrawCall& desc);
    // No game calls and no operations; discards do not count.
    bool isEmpty() const;
    // Whether the pair may be shown before the frame is complete.
    bool earlyPresentCandidate() const;
    // The text the developer tools show for a reason.
    static const char* flushReasonText(FlushReason reason);
};

class FramebufferStorage {
public:
    struct Handle {
        uint32_t index = 0;   // framebuffer pair at the time of storing
        uint32_t address = 0; // RDRAM address of the first stored byte
        uint32_t offset = 0;  // position in bytes
        uint32_t size = 0;
    };

    void reset();
    // Grows by half again of what is needed when it must grow.
    void store(uint32_t index, uint32_t address, const uint8_t* data, uint32_t size);
    // The last copy of that address stored at or before the pair index; null when none.
    const Handle* get(uint32_t index, uint32_t address) const;
    const uint8_t* getRDRAM(const Handle& handle) const { return bytes.data() + handle.offset; }

    uint32_t usedBytes = 0;
    std::vector<uint8_t> bytes;
    std::vector<Handle> handles;
};

} // namespace VE64
