// Runs one embedded shader on the suite's Vulkan device: the test names each resource
// by the variable name the shader gives it, the harness places it at the set and
// binding of the shader's catalogue row, dispatches or draws, and reads results back.
// Resources the harness makes live until the test ends. One test thread.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "ruzid/render_interface.h"
#include "test_support/shared_vulkan_device.h"

namespace test_support {

// A buffer, image or sampler and the kind of descriptor that reads it.
struct ShaderResource {
    ruzid::RenderDescriptorRangeType kind = ruzid::RenderDescriptorRangeType::UNKNOWN;
    ruzid::RenderBuffer* buffer = nullptr;
    const ruzid::RenderBufferFormattedView* view = nullptr;
    ruzid::RenderTexture* texture = nullptr;
    const ruzid::RenderSampler* sampler = nullptr;
};

// Variable name -> resource.
using ShaderResources = std::map<std::string, ShaderResource>;

class GpuShaderTest : public SharedVulkanDevice {
protected:
    void SetUp() override;
    void TearDown() override;

    // A host-visible buffer that any buffer descriptor may read or write, holding the
    // bytes given (zeros where data is null).
    ShaderResource rawBuffer(ruzid::RenderDescriptorRangeType kind, const void* data, size_t size);
    template <typename T> ShaderResource structured(const std::vector<T>& values, bool readWrite = false) {
        return rawBuffer(readWrite ? ruzid::RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER
                                   : ruzid::RenderDescriptorRangeType::STRUCTURED_BUFFER,
                         values.data(), values.size() * sizeof(T));
    }
    // A typed view of 32-bit elements (R32 uint, sint or float).
    template <typename T>
    ShaderResource formatted(const std::vector<T>& values, ruzid::RenderFormat format, bool readWrite = false) {
        return formattedBuffer(values.data(), values.size() * sizeof(T), format, readWrite);
    }
    ShaderResource formattedBuffer(const void* data, size_t size, ruzid::RenderFormat format, bool readWrite);

    // A 2D image holding the bytes (zeros where null): sampled, or with storage set a
    // read-write image in the general layout.
    ShaderResource image2D(uint32_t width, uint32_t height, ruzid::RenderFormat format, const void* bytes,
                           bool storage = false);
    ShaderResource image1D(uint32_t width, ruzid::RenderFormat format, const void* bytes);
    ShaderResource sampler(ruzid::RenderFilter filter);

    // A colour or depth target (of the format's kind) to draw into; multisampled when
    // samples is above 1.
    ShaderResource renderTarget(uint32_t width, uint32_t height, ruzid::RenderFormat format, uint32_t samples = 1);

    // True when the device offers 4-sample colour and depth targets.
    bool hasFourSampleTargets() const;
    // A row of 4-sample depths at the standard sample positions: pixel x holds depths[x]
    // in every sample, except pixel 0, whose samples 0 and 2 (left of its centre) keep
    // the cleared depth. Drawn with FbChangesDrawDepthPS through a viewport that starts
    // half a pixel in; left readable by shaders.
    ShaderResource fourSampleDepthRow(const std::vector<float>& depths, float cleared);

    // Runs a compute shader over the groups given.
    void dispatch(const char* shader, const ShaderResources& resources, const void* pushConstants, uint32_t groupsX,
                  uint32_t groupsY = 1, uint32_t groupsZ = 1);

    struct Draw {
        ShaderResource color;
        ShaderResource depth; // optional; written with the test always passing
        float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float clearDepth = 1.0f;
        // The viewport; the whole target when its width is 0. The scissor is the target.
        ruzid::RenderViewport viewport{0, 0, 0, 0, 0, 1};
    };
    // Draws the full-screen triangle of FullScreenVS with the pixel shader given, then
    // leaves the targets readable by shaders.
    void drawFullScreen(const char* pixelShader, const ShaderResources& resources, const void* pushConstants,
                        const Draw& draw);

    // The buffer's contents after the work so far has finished.
    template <typename T> std::vector<T> read(const ShaderResource& resource) {
        const ruzid::RenderBufferDesc& desc = bufferDesc(resource.buffer);
        std::vector<T> values(desc.size / sizeof(T));
        std::memcpy(values.data(), resource.buffer->map(), values.size() * sizeof(T));
        resource.buffer->unmap();
        return values;
    }
    // A single-sampled image's texels, row by row, as elements of T.
    template <typename T> std::vector<T> readImage(const ShaderResource& resource) {
        const std::vector<uint8_t> bytes = readImageBytes(resource.texture);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    std::unique_ptr<VE64::RenderWorker> worker;

private:
    static const ruzid::RenderBufferDesc& bufferDesc(const ruzid::RenderBuffer* buffer);
    std::vector<uint8_t> readImageBytes(ruzid::RenderTexture* texture);
    void upload(ruzid::RenderTexture* texture, ruzid::RenderFormat format, uint32_t width, uint32_t height,
                const void* bytes, ruzid::RenderTextureLayout layout);

    std::vector<std::unique_ptr<ruzid::RenderBuffer>> buffers;
    std::vector<std::unique_ptr<ruzid::RenderBufferFormattedView>> views;
    std::vector<std::unique_ptr<ruzid::RenderTexture>> textures;
    std::vector<std::unique_ptr<ruzid::RenderSampler>> samplers;
};

// A GpuShaderTest whose suite shares one shader library, with the common and the
// single-sample multisampling shaders made; null without a device.
class ShaderLibraryTest : public GpuShaderTest {
protected:
    static void SetUpTestSuite() {
        GpuShaderTest::SetUpTestSuite();
        if (device != nullptr) {
            library = new VE64::ShaderLibrary(false, false);
            EXPECT_TRUE(library->setupCommonShaders(renderInterface, device));
            EXPECT_TRUE(library->setupMultisamplingShaders(renderInterface, device, {}));
        }
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
        GpuShaderTest::TearDownTestSuite();
    }
    static inline VE64::ShaderLibrary* library = nullptr;
};

} // namespace test_support
