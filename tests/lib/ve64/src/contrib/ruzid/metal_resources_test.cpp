/*
 * Checks what the Metal backend builds from render descriptions by reading back the papple objects
 * behind them: storage modes, modified ranges, buffer and texture views, samplers and acceleration
 * structures. The fixture makes a new interface and device for every test. Tests create resources
 * through the abstract device, then downcast the result to its Metal class, because the fields of
 * interest are not part of the render interface. Descriptor conversions are also called directly
 * as free functions, with one description edited step by step, so a later expectation depends on
 * the edits made before it.
 */
#include <gtest/gtest.h>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace {

// The declaration order matters: members are destroyed in reverse, so the device goes before the
// interface that created it. The metal pointer owns nothing and is valid only as long as device
// is.
class MetalResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        // An unchecked downcast, which holds because the device comes from CreateMetalInterface.
        metal = static_cast<MetalDevice*>(device.get());
    }
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    MetalDevice* metal = nullptr;
};

// Heaps that the CPU writes or reads map to Shared, while DEFAULT maps to Private. UNKNOWN takes
// the same path as DEFAULT instead of failing.
TEST_F(MetalResourcesTest, HeapTypesChooseStorage) {
    const struct {
        RenderHeapType heap;
        papple::StorageMode mode;
    } cases[] = {{RenderHeapType::DEFAULT, papple::StorageMode::Private},
                 {RenderHeapType::UPLOAD, papple::StorageMode::Shared},
                 {RenderHeapType::READBACK, papple::StorageMode::Shared},
                 {RenderHeapType::GPU_UPLOAD, papple::StorageMode::Shared},
                 {RenderHeapType::UNKNOWN, papple::StorageMode::Private}};
    for (const auto& c : cases) {
        // All rows share one expectation, so the trace adds the heap's number to a failure
        // message.
        SCOPED_TRACE(static_cast<int>(c.heap));
        auto buffer = device->createBuffer(RenderBufferDesc::Buffer(32, c.heap));
        EXPECT_EQ(static_cast<MetalBuffer*>(buffer.get())->mtl->storageMode(), c.mode);
    }
}

// Managed storage keeps separate CPU and GPU copies, so Metal must be told which bytes the CPU
// changed. Shared storage has a single copy and needs no such call, hence the empty list for the
// upload buffer.
TEST_F(MetalResourcesTest, UnmapMarksOnlyManagedBuffersModified) {
    auto shared = device->createBuffer(RenderBufferDesc::UploadBuffer(64));
    shared->map();
    shared->unmap();
    EXPECT_TRUE(static_cast<MetalBuffer*>(shared.get())->mtl->modifiedRanges.empty());

    // A managed buffer: the render interface has no heap for it, so make one by hand.
    MetalBuffer managed(metal, nullptr, RenderBufferDesc::UploadBuffer(64));
    // The storage mode sits in the resource options from bit 4 upward, so 1 << 4 asks for managed
    // storage.
    managed.mtl = metal->mtl->newBuffer(64, 1u << 4);
    // A null range stands for the whole buffer and is recorded as {0, 64}.
    managed.unmap(0, nullptr);
    const RenderRange range{8, 24};
    // The second range lies inside the first, yet both are expected: unmap appends in call order
    // and does not merge.
    managed.unmap(0, &range);
    EXPECT_EQ(managed.mtl->modifiedRanges, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 64}, {8, 24}}));
}

// The device lists the Metal buffers of live RESIDENT resources. Creating one adds an entry and
// destroying it takes that entry out again; c lacks the flag, so three buffers give two entries.
TEST_F(MetalResourcesTest, ResidentBuffersAreListedWhileTheyLive) {
    auto a = device->createBuffer(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::RESIDENT));
    auto b = device->createBuffer(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::RESIDENT));
    auto c = device->createBuffer(RenderBufferDesc::DefaultBuffer(16));
    ASSERT_EQ(metal->residentResources.size(), 2u);
    a.reset();
    // This has to be an ASSERT, since the next line indexes the list and an empty one would be
    // read out of bounds.
    ASSERT_EQ(metal->residentResources.size(), 1u);
    // The first buffer was destroyed, so the survivor must be b. A removal that merely dropped the
    // last entry would leave a's pointer here and fail.
    EXPECT_EQ(metal->residentResources[0], static_cast<MetalBuffer*>(b.get())->mtl.get());
}

// The view width is the buffer size divided by the texel size, and the row size is that width in
// bytes rounded up to the device's alignment. For 256 bytes of R32_UINT this gives 64 texels and a
// row of 256, already aligned.
TEST_F(MetalResourcesTest, FormattedViewWidthAndRowAlignment) {
    RenderBufferDesc desc = RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::FORMATTED);
    auto buffer = device->createBuffer(desc);
    auto view = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    const papple::Texture& texture = *static_cast<MetalBufferFormattedView*>(view.get())->texture;
    EXPECT_EQ(texture.desc.textureType, papple::TextureTypeTextureBuffer);
    EXPECT_EQ(texture.desc.width, 64u);
    EXPECT_EQ(texture.bufferBytesPerRow, 256u);
    EXPECT_EQ(texture.desc.usage, uint32_t(mtl::TextureUsageShaderRead));
    // The view refers to the buffer's own Metal object, so it shows the buffer's contents without
    // a copy.
    EXPECT_EQ(texture.buffer, static_cast<MetalBuffer*>(buffer.get())->mtl);

    // A size off the alignment separates the two results: 100 / 4 = 25 texels, but the 100-byte
    // row is rounded up to 256.
    desc.size = 100;
    // UNORDERED_ACCESS is what adds write usage to the view; the first buffer lacked it and got
    // read usage alone.
    desc.flags |= RenderBufferFlag::UNORDERED_ACCESS;
    auto odd = device->createBuffer(desc);
    auto oddView = odd->createBufferFormattedView(RenderFormat::R32_UINT);
    const papple::Texture& oddTexture = *static_cast<MetalBufferFormattedView*>(oddView.get())->texture;
    EXPECT_EQ(oddTexture.desc.width, 25u);
    EXPECT_EQ(oddTexture.bufferBytesPerRow, 256u); // no Apple 3 family: 256
    EXPECT_EQ(oddTexture.desc.usage, uint32_t(mtl::TextureUsageShaderRead | mtl::TextureUsageShaderWrite));

    papple::DeviceDesc apple;
    apple.families = {papple::GpuFamily::Apple3};
    // On the Apple3 family the row is rounded to a finer step: 100 becomes 112, which is 7 * 16.
    EXPECT_EQ(metalFormattedViewBytesPerRow(papple::Device(apple), RenderFormat::UNKNOWN, 100), 112u);
    // The step follows the device's reported alignment: with 64, 100 becomes 2 * 64 = 128.
    apple.linearTextureAlignment = 64;
    EXPECT_EQ(metalFormattedViewBytesPerRow(papple::Device(apple), RenderFormat::UNKNOWN, 100), 128u);
}

TEST_F(MetalResourcesTest, TextureTypesAndUsages) {
    RenderTextureDesc desc =
        RenderTextureDesc::Texture2D(64, 32, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    // With four samples the texture becomes a multisample type and loses shader write usage. The
    // same flags with one sample, further down, do get it.
    desc.multisampling.sampleCount = 4;
    papple::TextureDescriptor multisampled = metalTextureDescriptor(desc);
    EXPECT_EQ(multisampled.textureType, uint32_t(mtl::TextureType::Type2DMultisample));
    EXPECT_EQ(multisampled.usage, uint32_t(mtl::TextureUsageShaderRead | mtl::TextureUsageRenderTarget));
    EXPECT_EQ(multisampled.storageMode, papple::StorageMode::Private);
    EXPECT_EQ(multisampled.sampleCount, 4u);

    desc.multisampling.sampleCount = 1;
    EXPECT_EQ(metalTextureDescriptor(desc).usage,
              uint32_t(mtl::TextureUsageShaderRead | mtl::TextureUsageRenderTarget | mtl::TextureUsageShaderWrite));
    // STORAGE by itself adds no write usage; UNORDERED_ACCESS in the next step does.
    desc.flags = RenderTextureFlag::STORAGE;
    EXPECT_EQ(metalTextureDescriptor(desc).usage, uint32_t(mtl::TextureUsageShaderRead));
    // Six layers flagged CUBE still make a 2D array texture. The cube type appears only on a view,
    // as the next test shows.
    desc.flags = RenderTextureFlag::UNORDERED_ACCESS | RenderTextureFlag::CUBE;
    desc.arraySize = 6;
    const papple::TextureDescriptor array = metalTextureDescriptor(desc);
    EXPECT_EQ(array.usage, uint32_t(mtl::TextureUsageShaderRead | mtl::TextureUsageShaderWrite));
    EXPECT_EQ(array.textureType, uint32_t(mtl::TextureType::Type2DArray));
    EXPECT_EQ(array.pixelFormat, uint32_t(mtl::PixelFormat::RGBA8Unorm));

    auto texture = device->createTexture(desc);
    texture->setName("atlas");
    EXPECT_EQ(static_cast<ExtendedRenderTexture*>(texture.get())->getTexture()->label, "atlas");
}

// View counts left at their default mean everything from the start index onward. The number of
// layers that remain then picks the type: six give a cube, more give a cube array.
TEST_F(MetalResourcesTest, ViewsTakeTheRestAndCubesBecomeArraysPastSix) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(16, 16, 4, RenderFormat::R8G8B8A8_UNORM);
    desc.arraySize = 12;
    desc.flags = RenderTextureFlag::CUBE;
    auto texture = device->createTexture(desc);

    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    // Starting at mip 1 of 4 leaves 3 levels, and starting at layer 0 leaves all 12 layers, so
    // this view is a cube array.
    viewDesc.mipSlice = 1;
    auto all = texture->createTextureView(viewDesc);
    const papple::Texture& cubeArray = *static_cast<MetalTextureView*>(all.get())->mtl;
    EXPECT_EQ(cubeArray.desc.textureType, uint32_t(mtl::TextureType::TypeCubeArray));
    EXPECT_EQ(cubeArray.levelStart, 1u);
    EXPECT_EQ(cubeArray.levelCount, 3u);
    EXPECT_EQ(cubeArray.sliceCount, 12u);

    // Layers 6 to 11 remain, 12 - 6 = 6, which is exactly one cube.
    viewDesc.arrayIndex = 6;
    viewDesc.mipLevels = 1;
    // Only red is remapped, so green must keep its identity mapping.
    viewDesc.componentMapping.r = RenderSwizzle::ONE;
    auto six = texture->createTextureView(viewDesc);
    const papple::Texture& cube = *static_cast<MetalTextureView*>(six.get())->mtl;
    EXPECT_EQ(cube.desc.textureType, uint32_t(mtl::TextureType::TypeCube));
    EXPECT_EQ(cube.sliceStart, 6u);
    EXPECT_EQ(cube.sliceCount, 6u);
    EXPECT_EQ(cube.levelCount, 1u);
    EXPECT_EQ(cube.swizzle[0], uint8_t(mtl::TextureSwizzle::One));
    EXPECT_EQ(cube.swizzle[1], uint8_t(mtl::TextureSwizzle::Green));
    // The two sides are different enum types, one for textures and one for views, so the
    // comparison must match them by meaning.
    EXPECT_TRUE(RenderTextureDimension::TEXTURE_2D == RenderTextureViewDimension::TEXTURE_2D);
    EXPECT_FALSE(RenderTextureDimension::TEXTURE_3D == RenderTextureViewDimension::TEXTURE_CUBE);
}

TEST_F(MetalResourcesTest, SamplerZeroValuesAndMappings) {
    RenderSamplerDesc desc;
    desc.minFilter = RenderFilter::LINEAR;
    desc.magFilter = RenderFilter::NEAREST;
    desc.mipmapMode = RenderMipmapMode::UNKNOWN;
    desc.addressU = RenderTextureAddressMode::MIRROR;
    // NEVER and transparent black are both zero in Metal, so a zero in the descriptor is a real
    // setting here and must not be read as missing.
    desc.comparisonFunc = RenderComparisonFunction::NEVER;
    desc.borderColor = RenderBorderColor::TRANSPARENT_BLACK;
    desc.maxAnisotropy = 8;
    desc.minLOD = 1.0f;
    desc.maxLOD = 4.0f;
    const papple::SamplerDescriptor s = metalSamplerDescriptor(desc);
    // Metal lets a sampler be encoded into an argument buffer only if this was set at creation.
    EXPECT_TRUE(s.supportArgumentBuffers);
    EXPECT_EQ(s.minFilter, uint32_t(mtl::SamplerMinMagFilter::Linear));
    EXPECT_EQ(s.magFilter, uint32_t(mtl::SamplerMinMagFilter::Nearest));
    // An UNKNOWN mipmap mode falls back to nearest.
    EXPECT_EQ(s.mipFilter, uint32_t(mtl::SamplerMipFilter::Nearest));
    EXPECT_EQ(s.sAddressMode, uint32_t(mtl::SamplerAddressMode::MirrorRepeat));
    EXPECT_EQ(s.compareFunction, 0u);
    EXPECT_EQ(s.borderColor, 0u);
    EXPECT_EQ(s.maxAnisotropy, 8u);
    EXPECT_EQ(s.lodMinClamp, 1.0f);
    EXPECT_EQ(s.lodMaxClamp, 4.0f);
    desc.borderColor = RenderBorderColor::UNKNOWN;
    desc.comparisonFunc = RenderComparisonFunction::ALWAYS;
    EXPECT_EQ(metalSamplerDescriptor(desc).borderColor, 0u);
    // The zero seen earlier could also come from a field never written; ALWAYS is nonzero and
    // tells the two apart.
    EXPECT_EQ(metalSamplerDescriptor(desc).compareFunction, uint32_t(mtl::CompareFunction::Always));
    EXPECT_NE(device->createSampler(desc), nullptr);
}

// Creation fills in the device and type and leaves the Metal object and both descriptors null, so
// code that uses them cannot count on creation alone.
TEST_F(MetalResourcesTest, AccelerationStructuresRecordTheirDeviceAndTypeOnly) {
    auto storage =
        device->createBuffer(RenderBufferDesc::DefaultBuffer(1024, RenderBufferFlag::ACCELERATION_STRUCTURE));
    for (const RenderAccelerationStructureType type :
         {RenderAccelerationStructureType::TOP_LEVEL, RenderAccelerationStructureType::BOTTOM_LEVEL}) {
        SCOPED_TRACE(static_cast<int>(type));
        RenderAccelerationStructureDesc desc;
        desc.type = type;
        // The range fits the storage: 256 + 512 = 768 of 1024 bytes.
        desc.buffer = storage->at(256);
        desc.size = 512;
        auto structure = device->createAccelerationStructure(desc);
        ASSERT_NE(structure, nullptr);
        const auto* metalStructure = static_cast<const MetalAccelerationStructure*>(structure.get());
        EXPECT_EQ(metalStructure->device, metal);
        EXPECT_EQ(metalStructure->type, type);
        EXPECT_EQ(metalStructure->mtl, nullptr);
        EXPECT_EQ(metalStructure->primitiveDescriptor, nullptr);
        EXPECT_EQ(metalStructure->instanceDescriptor, nullptr);
    }
}

} // namespace
} // namespace ruzid
