/*
 * Passes batches of copies from a producer to one background thread through a single list and a
 * pending flag. submit stores the batch, makes room in the targets and raises the flag; the thread
 * copies the batch and lowers it. The three command-list methods then walk the same list without
 * locking, so they belong after wait and before the next submit, in the order before-barriers,
 * copies, after-barriers. Growing a target may widen an upload's range in the stored list, which
 * keeps the CPU copy and the recorded GPU copy on the same bytes.
 */
#include "render/ve64_buffer_uploader.h"

#include <algorithm>
#include <cstring>

#include "common/ve64_timer.h"

namespace VE64 {

namespace {

// Kept per thread so that repeated calls reuse the memory; each method clears its list before
// filling it.
thread_local std::vector<ruzid::RenderBufferBarrier> beforeBarriers;
thread_local std::vector<ruzid::RenderBufferBarrier> afterBarriers;

constexpr uint64_t AllocationStep = 256;
// The render interface synchronises all access on every barrier; the bits only say intent.
constexpr uint32_t AccessRead = 0x1;
constexpr uint32_t AccessWrite = 0x2;

} // namespace

BufferUploader::BufferUploader(ruzid::RenderDevice* device_) : device(device_) {
    pending = false;
    // Set before the thread starts, so a destructor that runs at once still stops it.
    running = true;
    // Started in the body because the thread member is declared ahead of the mutexes and
    // conditions: as a member initialiser it would run the loop before they exist.
    thread = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex so it cannot fall between the loop's test and its wait. A batch
        // submitted but not yet started is dropped, since the loop tests running before it copies.
        running = false;
    }
    workCondition.notify_all();
    thread.join();
}

void BufferUploader::submit(RenderWorker* worker, const std::vector<Upload>& batch) {
    // With a single pending flag a second batch would replace one not yet copied.
    wait();
    {
        std::lock_guard lock(mutex);
        uploads = batch;
        updateResources(worker);
        // pending is written with both mutexes held, here and in threadLoop, so the loop may read
        // it under one and wait under the other. Both places lock them in this order, which rules
        // out a deadlock.
        std::lock_guard completionLock(completionMutex);
        pending = true;
    }
    workCondition.notify_all();
}

void BufferUploader::wait() {
    std::unique_lock lock(completionMutex);
    completionCondition.wait(lock, [this] { return !pending; });
}

// Runs under the mutex, on the stored list rather than the caller's. A target without a buffer
// gets one even for an invalid upload. An empty range with data, such as 5 to 5, then becomes 0 to
// 5 and is copied.
void BufferUploader::updateResources(RenderWorker* worker) {
    ruzid::RenderDevice* bufferDevice = worker != nullptr ? worker->device : device;
    for (Upload& upload : uploads) {
        BufferPair& pair = *upload.target;
        // Measured from element 0, not from begin, because elements keep their list offsets in the
        // buffer.
        const uint64_t needed = upload.end * upload.stride;
        if (pair.buffer != nullptr && (!upload.valid() || pair.allocatedSize >= needed)) {
            continue;
        }
        pair.views.clear();
        // Half as much again, so a slowly growing list does not reallocate each time. For 100
        // elements of 16 bytes, 1600 needed becomes 2400, rounded up to 2560.
        const uint64_t grown = std::max<uint64_t>((needed * 3) / 2, AllocationStep);
        pair.allocatedSize = (grown + AllocationStep - 1) / AllocationStep * AllocationStep;
        pair.uploadBuffer = bufferDevice->createBuffer(ruzid::RenderBufferDesc::UploadBuffer(pair.allocatedSize));
        pair.buffer =
            bufferDevice->createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(pair.allocatedSize, upload.bufferFlags));
        for (ruzid::RenderFormat format : upload.formats) {
            pair.views.push_back(pair.buffer->createBufferFormattedView(format));
        }
        // New buffers hold nothing yet: the whole list goes in.
        upload.begin = 0;
    }
}

void BufferUploader::commandListBeforeBarriers(RenderWorker* worker) {
    beforeBarriers.clear();
    for (const Upload& upload : uploads) {
        if (upload.valid()) {
            beforeBarriers.push_back({upload.target->buffer.get(), AccessWrite});
        }
    }
    if (!beforeBarriers.empty()) {
        worker->commandList->barriers(ruzid::RenderBarrierStage::COPY, beforeBarriers.data(),
                                      static_cast<uint32_t>(beforeBarriers.size()), nullptr, 0);
    }
}

void BufferUploader::commandListCopyResources(RenderWorker* worker) {
    for (const Upload& upload : uploads) {
        if (upload.valid()) {
            // The same offset serves both buffers: elements 10 to 30 of 16 bytes copy 320 bytes at
            // offset 160.
            const uint64_t offset = upload.begin * upload.stride;
            worker->commandList->copyBufferRegion({upload.target->buffer.get(), offset},
                                                  {upload.target->uploadBuffer.get(), offset},
                                                  (upload.end - upload.begin) * upload.stride);
        }
    }
}

void BufferUploader::commandListAfterBarriers(RenderWorker* worker) {
    afterBarriers.clear();
    for (const Upload& upload : uploads) {
        if (upload.valid()) {
            afterBarriers.push_back({upload.target->buffer.get(), AccessRead});
        }
    }
    if (!afterBarriers.empty()) {
        worker->commandList->barriers(ruzid::RenderBarrierStage::GRAPHICS | ruzid::RenderBarrierStage::COMPUTE |
                                          ruzid::RenderBarrierStage::COPY,
                                      afterBarriers.data(), static_cast<uint32_t>(afterBarriers.size()), nullptr, 0);
    }
}

// The upload must be valid and its target already large enough; neither is checked here.
void BufferUploader::threadUpload(const Upload& upload) {
    const uint64_t first = upload.begin * upload.stride;
    const uint64_t last = upload.end * upload.stride;
    // An empty range declares that the CPU will not read the mapped memory.
    const ruzid::RenderRange noRead{0, 0};
    auto* mapped = static_cast<uint8_t*>(upload.target->uploadBuffer->map(0, &noRead));
    // data points to element 0 of the list, so the source is offset as well.
    std::memcpy(mapped + first, static_cast<const uint8_t*>(upload.data) + first, last - first);
    const ruzid::RenderRange written{first, last};
    upload.target->uploadBuffer->unmap(0, &written);
}

void BufferUploader::threadLoop() {
    Thread::setCurrentThreadName("VE64 Buffer");
    while (running) {
        // Held until the whole batch is copied, so the list cannot change underneath the loop.
        std::unique_lock lock(mutex);
        workCondition.wait(lock, [this] { return pending || !running; });
        if (!running) {
            break;
        }
        for (const Upload& upload : uploads) {
            if (upload.valid()) {
                threadUpload(upload);
            }
        }
        {
            std::lock_guard completionLock(completionMutex);
            pending = false;
        }
        completionCondition.notify_all();
    }
}

} // namespace VE64
