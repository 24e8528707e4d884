// Fuzz entry point: any bytes as a replacement image and as a low-mip cache, read by
// the parsers and uploaded on the recording fake device, whose buffers live in host
// memory, so every staging copy is checked by the sanitizers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/ve64_texture_loading.h"
#include "test_support/fake_render_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test_support::FakeRenderDevice device;
    test_support::FakeRenderCommandList list(&device.log, "list", ruzid::RenderCommandListType::DIRECT);
    const std::vector<uint8_t> bytes(data, data + size);

    std::unique_ptr<ruzid::RenderBuffer> staging;
    (void)VE64::loadTextureFromBytes(&device, &list, bytes, staging);

    VE64::LowMipCacheTable table;
    uint64_t total = 0;
    if (VE64::setLowMipCache(&device, &list, bytes.data(), bytes.size(), staging, table, total)) {
        for (auto& [path, lowMip] : table) {
            delete lowMip.texture;
        }
    }
    return 0;
}
