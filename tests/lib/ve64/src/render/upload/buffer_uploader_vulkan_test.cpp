/*
 * Submits a list to the uploader in two steps on a Vulkan device and compares the device buffer
 * with the CPU list after each. One execution scope records the barriers, the upload copies and a
 * copy into a readback buffer; leaving it runs them, so the readback is mapped only after the work
 * is done.
 */
#include "render/ve64_buffer_uploader.h"

#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "test_support/shared_vulkan_device.h"

namespace {

using BufferUploaderVulkan = test_support::SharedVulkanDevice;

// The uploaded bytes reach the device-local buffer through the recorded copies, first
// the whole list, then only the range appended since.
TEST_F(BufferUploaderVulkan, UploadsReachTheDeviceBuffer) {
    VE64::RenderWorker worker(device, "Workload Graphics", ruzid::RenderCommandListType::DIRECT);
    VE64::BufferUploader uploader(device);
    VE64::BufferPair pair;
    std::vector<uint32_t> list(300);
    std::iota(list.begin(), list.end(), 0x10000u);
    // Step 0 needs 800 bytes and gets half again, 1200, rounded up to 1280. The full list is 1200
    // bytes and still fits, so step 1 copies only elements 200 to 299.
    std::vector<uint64_t> ranges = {0, 200, 300};

    for (size_t step = 0; step + 1 < ranges.size(); step++) {
        SCOPED_TRACE(step);
        for (uint64_t i = ranges[step]; i < ranges[step + 1]; i++) {
            list[i] ^= 0xA5A5A5A5u * uint32_t(step + 1);
        }
        VE64::BufferUploader::Upload upload;
        upload.data = list.data();
        upload.begin = ranges[step];
        upload.end = ranges[step + 1];
        upload.stride = 4;
        upload.bufferFlags = ruzid::RenderBufferFlag::STORAGE | ruzid::RenderBufferFlag::FORMATTED;
        upload.formats = {ruzid::RenderFormat::R32_UINT};
        upload.target = &pair;
        uploader.submit(&worker, {upload});
        uploader.wait();

        auto readback = device->createBuffer(ruzid::RenderBufferDesc::ReadbackBuffer(pair.allocatedSize));
        {
            VE64::RenderWorkerExecution execution(&worker);
            uploader.commandListBeforeBarriers(&worker);
            uploader.commandListCopyResources(&worker);
            uploader.commandListAfterBarriers(&worker);
            // Reads from element 0, not from the new range, so step 1 also proves that the bytes
            // of step 0 survived.
            worker.commandList->copyBufferRegion({readback.get(), 0}, {pair.buffer.get(), 0}, ranges[step + 1] * 4);
        }
        const auto* bytes = static_cast<const uint32_t*>(readback->map());
        for (uint64_t i = 0; i < ranges[step + 1]; i++) {
            ASSERT_EQ(bytes[i], list[i]) << "element " << i;
        }
        readback->unmap();
    }
}

} // namespace
