/*
 * Checks the helpers that turn the renderer's ray-tracing descriptions into the structures and
 * byte tables that Vulkan reads. The tests fill plain descriptions, using made-up device addresses
 * where one is needed, call a helper and compare the result field by field. No device is created
 * and nothing is submitted, so the tests run without a GPU. Byte vectors that a helper leaves in
 * an info object are copied back into Vulkan structs or compared with memcmp. The expected sizes
 * of 96 bytes for a geometry and 64 for an instance are those of the Vulkan structs on a 64-bit
 * build.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ruzid/vulkan/vulkan_backend.h"

namespace ruzid {
namespace {

// A buffer that only knows its device address: enough for the record layouts.
struct AddressOnlyBuffer final : RenderBuffer {
    uint64_t address = 0;
    explicit AddressOnlyBuffer(uint64_t deviceAddress) : address(deviceAddress) {}
    // Mapping yields null, so a helper under test can use the address of this buffer but cannot
    // read or write its contents.
    void* map(uint32_t, const RenderRange*) override { return nullptr; }
    void unmap(uint32_t, const RenderRange*) override {}
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat) override { return nullptr; }
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override { return address; }
};

// Copies record i out of the byte vector instead of casting the pointer, which avoids alignment
// and aliasing trouble. The index is not checked: buildData must hold at least i + 1 records, so
// callers assert its size first.
VkAccelerationStructureGeometryKHR geometryAt(const RenderBottomLevelASBuildInfo& info, uint32_t i) {
    VkAccelerationStructureGeometryKHR geometry;
    std::memcpy(&geometry, info.buildData.data() + sizeof(geometry) * i, sizeof(geometry));
    return geometry;
}

// Two meshes that differ in their index buffer and opacity go through the same call, which shows
// how those two choices change the count, the flags and the index fields.
TEST(VulkanRaytracingBuildInfo, PrimitiveCountsAndGeometryRecords) {
    AddressOnlyBuffer vertices(0x10000), indices(0x20000);
    RenderBottomLevelASMesh meshes[2];
    meshes[0].vertexBuffer = vertices.at(0x40);
    meshes[0].indexBuffer = indices.at(0x8);
    meshes[0].indexFormat = RenderFormat::R16_UINT;
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].indexCount = 9;
    meshes[0].vertexCount = 4;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    // The copy keeps indexCount 9 and the 16-bit index format. Clearing just the index buffer
    // reference shows that the missing buffer, not a zero count, makes the mesh non-indexed.
    meshes[1] = meshes[0];
    meshes[1].indexBuffer = {};
    meshes[1].isOpaque = false;

    // Indexed meshes count by indices: 9 / 3 = 3 triangles.
    EXPECT_EQ(bottomLevelPrimitiveCount(meshes[0]), 3u);
    // Without an index buffer the vertices count: 4 / 3 = 1 triangle, and the spare vertex is
    // dropped.
    EXPECT_EQ(bottomLevelPrimitiveCount(meshes[1]), 1u);

    RenderBottomLevelASBuildInfo info;
    std::vector<uint32_t> counts;
    // The return value is the sum over the meshes, 3 + 1 = 4, while counts keeps the separate
    // numbers in mesh order.
    EXPECT_EQ(fillBottomLevelGeometries(info, meshes, 2, counts), 4u);
    // This must hold before geometryAt reads records 0 and 1.
    ASSERT_EQ(info.buildData.size(), 2u * 96u);
    EXPECT_EQ(counts, (std::vector<uint32_t>{3, 1}));

    const VkAccelerationStructureGeometryKHR indexed = geometryAt(info, 0);
    EXPECT_EQ(indexed.geometryType, VK_GEOMETRY_TYPE_TRIANGLES_KHR);
    EXPECT_EQ(indexed.flags,
              VkGeometryFlagsKHR(VK_GEOMETRY_OPAQUE_BIT_KHR | VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR));
    EXPECT_EQ(indexed.geometry.triangles.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
    // Buffer address plus reference offset: 0x10000 + 0x40.
    EXPECT_EQ(indexed.geometry.triangles.vertexData.deviceAddress, 0x10040u);
    EXPECT_EQ(indexed.geometry.triangles.vertexStride, 12u);
    // Vulkan wants the highest vertex index here, not the number of vertices, so 4 vertices give
    // 3.
    EXPECT_EQ(indexed.geometry.triangles.maxVertex, 3u);
    EXPECT_EQ(indexed.geometry.triangles.indexType, VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(indexed.geometry.triangles.indexData.deviceAddress, 0x20008u);

    const VkAccelerationStructureGeometryKHR plain = geometryAt(info, 1);
    // The opaque bit is gone, but the bit against duplicate any-hit calls stays, as it does not
    // depend on isOpaque.
    EXPECT_EQ(plain.flags, VkGeometryFlagsKHR(VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR));
    // The index format copied from the first mesh is ignored once there is no index buffer.
    EXPECT_EQ(plain.geometry.triangles.indexType, VK_INDEX_TYPE_NONE_KHR);
    EXPECT_EQ(plain.geometry.triangles.indexData.deviceAddress, 0u);
}

// Vulkan packs the custom index (24 bits) with the mask (8 bits) into one 32-bit word, and the
// table offset (24 bits) with the flags (8 bits) into another. The inputs here are too wide for
// their fields, to show that the excess bits are cut off and do not spill into the neighbour.
TEST(VulkanRaytracingBuildInfo, InstanceRecordsMaskTheirFields) {
    AddressOnlyBuffer blas(0x5000);
    RenderTopLevelASInstance instance;
    instance.bottomLevelAS = blas.at(0x100);
    // Keeps the low 24 bits: 0xAB123456 becomes 0x123456.
    instance.instanceID = 0xAB123456;
    instance.instanceMask = 0x1FF;
    // The top byte, 0xFF, lies where the flags are packed. Cut to 24 bits the value is 2, and the
    // flags check below would catch a spill.
    instance.instanceContributionToHitGroupIndex = 0xFF000002;
    instance.cullDisable = true;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    // Row 0, column 3 is the x translation in Vulkan's 3 by 4 row-major matrix, so a transposed
    // copy would fail the check on matrix[0][3].
    instance.transform[0][3] = 5.0f;
    RenderTopLevelASBuildInfo info;
    fillTopLevelInstances(info, &instance, 1);
    ASSERT_EQ(info.instancesBufferData.size(), 64u);
    VkAccelerationStructureInstanceKHR record;
    std::memcpy(&record, info.instancesBufferData.data(), sizeof(record));
    EXPECT_EQ(record.instanceCustomIndex, 0x123456u);
    EXPECT_EQ(record.mask, 0xFFu);
    EXPECT_EQ(record.instanceShaderBindingTableRecordOffset, 2u);
    EXPECT_EQ(record.flags, uint32_t(VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR));
    // For a bottom-level structure the reference is its device address, here 0x5000 + 0x100.
    EXPECT_EQ(record.accelerationStructureReference, 0x5100u);
    EXPECT_EQ(record.transform.matrix[0][3], 5.0f);
    EXPECT_EQ(record.transform.matrix[2][2], 1.0f);
}

// The last three arguments of the layout call are the handle size 32, the handle alignment 32 and
// the base alignment 64. A record is therefore 64 bytes: a 32-byte handle followed by padding.
TEST(VulkanRaytracingBuildInfo, ShaderBindingTableLayout) {
    // Three groups with 32-byte handles: byte k of handle g is g * 16 + k.
    std::vector<uint8_t> handles(3 * 32);
    // The first bytes of the three handles are 0, 16 and 32, so a handle copied from the wrong
    // group is noticed.
    for (size_t i = 0; i < handles.size(); i++) {
        handles[i] = static_cast<uint8_t>((i / 32) * 16 + i % 32);
    }
    const RenderPipelineProgram rayGen[] = {{0}};
    // The groups are listed in reverse so that record order, which follows this array, can be told
    // apart from the order of the handles.
    const RenderPipelineProgram hits[] = {{2}, {1}};
    RenderShaderBindingGroups groups;
    groups.rayGen = rayGen;
    groups.rayGenCount = 1;
    groups.hitGroup = hits;
    groups.hitGroupCount = 2;
    RenderShaderBindingTableInfo info;
    info.groups.miss.offset = 77; // stale values are overwritten
    layoutShaderBindingTable(info, groups, handles.data(), 3, 32, 32, 64);

    EXPECT_EQ(info.groups.rayGen.offset, 0u);
    EXPECT_EQ(info.groups.rayGen.size, 64u);
    EXPECT_EQ(info.groups.rayGen.stride, 64u);
    // An empty group ends with offset, size and stride all zero, and it takes no room: the hit
    // group starts right after ray generation.
    EXPECT_EQ(info.groups.miss.offset, 0u);
    EXPECT_EQ(info.groups.miss.size, 0u);
    EXPECT_EQ(info.groups.miss.stride, 0u);
    // Ray generation fills bytes 0 to 63, so the hit records start at 64 and take 2 * 64 = 128
    // bytes.
    EXPECT_EQ(info.groups.hitGroup.offset, 64u);
    EXPECT_EQ(info.groups.hitGroup.size, 128u);
    EXPECT_EQ(info.groups.hitGroup.stride, 64u);
    EXPECT_EQ(info.groups.callable.size, 0u);
    // The records end at byte 192, yet the table is larger. The next test also gets 256 bytes,
    // from 96 bytes of records.
    ASSERT_EQ(info.tableBufferData.size(), 256u);
    EXPECT_EQ(0, std::memcmp(info.tableBufferData.data(), handles.data(), 32));
    // The first hit record names program 2, whose handle starts at 2 * 32 = 64 in the source. The
    // second names program 1, at 32.
    EXPECT_EQ(0, std::memcmp(info.tableBufferData.data() + 64, handles.data() + 64, 32));
    EXPECT_EQ(0, std::memcmp(info.tableBufferData.data() + 128, handles.data() + 32, 32));
    // The padding behind the 32-byte handle must be zero.
    for (size_t i = 32; i < 64; i++) {
        EXPECT_EQ(info.tableBufferData[i], 0u) << i;
    }
}

// A 20-byte handle rounds up to 32 with handle alignment 16, and 32 already meets the base
// alignment of 32. Three records then take 3 * 32 = 96 bytes.
TEST(VulkanRaytracingBuildInfo, StrideRoundsToHandleThenBaseAlignment) {
    // Using one program three times still gives three records; duplicates are not merged.
    const RenderPipelineProgram miss[] = {{0}, {0}, {0}};
    RenderShaderBindingGroups groups;
    groups.miss = miss;
    groups.missCount = 3;
    std::vector<uint8_t> handles(20, 0xEE);
    RenderShaderBindingTableInfo info;
    layoutShaderBindingTable(info, groups, handles.data(), 1, 20, 16, 32);
    EXPECT_EQ(info.groups.miss.stride, 32u);
    EXPECT_EQ(info.groups.miss.offset, 0u);
    EXPECT_EQ(info.groups.miss.size, 96u);
    EXPECT_EQ(info.tableBufferData.size(), 256u);
    // The third record starts at 2 * 32 = 64. Its handle ends at byte 64 + 19, and padding begins
    // at the next one.
    EXPECT_EQ(info.tableBufferData[64 + 19], 0xEEu);
    EXPECT_EQ(info.tableBufferData[64 + 20], 0u);
}

// Stages follow the order of the symbols. Groups come out differently: the ray generation and miss
// symbols get a general group of their own, and the hit groups follow, so the program numbers are
// 0 and 1, then 2 and 3.
TEST(VulkanRaytracingPipeline, PlanGivesGroupIndicesAsPrograms) {
    const RenderSpecConstant constants[] = {{3, 7}, {5, 9}};
    RenderRaytracingPipelineLibrarySymbol symbols[4];
    symbols[0] = {"rayGenMain", RenderRaytracingPipelineLibrarySymbolType::RAYGEN, nullptr, nullptr, 0};
    // The null in the other symbols keeps the import name as the lookup name, while this one is
    // exported as "Miss".
    symbols[1] = {"missMain", RenderRaytracingPipelineLibrarySymbolType::MISS, "Miss", constants, 2};
    symbols[2] = {"hitMain", RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT, nullptr, nullptr, 0};
    symbols[3] = {"anyMain", RenderRaytracingPipelineLibrarySymbolType::ANY_HIT, nullptr, nullptr, 0};
    RenderRaytracingPipelineLibrary library;
    library.symbols = symbols;
    library.symbolsCount = 4;
    RenderRaytracingPipelineHitGroup hitGroups[2];
    hitGroups[0].hitGroupName = "G";
    hitGroups[0].closestHitName = "hitMain";
    hitGroups[1].hitGroupName = "OnlyAny";
    hitGroups[1].anyHitName = "anyMain";
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;

    const VulkanRaytracingPipelinePlan plan = planRaytracingPipeline(desc);
    ASSERT_EQ(plan.stageBits.size(), 4u);
    EXPECT_EQ(plan.stageBits[0], VK_SHADER_STAGE_RAYGEN_BIT_KHR);
    EXPECT_EQ(plan.stageBits[1], VK_SHADER_STAGE_MISS_BIT_KHR);
    EXPECT_EQ(plan.stageBits[2], VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR);
    EXPECT_EQ(plan.stageBits[3], VK_SHADER_STAGE_ANY_HIT_BIT_KHR);
    // The entry point keeps the import name, because that is the name inside the shader module.
    EXPECT_STREQ(plan.stageEntryPoints[1], "missMain");

    ASSERT_EQ(plan.groups.size(), 4u);
    EXPECT_EQ(plan.groups[0].type, VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR);
    EXPECT_EQ(plan.groups[0].generalShader, 0u);
    EXPECT_EQ(plan.groups[1].generalShader, 1u);
    // Slots that a group does not use must hold VK_SHADER_UNUSED_KHR, since 0 would name stage 0.
    EXPECT_EQ(plan.groups[1].closestHitShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[2].type, VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR);
    EXPECT_EQ(plan.groups[2].generalShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[2].closestHitShader, 2u);
    EXPECT_EQ(plan.groups[2].anyHitShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[2].intersectionShader, VK_SHADER_UNUSED_KHR);
    // A hit group may lack a closest-hit shader; its any-hit slot then points to stage 3.
    EXPECT_EQ(plan.groups[3].closestHitShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[3].anyHitShader, 3u);

    // The export name replaces the import name for lookups.
    EXPECT_EQ(plan.nameProgramMap.at("rayGenMain"), 0u);
    EXPECT_EQ(plan.nameProgramMap.at("Miss"), 1u);
    EXPECT_EQ(plan.nameProgramMap.count("missMain"), 0u);
    EXPECT_EQ(plan.nameProgramMap.at("G"), 2u);
    EXPECT_EQ(plan.nameProgramMap.at("OnlyAny"), 3u);
    // A hit shader is reached through its hit group, so its own name has no program number.
    EXPECT_EQ(plan.nameProgramMap.count("hitMain"), 0u);

    // A stage without constants gets a null pointer, not an empty specialization.
    ASSERT_NE(plan.stageSpecInfos[1], nullptr);
    EXPECT_EQ(plan.stageSpecInfos[0], nullptr);
    const VkSpecializationInfo& spec = *plan.stageSpecInfos[1];
    ASSERT_EQ(spec.mapEntryCount, 2u);
    EXPECT_EQ(spec.pMapEntries[1].constantID, 5u);
    // The values are packed as 4-byte words in the order of the constants: the second lies at
    // offset 4 and both together take 8 bytes.
    EXPECT_EQ(spec.pMapEntries[1].offset, 4u);
    EXPECT_EQ(spec.pMapEntries[1].size, 4u);
    EXPECT_EQ(spec.dataSize, 8u);
    EXPECT_EQ(static_cast<const uint32_t*>(spec.pData)[1], 9u);
}

TEST(VulkanRaytracingPipeline, StageBitsBySymbolType) {
    EXPECT_EQ(toVkRaytracingStage(RenderRaytracingPipelineLibrarySymbolType::INTERSECTION),
              VK_SHADER_STAGE_INTERSECTION_BIT_KHR);
    EXPECT_EQ(toVkRaytracingStage(RenderRaytracingPipelineLibrarySymbolType::CALLABLE),
              VK_SHADER_STAGE_CALLABLE_BIT_KHR);
    // An unknown symbol type maps to no stage bit at all.
    EXPECT_EQ(toVkRaytracingStage(RenderRaytracingPipelineLibrarySymbolType::UNKNOWN), 0);
}

// The four numbers of a group are its offset, size, stride and start index. The region address is
// the table address + offset + start index * stride, so miss gives 0x40000 + 128 + 64.
TEST(VulkanRaytracingCommands, ShaderBindingRegionsStartAtTheirFirstRecord) {
    RenderShaderBindingGroupsInfo groups;
    // Vulkan requires the ray generation region's size to equal its stride, so the 128 bytes here
    // come out as 64.
    groups.rayGen = {0, 128, 64, 1}; // two records; Vulkan takes one
    groups.miss = {128, 96, 32, 2};
    groups.hitGroup = {224, 0, 32, 0}; // empty: no address, stride kept
    groups.callable = {224, 32, 32, 0};
    const VulkanShaderBindingRegions r = shaderBindingRegions(0x40000, groups);
    const struct {
        const char* name;
        // Refers into r, which must outlive the table of cases.
        const VkStridedDeviceAddressRegionKHR& region;
        VkDeviceAddress address;
        VkDeviceSize stride, size;
    } cases[] = {{"ray generation", r.rayGen, 0x40000 + 64, 64, 64},
                 {"miss", r.miss, 0x40000 + 128 + 2 * 32, 32, 96},
                 {"hit", r.hitGroup, 0, 32, 0},
                 {"callable", r.callable, 0x40000 + 224, 32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.region.deviceAddress, c.address);
        EXPECT_EQ(c.region.stride, c.stride);
        EXPECT_EQ(c.region.size, c.size);
    }
}

TEST(VulkanRaytracingCommands, BuildsNameTheirStructureScratchAndGeometries) {
    // A made-up handle is enough, since it is just compared and never handed to Vulkan.
    const VkAccelerationStructureKHR handle = reinterpret_cast<VkAccelerationStructureKHR>(uintptr_t(0x1234));
    RenderBottomLevelASBuildInfo bottom;
    bottom.meshCount = 1;
    bottom.preferFastBuild = true;
    bottom.preferFastTrace = true;
    // One zeroed 96-byte record, to match meshCount 1.
    bottom.buildData.assign(96, 0);
    const VkAccelerationStructureBuildGeometryInfoKHR b = bottomLevelBuild(handle, 0x9000, bottom);
    EXPECT_EQ(b.sType, VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
    EXPECT_EQ(b.type, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR);
    EXPECT_EQ(b.mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
    EXPECT_EQ(b.flags, 0xCu); // prefer fast build (8) and fast trace (4)
    EXPECT_EQ(b.dstAccelerationStructure, handle);
    EXPECT_EQ(b.geometryCount, 1u);
    // The build info points into buildData and copies nothing, so the vector must stay alive and
    // unresized until the build is recorded.
    EXPECT_EQ(static_cast<const void*>(b.pGeometries), static_cast<const void*>(bottom.buildData.data()));
    EXPECT_EQ(b.scratchData.deviceAddress, 0x9000u);

    const VkAccelerationStructureGeometryKHR instances = topLevelInstancesGeometry(0x7000);
    EXPECT_EQ(instances.geometryType, VK_GEOMETRY_TYPE_INSTANCES_KHR);
    EXPECT_EQ(instances.geometry.instances.sType, VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR);
    // The address leads to the instance records themselves, one after another, not to a list of
    // pointers.
    EXPECT_EQ(instances.geometry.instances.arrayOfPointers, VK_FALSE);
    EXPECT_EQ(instances.geometry.instances.data.deviceAddress, 0x7000u);
    RenderTopLevelASBuildInfo top;
    top.preferFastTrace = true;
    const VkAccelerationStructureBuildGeometryInfoKHR t = topLevelBuild(handle, 0xA000, top, &instances);
    EXPECT_EQ(t.type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
    EXPECT_EQ(t.mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
    EXPECT_EQ(t.flags, 0x4u);
    EXPECT_EQ(t.dstAccelerationStructure, handle);
    // The instances together form a single geometry, however many there are. As with the bottom
    // level, the pointer is stored, so the geometry must outlive the build info.
    EXPECT_EQ(t.geometryCount, 1u);
    EXPECT_EQ(t.pGeometries, &instances);
    EXPECT_EQ(t.scratchData.deviceAddress, 0xA000u);
}

// The stage masks are written as numbers: the compute bit, the five graphics stages, and the six
// ray-tracing stages from bit 8 to bit 13.
TEST(VulkanRaytracingCommands, PipelineKindsBindPointsAndPushConstantStages) {
    const struct {
        VulkanPipeline::Type type;
        VkPipelineBindPoint bindPoint;
        VkShaderStageFlags stages;
    } cases[] = {{VulkanPipeline::Type::COMPUTE, VK_PIPELINE_BIND_POINT_COMPUTE, 0x20},
                 {VulkanPipeline::Type::GRAPHICS, VK_PIPELINE_BIND_POINT_GRAPHICS, 0x1f},
                 {VulkanPipeline::Type::RAYTRACING, static_cast<VkPipelineBindPoint>(1000165000), 0x3f00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const std::optional<VulkanPipelineBinding> binding = vulkanPipelineBinding(c.type);
        // Stops here if the optional is empty, because the next lines dereference it.
        ASSERT_TRUE(binding.has_value());
        EXPECT_EQ(binding->bindPoint, c.bindPoint);
        EXPECT_EQ(binding->pushConstantStages, c.stages);
    }
    EXPECT_FALSE(vulkanPipelineBinding(VulkanPipeline::Type::UNKNOWN).has_value());
}

} // namespace
} // namespace ruzid
