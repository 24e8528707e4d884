/*
 * Checks how descriptor ranges become Metal argument descriptors and how resources are then
 * written into a set's argument buffer. Two numberings meet here: callers address descriptors by a
 * flat index in description order, while the argument buffer is ordered by binding. The first two
 * tests inspect the layout alone; the last two create a set on a chosen device and follow a write
 * to its place, either as a raw 8-byte word or through an argument encoder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace {

class MetalDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override { makeDevice(papple::DeviceDesc{}); }
    void TearDown() override { papple::resetDevices(); }
    // Replaces the device list, the interface and the device. The old device is released first,
    // while its interface still exists. Anything created from the old device, and any earlier copy
    // of the metal pointer, belongs to the past after this call, so tests call it before creating
    // resources.
    void makeDevice(const papple::DeviceDesc& desc) {
        device.reset();
        papple::setDevices({desc}, 0);
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        metal = static_cast<MetalDevice*>(device.get());
    }
    // Each argument id takes 8 bytes, so id 5 is read from byte 40. The id is not checked against
    // the buffer length. Copying with memcpy avoids reading the bytes through a pointer of another
    // type.
    static uint64_t wordAt(const MetalDescriptorSet& set, uint32_t id) {
        uint64_t value = 0;
        std::memcpy(&value, static_cast<const uint8_t*>(set.argumentBuffer->contents()) + id * 8, 8);
        return value;
    }
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    MetalDevice* metal = nullptr;
};

// The texture at binding 0 and the constant buffer at binding 3 leave ids 1 and 2 empty, and
// pointer placeholders fill them. Placeholders appear among the argument descriptors but not in
// descriptorCount, which stays at 2.
TEST_F(MetalDescriptorTest, PlaceholdersKeepArgumentIdsDense) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 3, nullptr},
                                            {RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    MetalDescriptorSetLayout layout(metal, desc);
    ASSERT_EQ(layout.argumentDescriptors.size(), 4u);
    for (uint32_t id = 0; id < 4; id++) {
        EXPECT_EQ(layout.argumentDescriptors[id].index, id);
        EXPECT_EQ(layout.argumentDescriptors[id].arrayLength, 0u);
    }
    EXPECT_EQ(layout.argumentDescriptors[0].dataType, uint32_t(mtl::DataType::Texture));
    EXPECT_EQ(layout.argumentDescriptors[1].dataType, uint32_t(mtl::DataType::Pointer));
    EXPECT_EQ(layout.argumentDescriptors[3].dataType, uint32_t(mtl::DataType::Pointer));
    // Sorted by binding for the layout, description order for flat indices.
    EXPECT_EQ(layout.setBindings[0].binding, 0u);
    // Binding 3 is the second entry once sorted, hence index 1, although it comes first in the
    // description and so has flat index 0.
    EXPECT_EQ(layout.bindingToIndex[3], 1u);
    EXPECT_EQ(layout.descriptorBindingIndices, (std::vector<uint32_t>{3, 0}));
    EXPECT_EQ(layout.descriptorCount, 2u);
    EXPECT_EQ(layout.getBinding(3)->descriptorType, RenderDescriptorRangeType::CONSTANT_BUFFER);
    // The binding holds a single descriptor, so an offset of 1 falls outside it and gives null,
    // just as an unknown binding does.
    EXPECT_EQ(layout.getBinding(3, 1), nullptr);
    EXPECT_EQ(layout.getBinding(5), nullptr);
}

TEST_F(MetalDescriptorTest, ArraysAndBoundlessRanges) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::SAMPLER, 1, 0, nullptr},
                                            {RenderDescriptorRangeType::TEXTURE, 8, 1, nullptr},
                                            {RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 9, nullptr},
                                            {RenderDescriptorRangeType::TEXTURE, 1, 12, nullptr}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 4;
    desc.lastRangeIsBoundless = true;
    desc.boundlessRangeSize = 100;
    MetalDescriptorSetLayout layout(metal, desc);
    const auto& args = layout.argumentDescriptors;
    // Sampler 0, the array at 1, placeholders 2 to 8, the formatted buffer at 9 and the
    // boundless range at 12 with no placeholders before it.
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[1].index, 1u);
    EXPECT_EQ(args[1].arrayLength, 8u);
    EXPECT_EQ(args[1].textureType, uint32_t(mtl::TextureType::Type2D));
    EXPECT_EQ(args[2].index, 2u);
    EXPECT_EQ(args[2].dataType, uint32_t(mtl::DataType::Pointer));
    EXPECT_EQ(args[9].index, 9u);
    EXPECT_EQ(args[9].textureType, papple::TextureTypeTextureBuffer);
    // With nothing filling 10 and 11, the last entry sits at position 10 but has index 12, so
    // position and index no longer agree. Its array length comes from the device and not from the
    // requested size of 100.
    EXPECT_EQ(args.back().index, 12u);
    EXPECT_EQ(args.back().arrayLength, 8192u);
    EXPECT_EQ(layout.descriptorCount, 1u + 8u + 1u + 1u);
    // The boundless range gets a flat index for every element it may hold.
    EXPECT_EQ(layout.descriptorIndexBases.size(), 1u + 8u + 1u + 100u);
    // Flat indices 0 to 9 go to the sampler, eight textures and the formatted buffer, so the
    // boundless range starts at 10. Its last element still reports that base.
    EXPECT_EQ(layout.descriptorIndexBases.back(), 10u);

    papple::DeviceDesc apple;
    apple.families = {papple::GpuFamily::Apple3};
    EXPECT_EQ(metalUnboundedArrayLength(papple::Device(apple)), 16384u);
}

TEST_F(MetalDescriptorTest, Tier2WritesAddressesAndIdsAtTheirSlots) {
    // In description order the textures take flat indices 0 to 3, the buffer 4 and the sampler 5.
    // In binding order the buffer is word 0, the sampler word 1 and the textures words 2 to 5.
    // Flat index 3 therefore lands in word 2 + 3 = 5.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 4, 2, nullptr},
                                            {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
                                            {RenderDescriptorRangeType::SAMPLER, 1, 1, nullptr}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 3;
    papple::DeviceDesc metal3;
    metal3.families = {papple::GpuFamily::Mac2, papple::GpuFamily::Metal3};
    makeDevice(metal3);
    ASSERT_TRUE(metal->metal3ArgumentBuffers);
    auto set = device->createDescriptorSet(desc);
    auto& metalSet = *static_cast<MetalDescriptorSet*>(set.get());
    EXPECT_EQ(metalSet.argumentBuffer->length() % 256, 0u);

    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
    auto sampler = device->createSampler(RenderSamplerDesc{});
    set->setTexture(3, texture.get(), RenderTextureLayout::SHADER_READ, nullptr); // element 3 of binding 2
    // The view moves the address by 16 * 2 = 32 bytes, which is the amount added to the device
    // address in the check below.
    const RenderBufferStructuredView view{16, 2};
    set->setBuffer(4, buffer.get(), 0, &view, nullptr);
    set->setSampler(5, sampler.get());
    const papple::Texture* mtlTexture = static_cast<MetalTexture*>(texture.get())->getTexture();
    EXPECT_EQ(wordAt(metalSet, 5), mtlTexture->gpuResourceID());
    EXPECT_EQ(wordAt(metalSet, 0), buffer->getDeviceAddress() + 32);
    EXPECT_EQ(wordAt(metalSet, 1), static_cast<MetalSampler*>(sampler.get())->state->gpuResourceID());
    EXPECT_EQ(metalSet.descriptors[3].type, RenderDescriptorRangeType::TEXTURE);
    EXPECT_NE(metalSet.descriptors[3].resource, nullptr);
    EXPECT_EQ(metalSet.descriptors[5].resource, nullptr); // samplers are not kept

    // Clearing releases the resource and leaves the slot as it was.
    set->setTexture(3, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    EXPECT_EQ(metalSet.descriptors[3].resource, nullptr);
    EXPECT_EQ(wordAt(metalSet, 5), mtlTexture->gpuResourceID());
}

TEST_F(MetalDescriptorTest, Tier1WritesThroughTheEncoder) {
    papple::DeviceDesc tier1;
    tier1.argumentBuffersTier = papple::ArgumentBuffersTier::Tier1;
    makeDevice(tier1);
    auto sampler = device->createSampler(RenderSamplerDesc{});
    // An immutable sampler is written while the set is being created, so it is the first recorded
    // write although the test makes no setSampler call. The encoder's index is the binding: 4 for
    // the sampler, which has flat index 0.
    const RenderSampler* immutable[] = {sampler.get()};
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::SAMPLER, 1, 4, immutable},
                                            {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 1, nullptr}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    auto set = device->createDescriptorSet(desc);
    auto& metalSet = *static_cast<MetalDescriptorSet*>(set.get());
    // The encoder must already point at the set's own buffer, since later writes go through it.
    EXPECT_EQ(metalSet.argumentEncoder->argumentBuffer, metalSet.argumentBuffer);
    auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(64));
    set->setBuffer(1, buffer.get());
    const auto& writes = metalSet.argumentEncoder->writes;
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].first, 4u); // the immutable sampler
    EXPECT_EQ(writes[0].second, static_cast<MetalSampler*>(sampler.get())->state.get());
    EXPECT_EQ(writes[1].first, 1u);
    EXPECT_EQ(writes[1].second, static_cast<MetalBuffer*>(buffer.get())->mtl.get());
    // The argument here is a binding, not a flat index; this set has just the flat indices 0 and
    // 1.
    EXPECT_EQ(metalSet.getDescriptorType(4), RenderDescriptorRangeType::SAMPLER);
}

} // namespace
} // namespace ruzid
