// Copies CPU lists into GPU buffers without stalling the thread that produced them.
// The producer submits a batch; the uploader grows the destination buffers at once,
// then its own "VE64 Buffer" thread copies the bytes into host-visible upload buffers.
// Before the GPU reads the data the owner waits, then records the copies from the
// upload buffers into the device-local buffers, framed by barriers.
//
// Threads: submit, wait and the command-list calls belong to one producer thread at a
// time. submit blocks until the previous batch has been copied; wait blocks until the
// current one has. The data a batch points to must not change until wait returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/ve64_render_worker.h"
#include "ruzid/render_interface.h"

namespace VE64 {

// The destination of an upload: an upload-heap buffer and a device-local buffer of the
// same size, with typed views of the device buffer. Only ever grows.
struct BufferPair {
    std::unique_ptr<ruzid::RenderBuffer> uploadBuffer;
    std::unique_ptr<ruzid::RenderBuffer> buffer;
    std::vector<std::unique_ptr<ruzid::RenderBufferFormattedView>> views;
    uint64_t allocatedSize = 0;
};

class BufferUploader {
public:
    struct Upload {
        const void* data = nullptr; // not owned; must outlive the batch's copy
        uint64_t begin = 0;         // element range to copy
        uint64_t end = 0;
        uint64_t stride = 0; // element size in bytes
        uint32_t bufferFlags = 0;
        std::vector<ruzid::RenderFormat> formats; // one typed view each
        BufferPair* target = nullptr;

        bool valid() const { return data != nullptr && begin < end; }
    };

    // The device must outlive the uploader.
    explicit BufferUploader(ruzid::RenderDevice* device);
    // Stops the thread (a batch being copied is finished first) and joins it.
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Waits for the previous batch, takes a copy of the list, grows the target buffers
    // and hands the batch to the thread. The list may be reused once this returns.
    void submit(RenderWorker* worker, const std::vector<Upload>& uploads);
    // Blocks until the thread has copied the last submitted batch; at once when idle.
    void wait();
    void commandListBeforeBarriers(RenderWorker* worker);
    void commandListCopyResources(RenderWorker* worker);
    void commandListAfterBarriers(RenderWorker* worker);

    // The copy of one upload into its mapped upload buffer, as the thread does it.
    static void threadUpload(const Upload& upload);

private:
    void updateResources(RenderWorker* worker);
    void threadLoop();

    std::thread thread;
    std::atomic<bool> running{false};
    bool pending = false;
    std::mutex mutex;
    std::mutex completionMutex;
    std::condition_variable workCondition;
    std::condition_variable completionCondition;
    std::vector<Upload> uploads;
    ruzid::RenderDevice* device = nullptr;
};

} // namespace VE64
