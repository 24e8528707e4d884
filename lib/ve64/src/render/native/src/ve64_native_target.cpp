/*
 * Keeps one framebuffer's console-format pixels in two growing lists of GPU buffers. Read buffers
 * form the history: an upload takes the next one and can be compared with the one before, and a
 * conversion from a render target writes into the latest. Write buffers carry converted rows back
 * to the CPU, taken in order by copyToNative and consumed in the same order by copyToRAM. The
 * counters, not the vector sizes, say which slots are live, so slots and their buffers are reused
 * once resetBufferHistory has ended the cycle.
 */
#include "render/ve64_native_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hle/ve64_framebuffer_change.h"
#include "render/ve64_render_target.h"
#include "render/ve64_shader_library.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

namespace {

namespace Stage = ruzid::RenderBarrierStage;
namespace BufferFlag = ruzid::RenderBufferFlag;
using ruzid::RenderTextureLayout;

// Barrier access bits; the render interface synchronises all access whatever they say.
constexpr uint32_t AccessRead = 0x1;
constexpr uint32_t AccessWrite = 0x2;

constexpr uint8_t DepthFormat = 5;
constexpr uint32_t GroupSize = 8;

// Rounds up so that a partial group still covers the right and bottom edges: 320 pixels need 40
// groups, 321 need 41. GroupSize has to equal the thread group size of the read and write shaders,
// or pixels would be left out.
uint32_t groups(uint32_t count) { return (count + GroupSize - 1) / GroupSize; }

// `siz` 0 is half a byte per pixel and each step doubles it: 320 pixels take 160 bytes at 0 and
// 640 at 2. An odd row of half-bytes rounds down, so a single pixel gives 0 bytes.
uint32_t rowBytes(uint32_t width, uint8_t siz) { return (width << siz) >> 1; }

void bufferBarriers(ruzid::RenderCommandList* list, uint32_t stages,
                    std::initializer_list<ruzid::RenderBufferBarrier> barriers) {
    list->barriers(stages, barriers.begin(), static_cast<uint32_t>(barriers.size()), nullptr, 0);
}

// Remakes a typed view when it is missing or was made for another pixel size.
void ensureView(ruzid::RenderBuffer* buffer, std::unique_ptr<ruzid::RenderBufferFormattedView>& view, uint8_t& viewSiz,
                uint8_t siz) {
    // Only the pixel size is compared, so a view of a replaced buffer would go unnoticed here;
    // createReadBuffer therefore drops the views along with the buffer.
    if (view == nullptr || viewSiz != siz) {
        view = buffer->createBufferFormattedView(NativeTarget::getBufferFormat(siz));
        viewSiz = siz;
    }
}

const ruzid::RenderBufferStructuredView CountView{4, 0};

} // namespace

ruzid::RenderFormat NativeTarget::getBufferFormat(uint8_t siz) {
    switch (siz) {
    case 0:
    case 1:
        return ruzid::RenderFormat::R8_UINT;
    case 2:
        return ruzid::RenderFormat::R16_UINT;
    case 3:
        return ruzid::RenderFormat::R32_UINT;
    default:
        return ruzid::RenderFormat::UNKNOWN;
    }
}

void NativeTarget::createReadBuffer(RenderWorker* worker, ReadBuffer& readBuffer, uint32_t size) {
    // The set and views refer to the old buffer, so they go before it. The upload buffer goes too,
    // because copyFromRAM makes one only when it is missing and a kept one would be too small
    // after growth. The old pixels are not carried over; a caller that needs them has to copy
    // them.
    readBuffer.descriptorSet.reset();
    readBuffer.readView.reset();
    readBuffer.compareView.reset();
    readBuffer.writeView.reset();
    readBuffer.uploadBuffer.reset();
    readBuffer.buffer = worker->device->createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(
        size, BufferFlag::STORAGE | BufferFlag::FORMATTED | BufferFlag::UNORDERED_ACCESS));
    readBuffer.size = size;
}

uint32_t NativeTarget::copyFromRAM(RenderWorker* worker, FramebufferChange& change, uint32_t width, uint32_t height,
                                   uint32_t /*rowStart*/, uint8_t siz, uint8_t fmt, const uint8_t* nativeBytes,
                                   bool full, const ShaderLibrary* library) {
    const uint32_t bytes = getNativeSize(width, height, siz);
    if (bytes == 0) {
        // No rows (a framebuffer past the end of console memory, a copy shorter than a
        // row): nothing is uploaded, and the history keeps no entry without a buffer
        // for a later read to compare against.
        return 0;
    }
    ruzid::RenderDevice* device = worker->device;
    ruzid::RenderCommandList* list = worker->commandList.get();
    if (changeCountBuffer == nullptr) {
        changeCountBuffer = device->createBuffer(
            ruzid::RenderBufferDesc::DefaultBuffer(4, BufferFlag::STORAGE | BufferFlag::UNORDERED_ACCESS));
        changeCountReadback = device->createBuffer(ruzid::RenderBufferDesc::ReadbackBuffer(4));
        clearDescriptorSet = std::make_unique<FramebufferClearChangesDescriptorSet>(device);
        clearDescriptorSet->get()->setBuffer(clearDescriptorSet->gOutputCount, changeCountBuffer.get(), 4, &CountView);
    }

    // Without a previous buffer there is nothing to compare with. The previous contents may also
    // come from copyToNative, so an upload after a conversion is compared with the converted
    // pixels.
    const bool fullRead = readBuffersUsed == 0 || full;
    while (readBuffers.size() <= readBuffersUsed) {
        readBuffers.emplace_back();
    }
    const uint32_t index = readBuffersUsed++;
    ReadBuffer& r = readBuffers[index];

    if (r.size < bytes) {
        createReadBuffer(worker, r, bytes);
    }
    if (r.uploadBuffer == nullptr) {
        r.uploadBuffer = device->createBuffer(ruzid::RenderBufferDesc::UploadBuffer(r.size));
    }
    ensureView(r.buffer.get(), r.readView, r.readViewSiz, siz);
    if (r.descriptorSet == nullptr) {
        r.descriptorSet = std::make_unique<FramebufferReadChangesDescriptorBufferSet>(device);
    }
    ruzid::RenderDescriptorSet* set = r.descriptorSet->get();
    set->setBuffer(r.descriptorSet->gNewInput, r.buffer.get(), r.size, nullptr, r.readView.get());
    set->setBuffer(r.descriptorSet->gOutputCount, changeCountBuffer.get(), 4, &CountView);
    if (!fullRead) {
        // Both buffers have to be read with the current pixel size. A previous buffer without a
        // matching read view gets a separate compare view, since replacing its read view would
        // pull it from under that slot's own descriptor set.
        ReadBuffer& p = readBuffers[index - 1];
        const ruzid::RenderBufferFormattedView* view = nullptr;
        if (p.readView != nullptr && p.readViewSiz == siz) {
            view = p.readView.get();
        } else {
            ensureView(p.buffer.get(), p.compareView, p.compareViewSiz, siz);
            view = p.compareView.get();
        }
        set->setBuffer(r.descriptorSet->gCurInput, p.buffer.get(), p.size, nullptr, view);
    }

    // This write happens at once, while the copy below is only recorded. Each slot therefore needs
    // its own upload buffer: with a shared one, two reads in the same list would both deliver the
    // last bytes.
    void* mapped = r.uploadBuffer->map();
    std::memcpy(mapped, nativeBytes, bytes);
    const ruzid::RenderRange written{0, bytes};
    r.uploadBuffer->unmap(0, &written);

    // The counter is set to zero on the GPU, and the barrier after the dispatch makes the counting
    // pass see that zero. Full reads skip this because their count is not read back.
    if (!fullRead) {
        bufferBarriers(list, Stage::COMPUTE, {{changeCountBuffer.get(), AccessWrite}});
        list->setPipeline(library->fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(library->fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(clearDescriptorSet->get(), 0);
        list->dispatch(1, 1, 1);
        bufferBarriers(list, Stage::COMPUTE, {{changeCountBuffer.get(), AccessWrite}});
    }

    bufferBarriers(list, Stage::COPY, {{r.buffer.get(), AccessWrite}});
    list->copyBufferRegion(r.buffer->at(0), r.uploadBuffer->at(0), bytes);
    bufferBarriers(list, Stage::COMPUTE, {{r.buffer.get(), AccessRead}});

    {
        const ruzid::RenderBufferBarrier countBarrier{changeCountBuffer.get(), AccessWrite};
        const ruzid::RenderTextureBarrier textureBarriers[] = {
            {change.pixelTexture.get(), RenderTextureLayout::GENERAL},
            {change.booleanTexture.get(), RenderTextureLayout::GENERAL}};
        list->barriers(Stage::COMPUTE, &countBarrier, 1, textureBarriers, 2);
    }
    const ShaderLibraryEntry& entry = fullRead ? library->fbReadAnyFull : library->fbReadAnyChanges;
    list->setPipeline(entry.pipeline.get());
    list->setComputePipelineLayout(entry.pipelineLayout.get());
    list->setComputeDescriptorSet(set, 0);
    list->setComputeDescriptorSet(change.readDescriptorSet->get(), 1);
    interop::FbCommonCB constants;
    constants.offset = {0, 0};
    constants.resolution = {width, height};
    constants.fmt = fmt;
    constants.siz = siz;
    constants.usesHDR = library->usesHDR ? 1 : 0;
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->dispatch(groups(width), groups(height), 1);
    {
        const ruzid::RenderTextureBarrier textureBarriers[] = {
            {change.pixelTexture.get(), RenderTextureLayout::SHADER_READ},
            {change.booleanTexture.get(), RenderTextureLayout::SHADER_READ}};
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE | Stage::COPY, nullptr, 0, textureBarriers, 2);
    }

    if (fullRead) {
        return width * height;
    }
    bufferBarriers(list, Stage::COPY,
                   {{changeCountBuffer.get(), AccessRead}, {changeCountReadback.get(), AccessWrite}});
    list->copyBufferRegion(changeCountReadback->at(0), changeCountBuffer->at(0), 4);
    // The count exists only once the GPU has run, so everything recorded so far is executed here,
    // including the caller's earlier commands. The list begins again with no pipeline or sets
    // bound, so whatever is recorded next must set its own state.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    const ruzid::RenderRange readRange{0, 4};
    uint32_t count = 0;
    std::memcpy(&count, changeCountReadback->map(0, &readRange), sizeof(count));
    changeCountReadback->unmap(0, nullptr);
    return count;
}

void NativeTarget::copyToNative(RenderWorker* worker, RenderTarget* renderTarget, uint32_t width, uint32_t rowStart,
                                uint32_t rowEnd, uint8_t siz, uint8_t fmt, uint32_t ditherPattern,
                                uint32_t ditherRandomSeed, const ShaderLibrary* library) {
    const uint32_t bytesPerRow = rowBytes(width, siz);
    if (rowEnd <= rowStart || bytesPerRow == 0) {
        // Nothing to convert, and no read buffer is made for it. The write buffer is
        // still taken, so that copyToRAM stays paired with the conversions.
        while (writeBuffers.size() <= writeBuffersUsed) {
            writeBuffers.emplace_back();
        }
        writeBuffersUsed++;
        return;
    }
    ruzid::RenderDevice* device = worker->device;
    ruzid::RenderCommandList* list = worker->commandList.get();
    // Resolved before the texture is fetched and the conversion is bound, so that the pass reads
    // the target's current pixels and the resolve cannot disturb its bindings.
    renderTarget->resolveTarget(worker, library);
    ruzid::RenderTexture* source = renderTarget->getResolvedTexture();
    if (renderTarget->fbWriteDescSet == nullptr) {
        renderTarget->fbWriteDescSet = std::make_unique<FramebufferWriteDescriptorTextureSet>(device);
        renderTarget->fbWriteDescSet->get()->setTexture(renderTarget->fbWriteDescSet->gInput, source,
                                                        RenderTextureLayout::SHADER_READ,
                                                        renderTarget->getResolvedTextureView());
    }
    const bool depth = fmt == DepthFormat;
    const ShaderLibraryEntry& entry = !depth                                        ? library->fbWriteColor
                                      : renderTarget->multisampling.sampleCount < 2 ? library->fbWriteDepth
                                                                                    : library->fbWriteDepthMS;

    // For a conversion before the first upload, an empty slot 0 counts as used. Once the list has
    // an entry, `readBuffersUsed` does not return to 0, so the subtraction below cannot wrap.
    if (readBuffers.empty()) {
        readBuffers.emplace_back();
        readBuffersUsed = 1;
    }
    while (writeBuffers.size() <= writeBuffersUsed) {
        writeBuffers.emplace_back();
    }
    WriteBuffer& w = writeBuffers[writeBuffersUsed++];

    // Counted from row 0 because rows keep their place in the buffer: rows 8 to 16 at 640 bytes
    // each need 10240 bytes and are written from byte 5120.
    const uint32_t bytes = rowEnd * bytesPerRow;
    ReadBuffer* old = nullptr;
    uint32_t latest = readBuffersUsed - 1;
    // A buffer that is too small is not remade in place, because its pixels are still needed: the
    // next slot is taken and the old contents are copied over further down. Only a slot without a
    // buffer is filled directly.
    if (readBuffers[latest].size < bytes) {
        if (readBuffers[latest].buffer != nullptr) {
            latest = readBuffersUsed++;
            while (readBuffers.size() <= latest) {
                readBuffers.emplace_back();
            }
            old = &readBuffers[latest - 1];
        }
        createReadBuffer(worker, readBuffers[latest], bytes);
    }
    ReadBuffer& r = readBuffers[latest];
    ensureView(r.buffer.get(), r.writeView, r.writeViewSiz, siz);
    if (w.size < bytes) {
        w.readbackBuffer = device->createBuffer(ruzid::RenderBufferDesc::ReadbackBuffer(bytes));
        w.size = bytes;
    }
    if (w.descriptorSet == nullptr) {
        w.descriptorSet = std::make_unique<FramebufferWriteDescriptorBufferSet>(device);
    }
    w.descriptorSet->get()->setBuffer(w.descriptorSet->gOutput, r.buffer.get(), bytes, nullptr, r.writeView.get());

    // Must precede the dispatch: rows outside the converted range keep their old pixels, and the
    // converted ones are then overwritten. The old size is below `bytes`, so the copy fits.
    if (old != nullptr) {
        bufferBarriers(list, Stage::COPY, {{old->buffer.get(), AccessRead}, {r.buffer.get(), AccessWrite}});
        list->copyBufferRegion(r.buffer->at(0), old->buffer->at(0), old->size);
    }

    {
        const ruzid::RenderBufferBarrier bufferBarrier{r.buffer.get(), AccessWrite};
        const ruzid::RenderTextureBarrier textureBarrier{source, RenderTextureLayout::SHADER_READ};
        list->barriers(Stage::COMPUTE, &bufferBarrier, 1, &textureBarrier, 1);
    }
    const uint32_t rows = rowEnd - rowStart;
    list->setPipeline(entry.pipeline.get());
    list->setComputePipelineLayout(entry.pipelineLayout.get());
    interop::FbCommonCB constants;
    constants.offset = {0, rowStart};
    constants.resolution = {width, rows};
    constants.fmt = fmt;
    constants.siz = siz;
    constants.ditherPattern = ditherPattern;
    constants.ditherRandomSeed = ditherRandomSeed;
    constants.usesHDR = library->usesHDR ? 1 : 0;
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(w.descriptorSet->get(), 0);
    list->setComputeDescriptorSet(renderTarget->fbWriteDescSet->get(), 1);
    list->dispatch(groups(width), groups(rows), 1);

    // Only the converted rows are copied, to the same offset as in the native buffer, which is
    // where copyToRAM looks for them.
    bufferBarriers(list, Stage::COPY, {{r.buffer.get(), AccessRead}, {w.readbackBuffer.get(), AccessWrite}});
    list->copyBufferRegion(w.readbackBuffer->at(uint64_t{rowStart} * bytesPerRow),
                           r.buffer->at(uint64_t{rowStart} * bytesPerRow), uint64_t{rows} * bytesPerRow);
}

void NativeTarget::copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t* destination) {
    if (writeBuffersCopied >= writeBuffersUsed) {
        // The conversion this copy consumes was never recorded: the read-back buffer
        // would hold another frame's pixels or none.
        std::fprintf(stderr, "[VE64] NativeTarget::copyToRAM without a matching copyToNative.\n");
        std::abort();
    }
    WriteBuffer& w = writeBuffers[writeBuffersCopied++];
    const uint32_t bytesPerRow = rowBytes(width, siz);
    const uint64_t begin = uint64_t{rowStart} * bytesPerRow;
    // Never past what the conversion read back, whatever rows the caller names.
    const uint64_t end = std::min<uint64_t>(uint64_t{rowEnd} * bytesPerRow, w.size);
    if (end <= begin) {
        return;
    }
    // `destination` receives the first requested row at its start, while the mapped pointer is
    // that of the whole buffer and needs the offset.
    const ruzid::RenderRange range{begin, end};
    const auto* mapped = static_cast<const uint8_t*>(w.readbackBuffer->map(0, &range));
    std::memcpy(destination, mapped + begin, end - begin);
    w.readbackBuffer->unmap(0, nullptr);
}

void NativeTarget::resetBufferHistory() {
    // The latest contents move to slot 0, so the next frame's first read has something to compare
    // with; with 3 in use, slots 0 and 2 change places. The other slots keep their buffers, which
    // later reads overwrite, so the frame's GPU work must be finished by now.
    if (readBuffersUsed >= 2) {
        std::swap(readBuffers[0], readBuffers[readBuffersUsed - 1]);
        readBuffersUsed = 1;
    }
    // Conversions not yet copied are forgotten here, so the frame's copyToRAM calls have to come
    // first.
    writeBuffersUsed = 0;
    writeBuffersCopied = 0;
}

} // namespace VE64
