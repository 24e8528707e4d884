// Ray tracing on Vulkan: acceleration-structure sizing, instance records, shader
// binding tables, ray-tracing pipelines and the records of ray dispatches and structure
// builds. The record layout is split from the device queries and the recording so the
// layout can be checked without a ray-tracing device.

#include <cassert>
#include <cstdio>
#include <cstring>

#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

namespace {

// Vulkan wants acceleration structures placed at buffer offsets that are multiples of 256, so
// sizes rounded this way can be packed back to back.
constexpr uint64_t BuildSizeAlignment = 256;
constexpr uint64_t TableSizeAlignment = 256;
// Returned by getProgram for a name it can't find. As the largest 32-bit value it fails the range
// check in layoutShaderBindingTable, which then leaves that record zeroed.
constexpr uint32_t UnknownProgram = 0xFFFFFFFFu;

// Rounds up by integer division, so the alignment need not be a power of two. For 300 and 256,
// (300 + 255) / 256 gives 2 and the result is 512, while 512 stays 512 and 0 stays 0. An alignment
// of zero means no rounding and avoids a division by zero. The value must leave room for adding
// alignment - 1 without overflow.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    if (alignment == 0) {
        return value;
    }
    return (value + alignment - 1) / alignment * alignment;
}

// Without a buffer the result is 0, whatever the offset says, so an absent index buffer or
// bottom-level structure ends up as a null device address.
uint64_t addressOf(const RenderBufferReference& reference) {
    if (reference.ref == nullptr) {
        return 0;
    }
    return reference.ref->getDeviceAddress() + reference.offset;
}

VkIndexType toVkIndexType(const RenderBottomLevelASMesh& mesh) {
    if (mesh.indexBuffer.ref == nullptr) {
        return VK_INDEX_TYPE_NONE_KHR;
    }
    switch (mesh.indexFormat) {
    case RenderFormat::R32_UINT:
        return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT:
        return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT:
        return VK_INDEX_TYPE_UINT8_EXT;
    default:
        return VK_INDEX_TYPE_NONE_KHR;
    }
}

// Vulkan does not accept both preferences in one build, and this function passes on whatever it
// gets, so callers should set one at most.
VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) {
        flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    }
    if (preferFastTrace) {
        flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    }
    return flags;
}

} // namespace

// Both record types are copied into byte vectors at fixed multiples of their size and later read
// back as packed arrays, by the driver for geometries and by the device for instances. A different
// size would shift every record after the first.
static_assert(sizeof(VkAccelerationStructureGeometryKHR) == 96, "geometry records are 96 bytes");
static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64, "instance records are 64 bytes");

// Meshes are triangle lists, indexed or not, and the division drops an incomplete last triangle:
// 10 indices count as 3 primitives.
uint32_t bottomLevelPrimitiveCount(const RenderBottomLevelASMesh& mesh) {
    if (mesh.indexBuffer.ref != nullptr) {
        return mesh.indexCount / 3;
    }
    return mesh.vertexCount / 3;
}

// Writes one geometry record per mesh into info.buildData and the matching triangle count into
// primitiveCounts, then returns the sum. A mesh with 36 indices followed by one with 6 vertices
// and no index buffer gives counts of 12 and 2 and returns 14. Old contents of both containers are
// replaced, so they can be reused between calls.
uint32_t fillBottomLevelGeometries(RenderBottomLevelASBuildInfo& info, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, std::vector<uint32_t>& primitiveCounts) {
    info.buildData.assign(sizeof(VkAccelerationStructureGeometryKHR) * meshCount, 0);
    primitiveCounts.resize(meshCount);
    uint32_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR geometry = {};
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // Makes the any-hit shader run at most once per primitive for a ray. The opaque flag below
        // goes further and, unless the ray or instance overrides it, skips any-hit shaders for the
        // mesh.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) {
            geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        }
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = addressOf(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan expects the highest vertex index here, not a count, so 8 vertices give 7. The
        // check keeps an empty mesh from wrapping around to 0xFFFFFFFF.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        triangles.indexType = toVkIndexType(mesh);
        triangles.indexData.deviceAddress = addressOf(mesh.indexBuffer);
        std::memcpy(info.buildData.data() + sizeof(geometry) * i, &geometry, sizeof(geometry));
        primitiveCounts[i] = bottomLevelPrimitiveCount(mesh);
        primitiveCount += primitiveCounts[i];
    }
    return primitiveCount;
}

// Packs the instances as consecutive 64-byte records, instance i starting at byte 64 * i. This is
// the layout that topLevelInstancesGeometry describes, so the bytes must be at the address given
// to it when the build runs.
void fillTopLevelInstances(RenderTopLevelASBuildInfo& info, const RenderTopLevelASInstance* instances,
                           uint32_t instanceCount) {
    info.instancesBufferData.assign(sizeof(VkAccelerationStructureInstanceKHR) * instanceCount, 0);
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR record = {};
        // The length comes from the Vulkan side, a 3x4 row-major matrix of floats, so the source
        // must hold at least those 48 bytes in the same order.
        std::memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // The custom index and the table offset are 24-bit fields and the visibility mask has 8
        // bits. Higher bits are dropped, so an instanceID of 0x01000002 reaches shaders as 2.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFFu;
        record.mask = instance.instanceMask & 0xFFu;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFFu;
        record.flags = instance.cullDisable ? VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR : 0;
        // A reference of 0, which addressOf gives for a missing bottom-level structure, makes the
        // instance inactive, so rays pass it by.
        record.accelerationStructureReference = addressOf(instance.bottomLevelAS);
        std::memcpy(info.instancesBufferData.data() + sizeof(record) * i, &record, sizeof(record));
    }
}

// Lays out the four groups one after another in a single byte buffer and copies a shader handle
// into each record. With 32-byte handles, a handle alignment of 32 and a base alignment of 64, the
// stride is 64. One ray-generation, two miss and three hit records then start at 0, 64 and 192 and
// end at 384, which is padded to a 512-byte table.
void layoutShaderBindingTable(RenderShaderBindingTableInfo& info, const RenderShaderBindingGroups& groups,
                              const uint8_t* groupHandles, uint32_t groupCount, uint32_t handleSize,
                              uint32_t handleAlignment, uint32_t baseAlignment) {
    // Rounding the stride to the base alignment as well wastes some space, but puts every record
    // on an address where a region may begin, provided the table itself is aligned. Groups can
    // thus follow each other without padding, and shaderBindingRegions can start at any record.
    const uint32_t stride = static_cast<uint32_t>(alignUp(alignUp(handleSize, handleAlignment), baseAlignment));
    struct Group {
        const RenderPipelineProgram* programs;
        uint32_t count;
        RenderShaderBindingGroupInfo* info;
    };
    const Group layout[4] = {{groups.rayGen, groups.rayGenCount, &info.groups.rayGen},
                             {groups.miss, groups.missCount, &info.groups.miss},
                             {groups.hitGroup, groups.hitGroupCount, &info.groups.hitGroup},
                             {groups.callable, groups.callableCount, &info.groups.callable}};
    uint64_t end = 0;
    for (const Group& group : layout) {
        *group.info = {};
        // An empty group keeps the zeroed info set just above and takes no space, and
        // shaderBindingRegions turns its zero size into a null address.
        if (group.count == 0) {
            continue;
        }
        group.info->offset = end;
        group.info->size = uint64_t(stride) * group.count;
        group.info->stride = stride;
        end += group.info->size;
    }
    // The table must be sized before handles are copied, and the zero fill also covers the bytes
    // between the end of a handle and the next record.
    info.tableBufferData.assign(alignUp(end, TableSizeAlignment), 0);
    for (const Group& group : layout) {
        for (uint32_t i = 0; i < group.count; i++) {
            const uint32_t program = group.programs[i].programIndex;
            // A name the pipeline did not know leaves its record zeroed.
            if (program >= groupCount) {
                continue;
            }
            // Source and destination use different steps: handles are packed at handleSize, while
            // records are a stride apart. With 32-byte handles and a stride of 64, program 2 in
            // the second record of a group is read from byte 64 and written 64 bytes past the
            // group's offset.
            std::memcpy(info.tableBufferData.data() + group.info->offset + uint64_t(stride) * i,
                        groupHandles + uint64_t(handleSize) * program, handleSize);
        }
    }
}

// Turns the offsets kept by layoutShaderBindingTable into device addresses for a trace call. With
// the table at 0x1000, a group offset of 0, a stride of 64 and a startIndex of 1, the region
// begins at 0x1040. An empty group gets address 0 rather than an address inside another group.
VulkanShaderBindingRegions shaderBindingRegions(uint64_t tableAddress, const RenderShaderBindingGroupsInfo& groups) {
    auto region = [&](const RenderShaderBindingGroupInfo& group) {
        VkStridedDeviceAddressRegionKHR out = {};
        out.deviceAddress =
            group.size != 0 ? tableAddress + group.offset + uint64_t(group.startIndex) * group.stride : 0;
        out.stride = group.stride;
        out.size = group.size;
        return out;
    };
    VulkanShaderBindingRegions regions = {region(groups.rayGen), region(groups.miss), region(groups.hitGroup),
                                          region(groups.callable)};
    // Vulkan takes exactly one ray-generation record.
    regions.rayGen.size = regions.rayGen.stride;
    return regions;
}

// Flags and geometry come from the info that setBottomLevelASBuildInfo filled, because the queried
// sizes hold only for a build with matching inputs. The result points into info.buildData, so info
// must stay alive and unchanged until the build command has been recorded.
VkAccelerationStructureBuildGeometryInfoKHR bottomLevelBuild(VkAccelerationStructureKHR dst, uint64_t scratchAddress,
                                                             const RenderBottomLevelASBuildInfo& info) {
    VkAccelerationStructureBuildGeometryInfoKHR build = {};
    build.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    build.flags = buildFlags(info.preferFastBuild, info.preferFastTrace);
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.dstAccelerationStructure = dst;
    build.geometryCount = info.meshCount;
    build.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(info.buildData.data());
    build.scratchData.deviceAddress = scratchAddress;
    return build;
}

VkAccelerationStructureGeometryKHR topLevelInstancesGeometry(uint64_t instancesAddress) {
    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The address leads to the instance records themselves, tightly packed as
    // fillTopLevelInstances writes them, and not to an array of pointers to them.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = instancesAddress;
    return geometry;
}

// The caller owns the geometry behind the instances pointer and must keep it alive until the build
// is recorded, since only the pointer is stored.
VkAccelerationStructureBuildGeometryInfoKHR topLevelBuild(VkAccelerationStructureKHR dst, uint64_t scratchAddress,
                                                          const RenderTopLevelASBuildInfo& info,
                                                          const VkAccelerationStructureGeometryKHR* instances) {
    VkAccelerationStructureBuildGeometryInfoKHR build = {};
    build.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    build.flags = buildFlags(info.preferFastBuild, info.preferFastTrace);
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.dstAccelerationStructure = dst;
    // A top-level structure takes exactly one geometry. The number of instances is not part of
    // this struct; Vulkan receives it separately as the primitive count of the build range.
    build.geometryCount = 1;
    build.pGeometries = instances;
    build.scratchData.deviceAddress = scratchAddress;
    return build;
}

VkShaderStageFlagBits toVkRaytracingStage(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN:
        return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::MISS:
        return VK_SHADER_STAGE_MISS_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
        return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT:
        return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
        return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
        return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    // Zero is no valid shader stage, so a symbol of this type can't form a usable pipeline stage.
    case RenderRaytracingPipelineLibrarySymbolType::UNKNOWN:
        return static_cast<VkShaderStageFlagBits>(0);
    }
    return static_cast<VkShaderStageFlagBits>(0);
}

// Turns the description into flat arrays without calling Vulkan. Each symbol becomes a stage,
// ray-generation and miss symbols also get a general group, and hit groups follow once all stages
// are known, because they refer to stages by name. A library with a ray-generation, a miss and a
// closest-hit symbol plus one hit group yields stages 0 to 2 and groups 0 to 2, the hit group
// being 2. Names map to group indices, not stage indices.
VulkanRaytracingPipelinePlan planRaytracingPipeline(const RenderRaytracingPipelineDesc& desc) {
    VulkanRaytracingPipelinePlan plan;
    // Counts the specialization data before any is stored, because the plan keeps pointers into
    // these vectors. Reserving the full totals ensures that no later push_back reallocates and
    // leaves those pointers dangling. Symbols with 2, 0 and 3 constants need 5 entries but only 2
    // infos. A change to what the second pass pushes must be mirrored here.
    size_t entryTotal = 0, infoTotal = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            if (library.symbols[s].specConstantsCount > 0) {
                entryTotal += library.symbols[s].specConstantsCount;
                infoTotal++;
            }
        }
    }
    plan.specEntries.reserve(entryTotal);
    plan.specData.reserve(entryTotal);
    plan.specInfos.reserve(infoTotal);

    std::map<std::string, uint32_t> stageIndices;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            // Hit groups and getProgram look a symbol up by this name, while the stage's entry
            // point remains importName. If two symbols end up with the same name, the later one
            // replaces the earlier in the lookup maps.
            const char* name = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            // This is the index the symbol will occupy once its stage data is pushed at the end of
            // the loop body. The five stage arrays must grow in step for it to fit them all.
            const uint32_t stageIndex = static_cast<uint32_t>(plan.stageBits.size());
            if (symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS) {
                plan.nameProgramMap[name] = plan.groups.size();
                VkRayTracingShaderGroupCreateInfoKHR group = {};
                group.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
                group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
                group.generalShader = stageIndex;
                group.closestHitShader = VK_SHADER_UNUSED_KHR;
                group.anyHitShader = VK_SHADER_UNUSED_KHR;
                group.intersectionShader = VK_SHADER_UNUSED_KHR;
                plan.groups.push_back(group);
            }
            const VkSpecializationInfo* specInfo = nullptr;
            if (symbol.specConstantsCount > 0) {
                const size_t first = plan.specEntries.size();
                for (uint32_t c = 0; c < symbol.specConstantsCount; c++) {
                    VkSpecializationMapEntry entry = {};
                    entry.constantID = symbol.specConstants[c].index;
                    // Offsets count from this symbol's own pData, not from the start of specData,
                    // so they restart at 0 for each symbol and its third constant sits at byte 8.
                    entry.offset = 4 * c;
                    entry.size = 4;
                    plan.specEntries.push_back(entry);
                    plan.specData.push_back(symbol.specConstants[c].value);
                }
                VkSpecializationInfo info = {};
                info.mapEntryCount = symbol.specConstantsCount;
                // Both pointers skip what earlier symbols stored. After a symbol with 2 constants,
                // first is 2 and this one's data begins at the third element.
                info.pMapEntries = plan.specEntries.data() + first;
                info.dataSize = 4 * symbol.specConstantsCount;
                info.pData = plan.specData.data() + first;
                plan.specInfos.push_back(info);
                specInfo = &plan.specInfos.back();
            }
            stageIndices[name] = stageIndex;
            plan.stageBits.push_back(toVkRaytracingStage(symbol.type));
            plan.stageShaders.push_back(library.shader);
            plan.stageEntryPoints.push_back(symbol.importName);
            plan.stageSpecInfos.push_back(specInfo);
        }
    }

    // A name no symbol exports is treated as absent.
    auto stageOf = [&](const char* name) -> uint32_t {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        const auto found = stageIndices.find(name);
        return found != stageIndices.end() ? found->second : VK_SHADER_UNUSED_KHR;
    };
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VkRayTracingShaderGroupCreateInfoKHR group = {};
        group.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        // Hit groups continue the numbering after the general groups, so a single map serves both
        // kinds. A hit group that shares its name with a ray-generation or miss symbol replaces
        // that entry.
        plan.nameProgramMap[hitGroup.hitGroupName] = plan.groups.size();
        plan.groups.push_back(group);
    }
    // The stage infos point into the plan's own vectors. Moving a vector hands over its storage
    // and keeps such pointers valid, but a copied plan would still point into the plan it came
    // from.
    return plan;
}

// Resolves the plan's shader and layout pointers to Vulkan handles and creates the pipeline. The
// plan stays in scope until the create call because the stages refer to its specialization data.
// The previous pipeline is ignored.
VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* owner, const RenderRaytracingPipelineDesc& desc,
                                                   const RenderPipeline*)
    : VulkanPipeline(owner, Type::RAYTRACING) {
    const VulkanRaytracingPipelinePlan plan = planRaytracingPipeline(desc);
    // Copied because getProgram needs the names long after the local plan is gone.
    nameProgramMap = plan.nameProgramMap;

    // The vector value-initializes its elements, so the fields not set in the loop, such as pNext
    // and flags, are zero.
    std::vector<VkPipelineShaderStageCreateInfo> stages(plan.stageBits.size());
    for (size_t i = 0; i < stages.size(); i++) {
        VkPipelineShaderStageCreateInfo& stage = stages[i];
        stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stage.stage = plan.stageBits[i];
        const auto* shader = static_cast<const VulkanShader*>(plan.stageShaders[i]);
        stage.module = shader != nullptr ? shader->vk : VK_NULL_HANDLE;
        stage.pName = plan.stageEntryPoints[i];
        stage.pSpecializationInfo = plan.stageSpecInfos[i];
    }

    const auto* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    if (layout != nullptr) {
        descriptorSetCount = static_cast<uint32_t>(layout->descriptorSetLayouts.size());
    }

    VkRayTracingPipelineCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.groupCount = static_cast<uint32_t>(plan.groups.size());
    info.pGroups = plan.groups.data();
    info.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    info.layout = layout != nullptr ? layout->vk : VK_NULL_HANDLE;
    if (vkCreateRayTracingPipelinesKHR == nullptr) {
        reportVulkanFailure("vkCreateRayTracingPipelinesKHR", VK_ERROR_EXTENSION_NOT_PRESENT);
        return;
    }
    const VkResult result =
        vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRayTracingPipelinesKHR", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only once creation has succeeded, and used by setShaderBindingTableInfo to size the
    // handle buffer and to range-check programs.
    groupCount = info.groupCount;
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

// The returned number is the group's position in the pipeline, which is also the position of its
// handle in what Vulkan returns. An unknown name gives the sentinel instead of an error, so a
// caller that needs the program must check for it.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    const auto found = nameProgramMap.find(name);
    if (found == nameProgramMap.end()) {
        return RenderPipelineProgram{UnknownProgram};
    }
    return RenderPipelineProgram{static_cast<uint32_t>(found->second)};
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline* previousPipeline) {
    return std::make_unique<VulkanRaytracingPipeline>(this, desc, previousPipeline);
}

// Fills the geometry records, then asks the driver how much memory a build with them takes. The
// order matters because the query reads the records through info.buildData. The settings are
// stored in info so that bottomLevelBuild can later describe the same build.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& info, const RenderBottomLevelASMesh* meshes,
                                             uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) {
    thread_local std::vector<uint32_t> geometryPrimitiveCounts;
    const uint32_t primitiveCount = fillBottomLevelGeometries(info, meshes, meshCount, geometryPrimitiveCounts);

    VkAccelerationStructureBuildGeometryInfoKHR buildInfo = {};
    buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    buildInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = meshCount;
    buildInfo.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(info.buildData.data());
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    // The entry point is null when the extension isn't loaded. The sizes then stay zero, and
    // alignUp keeps them at zero.
    if (vkGetAccelerationStructureBuildSizesKHR != nullptr) {
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &buildInfo,
                                                geometryPrimitiveCounts.data(), &sizes);
    }
    info.meshCount = meshCount;
    info.primitiveCount = primitiveCount;
    info.preferFastBuild = preferFastBuild;
    info.preferFastTrace = preferFastTrace;
    info.scratchSize = alignUp(sizes.buildScratchSize, BuildSizeAlignment);
    info.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, BuildSizeAlignment);
}

// Writes the instance records and queries sizes for a build over them. The geometry is left
// without an instance address, since the size query depends on counts, formats and flags and does
// not read the instances. The real address is supplied at build time through
// topLevelInstancesGeometry.
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& info, const RenderTopLevelASInstance* instances,
                                          uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) {
    fillTopLevelInstances(info, instances, instanceCount);

    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    VkAccelerationStructureBuildGeometryInfoKHR buildInfo = {};
    buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    buildInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = 1;
    buildInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    if (vkGetAccelerationStructureBuildSizesKHR != nullptr) {
        // Vulkan expects an array with one maximum primitive count per geometry. There is a single
        // geometry here and its primitives are the instances, so the address of the parameter
        // serves as that array.
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &buildInfo,
                                                &instanceCount, &sizes);
    }
    info.instanceCount = instanceCount;
    info.preferFastBuild = preferFastBuild;
    info.preferFastTrace = preferFastTrace;
    info.scratchSize = alignUp(sizes.buildScratchSize, BuildSizeAlignment);
    info.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, BuildSizeAlignment);
}

// Fetches the pipeline's group handles and lets layoutShaderBindingTable arrange them. The
// pipeline must be a ray-tracing one, as the cast is unchecked. If the handles can't be fetched,
// the failure is reported and tableInfo keeps its earlier contents.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet**, uint32_t) {
    assert(pipeline != nullptr);
    const auto* raytracingPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    thread_local std::vector<uint8_t> groupHandles;
    // Vulkan writes the handles back to back, so 3 groups with 32-byte handles need 96 bytes. The
    // buffer is kept per thread and reused by later calls.
    groupHandles.resize(size_t(raytracingPipeline->groupCount) * handleSize);
    const VkResult result =
        vkGetRayTracingShaderGroupHandlesKHR != nullptr
            ? vkGetRayTracingShaderGroupHandlesKHR(vk, raytracingPipeline->vk, 0, raytracingPipeline->groupCount,
                                                   groupHandles.size(), groupHandles.data())
            : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetRayTracingShaderGroupHandlesKHR", result);
        return;
    }
    // Handles arrive in the order in which planRaytracingPipeline pushed the groups, so a
    // programIndex from getProgram selects the right one without translation, as long as it came
    // from this same pipeline.
    layoutShaderBindingTable(tableInfo, groups, groupHandles.data(), raytracingPipeline->groupCount, handleSize,
                             rtPipelineProperties.shaderGroupHandleAlignment,
                             rtPipelineProperties.shaderGroupBaseAlignment);
}

} // namespace ruzid
