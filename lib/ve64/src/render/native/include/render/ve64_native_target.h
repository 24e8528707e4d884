// One framebuffer's pixels in console format (rows of console bytes) on the GPU, and
// the compute passes that move them: uploads from RDRAM turned into framebuffer
// changes (compared against the previous upload, optionally counting the changed
// pixels with a GPU round trip), and render targets converted back into console
// format and copied into read-back buffers for RDRAM.
//
// Threads: used by the one thread that records its framebuffer's work. Every call
// records into the worker's open command list; copyFromRAM's difference read also
// executes and waits for that list. copyToRAM reads what an earlier copyToNative
// recorded, so the caller must have executed and waited for it first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/ve64_descriptor_sets.h"
#include "render/ve64_render_worker.h"
#include "ruzid/render_interface.h"

namespace VE64 {

struct FramebufferChange;
struct RenderTarget;
struct ShaderLibrary;

class NativeTarget {
public:
    struct ReadBuffer {
        std::unique_ptr<ruzid::RenderBuffer> buffer;
        std::unique_ptr<ruzid::RenderBuffer> uploadBuffer;
        std::unique_ptr<ruzid::RenderBufferFormattedView> readView;
        std::unique_ptr<ruzid::RenderBufferFormattedView> compareView;
        std::unique_ptr<ruzid::RenderBufferFormattedView> writeView;
        uint8_t readViewSiz = 0;
        uint8_t compareViewSiz = 0;
        uint8_t writeViewSiz = 0;
        std::unique_ptr<FramebufferReadChangesDescriptorBufferSet> descriptorSet;
        uint32_t size = 0;
    };

    struct WriteBuffer {
        std::unique_ptr<FramebufferWriteDescriptorBufferSet> descriptorSet;
        std::unique_ptr<ruzid::RenderBuffer> readbackBuffer;
        uint32_t size = 0;
    };

    // Bytes of `height` rows of `width` pixels of size `siz`.
    static uint32_t getNativeSize(uint32_t width, uint32_t height, uint8_t siz) {
        return height * ((width << siz) >> 1);
    }
    // The typed view of a pixel size: 8, 16 or 32-bit unsigned integers; others unknown.
    static ruzid::RenderFormat getBufferFormat(uint8_t siz);

    // Drops the buffer's set, views and upload buffer and makes a new buffer of `size`.
    void createReadBuffer(RenderWorker* worker, ReadBuffer& readBuffer, uint32_t size);
    // Uploads `height` rows of console bytes into the next read buffer and converts them
    // into `change`. The first read of a target is always full. Returns width x height
    // for a full read, else the number of pixels that differ from the previous upload
    // (which executes the worker's list, waits for it and begins it again). `rowStart`
    // does not move the data: the rows always start at the beginning of the buffers.
    uint32_t copyFromRAM(RenderWorker* worker, FramebufferChange& change, uint32_t width, uint32_t height,
                         uint32_t rowStart, uint8_t siz, uint8_t fmt, const uint8_t* nativeBytes, bool full,
                         const ShaderLibrary* library);
    // Converts rows [rowStart, rowEnd) of the render target into console format (they
    // also become the latest native contents) and queues them for copyToRAM. `fmt` 5
    // converts depth.
    void copyToNative(RenderWorker* worker, RenderTarget* renderTarget, uint32_t width, uint32_t rowStart,
                      uint32_t rowEnd, uint8_t siz, uint8_t fmt, uint32_t ditherPattern, uint32_t ditherRandomSeed,
                      const ShaderLibrary* library);
    // Copies rows [rowStart, rowEnd) of the next conversion not yet copied to
    // `destination`. Each call consumes one copyToNative of the frame, in order; a call
    // without one is a programming error.
    void copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t* destination);
    // Keeps only the latest native contents and forgets the frame's conversions.
    void resetBufferHistory();

    std::unique_ptr<ruzid::RenderBuffer> changeCountBuffer;
    std::unique_ptr<ruzid::RenderBuffer> changeCountReadback;
    std::unique_ptr<FramebufferClearChangesDescriptorSet> clearDescriptorSet;
    std::vector<ReadBuffer> readBuffers;
    std::vector<WriteBuffer> writeBuffers;
    uint32_t readBuffersUsed = 0;
    uint32_t writeBuffersUsed = 0;
    uint32_t writeBuffersCopied = 0;
};

} // namespace VE64
