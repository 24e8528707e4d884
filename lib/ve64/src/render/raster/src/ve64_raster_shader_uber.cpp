/*
 * Builds the general raster pipelines that serve draws without a specialised shader, one for each
 * combination of depth compare, depth update and coverage add, plus three post-blend dither
 * pipelines. The constructor deals the combinations out into lists and starts one thread per list,
 * then makes the post-blend pipelines itself. The threads write into pipelines without a common
 * lock, so waitForPipelineCreation must return before that array is read. It also releases the
 * shaders and lists that only creation needed.
 */
#include "render/ve64_raster_shader_uber.h"

#include <algorithm>

#include "render/ve64_descriptor_sets.h"
#include "render/ve64_embedded_shaders.h"
#include "render/ve64_shader_library.h"

namespace VE64 {

namespace {

// The name has to be one that findEmbeddedShader knows, because its result is dereferenced at
// once.
std::unique_ptr<ruzid::RenderShader> createShader(ruzid::RenderDevice* device, ruzid::RenderShaderFormat format,
                                                  const char* name) {
    const EmbeddedShader* shader = findEmbeddedShader(name);
    return device->createShader(shader->blob(format), shader->blobSize(format), shader->entryPoint, format);
}

} // namespace

RasterShaderUber::RasterShaderUber(ruzid::RenderDevice* device, ruzid::RenderShaderFormat shaderFormat,
                                   const ruzid::RenderMultisampling& multisampling, const ShaderLibrary& shaderLibrary,
                                   uint32_t threadCount) {
    // For other formats nothing is built and the layout stays unset. Marking creation as done
    // makes waitForPipelineCreation return at once.
    if (shaderFormat != ruzid::RenderShaderFormat::SPIRV && shaderFormat != ruzid::RenderShaderFormat::METAL) {
        pipelinesCreated = true;
        return;
    }
    // At least one list is needed: listCount is the divisor when the combinations are dealt out
    // below.
    threadCount = std::max(threadCount, 1u);
    vertexShader = createShader(device, shaderFormat, "RasterVSDynamic");
    pixelShader =
        createShader(device, shaderFormat, multisampling.sampleCount > 1 ? "RasterPSDynamicMS" : "RasterPSDynamic");
    pipelineLayout = createRasterPipelineLayout(device, shaderLibrary.samplerLibrary);

    // The modules' texture arrays take the device's length; the specialised modules have
    // it folded in, these get it at pipeline creation.
    std::vector<ruzid::RenderSpecConstant> specConstants;
    if (shaderFormat == ruzid::RenderShaderFormat::SPIRV) {
        specConstants.push_back({RasterSpecTextureArrayLength, textureArrayLayout(device->getCapabilities()).length});
    }

    const uint32_t listCount = std::min(threadCount, MaxThreads);
    creationLists.resize(listCount);
    creationStates.resize(listCount);
    uint32_t list = 0;
    // The low three bits of i select the state: i = 5 sets zCmp and cvgAdd and leaves zUpd off.
    // Dealing goes round the lists, so with 3 lists combinations 0 and 3 land in list 0.
    // Combination 0 must stay in list 0, since the threads of the other lists wait for it before
    // building anything.
    for (uint32_t i = 0; i < PipelineCount; i++) {
        PipelineCreation creation;
        // The creation holds plain pointers to the layout and shaders, so those members must
        // outlive the threads.
        creation.device = device;
        creation.pipelineLayout = pipelineLayout.get();
        creation.vertexShader = vertexShader.get();
        creation.pixelShader = pixelShader.get();
        creation.alphaBlend = true;
        creation.culling = false;
        creation.NoN = true;
        creation.zCmp = (i & 1u) != 0;
        creation.zUpd = (i & 2u) != 0;
        creation.cvgAdd = (i & 4u) != 0;
        creation.usesHDR = shaderLibrary.usesHDR;
        creation.specConstants = specConstants;
        creation.multisampling = multisampling;
        creationLists[list].push_back(std::move(creation));
        // Kept separately from creationLists, which is cleared after the join, so creationOrder
        // can still answer then.
        creationStates[list].push_back(i);
        list = (list + 1) % listCount;
    }
    // Threads start only once every list is complete; from here until the join the lists are only
    // read, which is why they need no lock.
    for (uint32_t i = 0; i < listCount; i++) {
        pipelineThreads.emplace_back(&RasterShaderUber::threadCreatePipelines, this, i);
    }

    // The post-blend pipelines add or subtract the dither noise on the colour channels.
    const std::unique_ptr<ruzid::RenderShader> addShader =
        createShader(device, shaderFormat, "PostBlendDitherNoiseAddPS");
    const std::unique_ptr<ruzid::RenderShader> subShader =
        createShader(device, shaderFormat, "PostBlendDitherNoiseSubPS");
    const std::unique_ptr<ruzid::RenderShader> subNegativeShader =
        createShader(device, shaderFormat, "PostBlendDitherNoiseSubNegativePS");
    ruzid::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = pipelineLayout.get();
    desc.vertexShader = vertexShader.get();
    desc.depthFunction = ruzid::RenderComparisonFunction::ALWAYS;
    desc.depthClipEnabled = false;
    desc.depthEnabled = false;
    desc.multisampling = multisampling;
    desc.primitiveTopology = ruzid::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = ruzid::RenderCullMode::NONE;
    desc.frontFace = ruzid::RenderFrontFace::CLOCKWISE;
    desc.renderTargetFormat[0] = renderTargetColorFormat(shaderLibrary.usesHDR);
    // Colour becomes source + target, while alpha becomes 0 x source + 1 x target and so keeps its
    // value.
    desc.renderTargetBlend[0] = {true,
                                 ruzid::RenderBlend::ONE,
                                 ruzid::RenderBlend::ONE,
                                 ruzid::RenderBlendOperation::ADD,
                                 ruzid::RenderBlend::ZERO,
                                 ruzid::RenderBlend::ONE,
                                 ruzid::RenderBlendOperation::ADD};
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = renderTargetDepthFormat();
    desc.inputSlots = RasterInputSlots;
    desc.inputSlotsCount = RasterInputCount;
    desc.inputElements = RasterInputElements;
    desc.inputElementsCount = RasterInputCount;
    // Points into the local vector, which lives until the last createGraphicsPipeline call below.
    desc.specConstants = specConstants.empty() ? nullptr : specConstants.data();
    desc.specConstantsCount = uint32_t(specConstants.size());
    desc.pixelShader = addShader.get();
    postBlendDitherNoiseAddPipeline = device->createGraphicsPipeline(desc);
    // Colour is now target - source: a target of 0.50 and noise of 0.02 give 0.48. The alpha
    // operation is left at ADD, and the rest of the description carries over to both subtracting
    // pipelines.
    desc.renderTargetBlend[0].blendOp = ruzid::RenderBlendOperation::REV_SUBTRACT;
    desc.pixelShader = subShader.get();
    postBlendDitherNoiseSubPipeline = device->createGraphicsPipeline(desc);
    desc.pixelShader = subNegativeShader.get();
    postBlendDitherNoiseSubNegativePipeline = device->createGraphicsPipeline(desc);
}

// Destroying a std::thread that is still joinable ends the program, and the threads use this
// object's members, so they are joined first.
RasterShaderUber::~RasterShaderUber() { waitForPipelineCreation(); }

void RasterShaderUber::threadCreatePipelines(uint32_t listIndex) {
    if (listIndex > 0) {
        // Pipeline 0 runs alone, so the device's shader compilation is warmed up once.
        std::unique_lock lock(firstPipelineMutex);
        firstPipelineChanged.wait(lock, [this] { return firstPipelineCreated; });
    }
    for (const PipelineCreation& creation : creationLists[listIndex]) {
        const uint32_t index = pipelineStateIndex(creation.zCmp, creation.zUpd, creation.cvgAdd);
        if (index == 0) {
            {
                // The flag is set under the mutex the other threads check it with, so none can
                // miss the change between its check and its wait. A thread that arrives later
                // finds the flag set and does not wait.
                const std::lock_guard lock(firstPipelineMutex);
                pipelines[0] = RasterShader::createPipeline(creation);
                firstPipelineCreated = true;
            }
            firstPipelineChanged.notify_all();
        } else {
            // Each combination is in exactly one list, so no two threads write the same slot.
            pipelines[index] = RasterShader::createPipeline(creation);
        }
    }
}

void RasterShaderUber::waitForPipelineCreation() {
    // Held during the joins, so a second caller blocks until the pipelines are complete and then
    // leaves through the flag, rather than joining the same threads twice.
    const std::lock_guard lock(creationMutex);
    if (pipelinesCreated) {
        return;
    }
    for (std::thread& thread : pipelineThreads) {
        thread.join();
    }
    pipelineThreads.clear();
    // Only after the joins, because the threads walk these lists and use both shaders. The
    // pipeline layout is kept: RasterShaderCache::compile builds specialised shaders with it.
    creationLists.clear();
    vertexShader.reset();
    pixelShader.reset();
    pipelinesCreated = true;
}

// Returns a copy: one inner list per thread, holding its combination numbers in the order they are
// built. It is empty for formats that build no pipelines.
std::vector<std::vector<uint32_t>> RasterShaderUber::creationOrder() const { return creationStates; }

} // namespace VE64
