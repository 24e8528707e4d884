// The GPU half of the framebuffer record: moving its rows between RDRAM and its native
// target. RDRAM holds console words in host order; native contents are console bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ve64_rdram.h"
#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_pair.h"
#include "render/ve64_shader_library.h"

namespace VE64 {

namespace {

// Reverses the bytes of each whole 32-bit word; a tail of under four bytes is left.
void reverseWords(const uint8_t* src, uint8_t* dst, size_t length) {
    for (size_t i = 0; i + 4 <= length; i += 4) {
        const uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2], b3 = src[i + 3];
        dst[i] = b3;
        dst[i + 1] = b2;
        dst[i + 2] = b1;
        dst[i + 3] = b0;
    }
}

} // namespace

uint32_t Framebuffer::copyRAMToNativeAndChanges(RenderWorker* worker, FramebufferChange& change, const uint8_t* bytes,
                                                uint32_t rowStart, uint32_t rowCount, uint8_t fmt, bool full,
                                                const ShaderLibrary* library) {
    const uint32_t size = rowCount * imageRowBytes(width);
    if (nativeData.size() < size) {
        nativeData.resize(size, 0);
    }
    reverseWords(bytes, nativeData.data(), size);
    return nativeTarget.copyFromRAM(worker, change, width, rowCount, rowStart, siz, fmt, nativeData.data(), full,
                                    library);
}

FramebufferChange* Framebuffer::readChangeFromBytes(RenderWorker* worker, FramebufferChangePool& changePool, Type type,
                                                    uint8_t fmt, const uint8_t* bytes, uint32_t rowStart,
                                                    uint32_t rowCount, const ShaderLibrary* library) {
    if (rowCount == 0 || imageRowBytes(width) == 0) {
        // Nothing to read; a change of no rows would be a texture of no size.
        return nullptr;
    }
    const FramebufferChange::Type changeType =
        type == Type::Depth ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
    FramebufferChange& change = changePool.use(worker, changeType, width, rowCount, library->usesHDR);
    const uint32_t pixels = copyRAMToNativeAndChanges(worker, change, bytes, rowStart, rowCount, fmt, true, library);
    return pixels > 0 ? &change : nullptr;
}

FramebufferChange* Framebuffer::readChangeFromStorage(RenderWorker* worker, const FramebufferStorage& storage,
                                                      FramebufferChangePool& changePool, Type type, uint8_t fmt,
                                                      uint32_t storageIndex, uint32_t rowStart, uint32_t rowCount,
                                                      const ShaderLibrary* library) {
    const FramebufferStorage::Handle* handle =
        storage.get(storageIndex, addressStart + imageRowBytes(width) * rowStart);
    if (handle == nullptr) {
        return nullptr;
    }
    // A stored copy shorter than the rows asked for gives only the rows it holds.
    const uint32_t bytesPerRow = imageRowBytes(width);
    const uint32_t storedRows = bytesPerRow > 0 ? handle->size / bytesPerRow : 0;
    return readChangeFromBytes(worker, changePool, type, fmt, storage.getRDRAM(*handle), rowStart,
                               std::min(rowCount, storedRows), library);
}

void Framebuffer::copyRenderTargetToNative(RenderWorker* worker, RenderTarget* renderTarget, uint32_t rowWidth,
                                           uint32_t rowStart, uint32_t rowEnd, uint8_t fmt, uint32_t ditherRandomSeed,
                                           const ShaderLibrary* library) {
    nativeTarget.copyToNative(worker, renderTarget, rowWidth, rowStart, rowEnd, siz, fmt, bestDitherPattern(),
                              ditherRandomSeed, library);
}

void Framebuffer::copyNativeToRAM(uint8_t* rdram, uint32_t rowWidth, uint32_t rowStart, uint32_t rowEnd) {
    const uint32_t rowBytes = imageRowBytes(rowWidth);
    const uint64_t offset = uint64_t{addressStart} + uint64_t{rowStart} * rowBytes;
    const uint64_t length = rowEnd > rowStart ? uint64_t{rowBytes} * (rowEnd - rowStart) : 0;
    const uint32_t inside = rdramSpan(offset, length);
    // A short range merges into its whole word, which must lie in console memory too.
    if (inside == 0 || (length < 4 && rdramSpan(offset, 4) < 4)) {
        // Still consumes the conversion, so the next copy takes the next one.
        uint8_t* none = nullptr;
        nativeTarget.copyToRAM(rowStart, rowStart, rowWidth, siz, none);
        return;
    }
    uint8_t* destination = rdram + offset;
    if (length < 4) {
        uint8_t saved[4];
        std::memcpy(saved, destination, 4);
        uint8_t copied[4] = {};
        nativeTarget.copyToRAM(rowStart, rowEnd, rowWidth, siz, copied);
        for (uint32_t i = 0; i < length; i++) {
            saved[i ^ 3] = copied[i];
        }
        std::memcpy(destination, saved, 4);
        return;
    }
    if (inside < length) {
        // The rows run past the end of console memory: only the part inside is written.
        std::vector<uint8_t> staged(length);
        nativeTarget.copyToRAM(rowStart, rowEnd, rowWidth, siz, staged.data());
        std::memcpy(destination, staged.data(), inside);
    } else {
        nativeTarget.copyToRAM(rowStart, rowEnd, rowWidth, siz, destination);
    }
    reverseWords(destination, destination, inside);
}

} // namespace VE64
