/*
 * Builds a Vulkan graphics pipeline, and a render pass for it to be created against, from one
 * pipeline description. The constructor translates the description into a chain of state structs
 * that point at each other and at vector storage, so all of that must stay in place until
 * vkCreateGraphicsPipelines returns. Many of the vectors are thread_local: they keep their
 * capacity between pipelines, are not shared between threads, and have to be emptied before reuse.
 * The render pass comes last before the pipeline itself, and the destructor frees whichever of the
 * two handles exist.
 */
#include <vector>

#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

// Describes the color targets as attachments 0 to n-1 and depth, if there is one, as attachment n:
// two color targets plus depth give indices 0, 1 and 2. The caller owns the returned pass, or gets
// a null handle on failure. Vulkan ignores load and store operations and layouts when it compares
// passes for compatibility, so the pipeline also fits a pass with read-only depth, provided that
// formats and sample counts agree.
VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice* device, const VkFormat* renderTargetFormats,
                                                      uint32_t renderTargetCount, VkFormat depthTargetFormat,
                                                      VkSampleCountFlagBits sampleCount) {
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkAttachmentReference> colorReferences;
    // The vectors still hold the attachments of the previous call on this thread; without the
    // clear they would leak into this pass and shift the depth index.
    attachments.clear();
    colorReferences.clear();
    for (uint32_t i = 0; i < renderTargetCount; i++) {
        VkAttachmentDescription a = {};
        a.format = renderTargetFormats[i];
        a.samples = sampleCount;
        a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.initialLayout = a.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(a);
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    VkAttachmentReference depthReference = {};
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = renderTargetCount;
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    // An undefined format means no depth attachment; pDepthStencilAttachment then stays null from
    // the zero initialization.
    if (depthTargetFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription a = {};
        a.format = depthTargetFormat;
        a.samples = sampleCount;
        a.loadOp = a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.initialLayout = a.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthReference = {static_cast<uint32_t>(attachments.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(a);
        subpass.pDepthStencilAttachment = &depthReference;
    }
    VkRenderPassCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult result = vkCreateRenderPass(device->vk, &info, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRenderPass", result);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* owner, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(owner, Type::GRAPHICS) {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < desc.specConstantsCount; i++) {
        // The values are packed as 32-bit words, so constant i sits at byte offset 4 * i with size
        // 4; the third one is at offset 8. The index is the constant ID that the shader declares.
        entries.push_back({desc.specConstants[i].index, 4 * i, 4});
        data.push_back(desc.specConstants[i].value);
    }
    // This takes raw pointers into both vectors, so it has to follow the loop: a later push_back
    // could move their storage. The data size is in bytes, hence the factor 4.
    const VkSpecializationInfo specialization = {static_cast<uint32_t>(entries.size()), entries.data(), data.size() * 4,
                                                 data.data()};
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    stages.clear();
    // A missing shader adds no stage, so a depth-only pipeline can leave out the pixel shader. The
    // same specialization data goes to each stage that is present.
    auto addStage = [&](const RenderShader* shader, VkShaderStageFlagBits stage) {
        if (shader == nullptr) {
            return;
        }
        const VulkanShader* s = static_cast<const VulkanShader*>(shader);
        VkPipelineShaderStageCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage = stage;
        info.module = s->vk;
        // The name pointer refers to the string inside the shader object, so the shader must stay
        // alive until the pipeline has been created.
        info.pName = s->entryPointName.c_str();
        info.pSpecializationInfo = entries.empty() ? nullptr : &specialization;
        stages.push_back(info);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);

    thread_local std::vector<VkVertexInputBindingDescription> vertexBindings;
    thread_local std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    vertexBindings.clear();
    vertexAttributes.clear();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        vertexBindings.push_back({slot.index, slot.stride, toVk(slot.classification)});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& e = desc.inputElements[i];
        // The element names its slot by slotIndex, which must match the index of one of the
        // bindings above, because Vulkan joins attributes to bindings by that number and not by
        // array position.
        vertexAttributes.push_back({e.location, e.slotIndex, toVk(e.format), e.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = {};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(vertexBindings.size());
    vertexInput.pVertexBindingDescriptions = vertexBindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(vertexAttributes.size());
    vertexInput.pVertexAttributeDescriptions = vertexAttributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = toVk(desc.primitiveTopology);
    inputAssembly.primitiveRestartEnable = usesPrimitiveRestart(desc.primitiveTopology);

    VkPipelineViewportStateCreateInfo viewport = {};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // There is one viewport and scissor per color target, and a single one for a depth-only
    // pipeline: three targets give 3, depth alone gives 1. The rectangles are left out here
    // because both states are dynamic.
    const uint32_t viewportCount =
        desc.renderTargetCount != 0 ? desc.renderTargetCount : (desc.depthTargetFormat != RenderFormat::UNKNOWN);
    viewport.viewportCount = viewport.scissorCount = viewportCount;

    VkPipelineRasterizationStateCreateInfo raster = {};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    // In Vulkan, turning on depth clamping turns off clipping against the near and far planes, so
    // the flag is the inverse of the description's.
    raster.depthClampEnable = !desc.depthClipEnabled;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = toVk(desc.cullMode);
    raster.frontFace = toVk(desc.frontFace);
    // Any width other than 1.0 needs the wideLines device feature.
    raster.lineWidth = 1.0f;
    // With dynamic bias the factors come from the command buffer and the static ones are ignored,
    // so they stay zero. Otherwise bias is switched on as soon as one of the three values is
    // nonzero.
    if (desc.dynamicDepthBiasEnabled) {
        raster.depthBiasEnable = VK_TRUE;
    } else if (desc.depthBias != 0 || desc.depthBiasClamp != 0.0f || desc.slopeScaledDepthBias != 0.0f) {
        raster.depthBiasEnable = VK_TRUE;
        raster.depthBiasConstantFactor = static_cast<float>(desc.depthBias);
        raster.depthBiasClamp = desc.depthBiasClamp;
        raster.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    VkPipelineMultisampleStateCreateInfo multisample = {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = toVkSampleCount(desc.multisampling.sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    thread_local std::vector<VkSampleLocationEXT> sampleLocationVector;
    // Declared outside the branch because multisample.pNext may point to it, and it must still
    // exist when the pipeline is created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocations = {};
    if (desc.multisampling.sampleLocationsEnabled) {
        const float* range = owner->sampleLocationProperties.sampleLocationCoordinateRange;
        sampleLocationVector.clear();
        for (uint32_t i = 0; i < desc.multisampling.sampleCount && i < RenderMultisampling::MaxLocations; i++) {
            const RenderMultisamplingLocation& l = desc.multisampling.sampleLocations[i];
            // Maps the 16 steps from -8 to 7 linearly onto the coordinate range of the device: -8
            // gives range[0] and 7 gives range[1]. With a range of 0 to 0.9375, a coordinate of 0
            // becomes 8 * 0.9375 / 15 = 0.5, the pixel center.
            auto scale = [&](int8_t c) { return (c + 8) * (range[1] - range[0]) / 15.0f + range[0]; };
            sampleLocationVector.push_back({scale(l.x), scale(l.y)});
        }
        sampleLocations.sType = VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT;
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        sampleLocations.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocations.sampleLocationsInfo.sampleLocationsPerPixel = multisample.rasterizationSamples;
        // Vulkan expects the number of locations to equal samples per pixel times grid area. With
        // a 1 by 1 grid that is one location per sample, repeated in every pixel.
        sampleLocations.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocations.sampleLocationsInfo.sampleLocationsCount = static_cast<uint32_t>(sampleLocationVector.size());
        sampleLocations.sampleLocationsInfo.pSampleLocations = sampleLocationVector.data();
        multisample.pNext = &sampleLocations;
    }

    // Front and back differ in their operations and compare function only; both take the masks and
    // the reference from the pipeline description. The reference is baked in, since it is not
    // among the dynamic states below.
    auto stencilFace = [&](const RenderStencilFaceDesc& f) {
        VkStencilOpState s = {};
        s.failOp = toVk(f.failOp);
        s.passOp = toVk(f.passOp);
        s.depthFailOp = toVk(f.depthFailOp);
        s.compareOp = toVk(f.compareFunction);
        s.compareMask = desc.stencilReadMask;
        s.writeMask = desc.stencilWriteMask;
        s.reference = desc.stencilReference;
        return s;
    };
    VkPipelineDepthStencilStateCreateInfo depthStencil = {};
    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVk(desc.depthFunction);
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    depthStencil.front = stencilFace(desc.stencilFrontFace);
    depthStencil.back = stencilFace(desc.stencilBackFace);
    // The depth bounds test stays off through the zero initialization, so these limits have no
    // effect.
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;

    thread_local std::vector<VkPipelineColorBlendAttachmentState> colorBlendAttachments;
    colorBlendAttachments.clear();
    // The cap keeps the index within MaxRenderTargets for both the blend and the format arrays.
    // The same count feeds the blend state and the render pass, which Vulkan requires to agree.
    const uint32_t targets = std::min(desc.renderTargetCount, RenderGraphicsPipelineDesc::MaxRenderTargets);
    for (uint32_t i = 0; i < targets; i++) {
        // With blending off the factors are unused, but the device still wants valid
        // ones: a target without blending takes those of a plain copy, whatever it set.
        const RenderBlendDesc& given = desc.renderTargetBlend[i];
        RenderBlendDesc b = given.blendEnabled ? given : RenderBlendDesc::Copy();
        // The write mask applies even with blending off, so the target's own mask has to replace
        // the one that came with Copy().
        b.renderTargetWriteMask = given.renderTargetWriteMask;
        VkPipelineColorBlendAttachmentState a = {};
        a.blendEnable = b.blendEnabled;
        a.srcColorBlendFactor = toVk(b.srcBlend);
        a.dstColorBlendFactor = toVk(b.dstBlend);
        a.colorBlendOp = toVk(b.blendOp);
        a.srcAlphaBlendFactor = toVk(b.srcBlendAlpha);
        a.dstAlphaBlendFactor = toVk(b.dstBlendAlpha);
        a.alphaBlendOp = toVk(b.blendOpAlpha);
        a.colorWriteMask = toVkColorWriteMask(b.renderTargetWriteMask);
        colorBlendAttachments.push_back(a);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend = {};
    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // While the logic operation is on, Vulkan applies it in place of blending, whatever the
    // attachments above say.
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = toVk(desc.logicOp);
    colorBlend.attachmentCount = static_cast<uint32_t>(colorBlendAttachments.size());
    colorBlend.pAttachments = colorBlendAttachments.data();

    thread_local std::vector<VkDynamicState> dynamicStates;
    // Assigning replaces the list left by the previous pipeline on this thread. States listed here
    // must be set in the command buffer before a draw that uses this pipeline.
    dynamicStates.assign({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR});
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    VkPipelineDynamicStateCreateInfo dynamic = {};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<uint32_t>(dynamicStates.size());
    dynamic.pDynamicStates = dynamicStates.data();

    thread_local std::vector<VkFormat> renderTargetFormats;
    renderTargetFormats.clear();
    for (uint32_t i = 0; i < targets; i++) {
        renderTargetFormats.push_back(toVk(desc.renderTargetFormat[i]));
    }
    // The pass uses the sample count of the multisample state, because the two must match for a
    // subpass with attachments.
    renderPass = createRenderPass(device, renderTargetFormats.data(), targets, toVk(desc.depthTargetFormat),
                                  multisample.rasterizationSamples);
    // A pipeline cannot be created without a render pass, and createRenderPass has already
    // reported the failure.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkGraphicsPipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamic;
    // The layout is dereferenced without a check, so the description must carry one. Likewise its
    // bindings have to match what the shaders use.
    info.layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->vk;
    info.renderPass = renderPass;
    info.subpass = 0;
    // No pipeline cache is passed. If this fails, the render pass stays alive and is left to the
    // destructor.
    const VkResult result = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateGraphicsPipelines", result);
        vk = VK_NULL_HANDLE;
    }
}

// The handles are tested separately because pipeline creation can fail after the render pass was
// made, leaving one to free and the other null.
VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

} // namespace ruzid
