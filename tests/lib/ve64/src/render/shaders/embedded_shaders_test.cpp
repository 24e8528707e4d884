/*
 * Checks the catalogue of embedded shaders against the SPIR-V as decoded by the reader, the C++
 * record layouts and the Metal source text. The tables and helpers bring these sources to the same
 * plain form, names with offsets, strides or sets of strings, so that the tests can compare them
 * directly. The tests walk the catalogue with the shader's name traced, so a failure says which
 * shader it belongs to. Nothing is drawn here; the last test goes as far as creating a Metal
 * function through the back end.
 */
#include "render/ve64_embedded_shaders.h"

#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ruzid/metal/metal_backend.h"
#include "shared/ve64_gpu_records.h"
#include "spirv_reader.h"

namespace {

using Offsets = std::vector<std::pair<std::string, uint32_t>>;

// Pairs the member's spelling with its byte offset. The spelling is compared with the name in the
// shader, so renaming a member on one side alone fails the layout test even when no offset moves.
#define MEMBER(record, member)                                                                                         \
    { #member, uint32_t(offsetof(interop::record, member)) }

// The C++ records, keyed by the block type names the shaders declare.
const std::map<std::string, Offsets>& cppRecords() {
    // The members stand in offset order and include padding, because the lists are compared as
    // vectors, element by element. The map is a static local, so iterators from separate calls,
    // such as find() and end() in the layout test, belong to the same container.
    static const std::map<std::string, Offsets> records = {
        {"Input", {MEMBER(InterfaceInput, transform), MEMBER(InterfaceInput, translation)}},
        {"RasterParams",
         {MEMBER(RasterParams, renderIndex), MEMBER(RasterParams, padding), MEMBER(RasterParams, screenScale),
          MEMBER(RasterParams, screenOffset)}},
        {"TextureCopyCB", {MEMBER(TextureCopyCB, uvScroll), MEMBER(TextureCopyCB, uvScale)}},
        {"FrameParams",
         {MEMBER(FrameParams, frameCount), MEMBER(FrameParams, viewUbershaders),
          MEMBER(FrameParams, ditherNoiseStrength)}},
        {"RaytracingParams",
         {MEMBER(RaytracingParams, view),
          MEMBER(RaytracingParams, viewI),
          MEMBER(RaytracingParams, projection),
          MEMBER(RaytracingParams, projectionI),
          MEMBER(RaytracingParams, viewProj),
          MEMBER(RaytracingParams, prevViewProj),
          MEMBER(RaytracingParams, cameraU),
          MEMBER(RaytracingParams, cameraV),
          MEMBER(RaytracingParams, cameraW),
          MEMBER(RaytracingParams, viewport),
          MEMBER(RaytracingParams, resolution),
          MEMBER(RaytracingParams, ambientBaseColor),
          MEMBER(RaytracingParams, ambientNoGIColor),
          MEMBER(RaytracingParams, eyeLightDiffuseColor),
          MEMBER(RaytracingParams, eyeLightSpecularColor),
          MEMBER(RaytracingParams, pixelJitter),
          MEMBER(RaytracingParams, fovRadians),
          MEMBER(RaytracingParams, nearDist),
          MEMBER(RaytracingParams, farDist),
          MEMBER(RaytracingParams, giDiffuseStrength),
          MEMBER(RaytracingParams, giBackgroundStrength),
          MEMBER(RaytracingParams, motionBlurStrength),
          MEMBER(RaytracingParams, tonemapExposure),
          MEMBER(RaytracingParams, tonemapWhite),
          MEMBER(RaytracingParams, tonemapBlack),
          MEMBER(RaytracingParams, diSamples),
          MEMBER(RaytracingParams, giSamples),
          MEMBER(RaytracingParams, diReproject),
          MEMBER(RaytracingParams, giReproject),
          MEMBER(RaytracingParams, binaryLockMask),
          MEMBER(RaytracingParams, maxLights),
          MEMBER(RaytracingParams, motionBlurSamples),
          MEMBER(RaytracingParams, lightsCount),
          MEMBER(RaytracingParams, interleavedRastersCount),
          MEMBER(RaytracingParams, visualizationMode)}},
        {"FbCommonCB",
         {MEMBER(FbCommonCB, offset), MEMBER(FbCommonCB, resolution), MEMBER(FbCommonCB, fmt), MEMBER(FbCommonCB, siz),
          MEMBER(FbCommonCB, ditherPattern), MEMBER(FbCommonCB, ditherRandomSeed), MEMBER(FbCommonCB, usesHDR)}},
        {"FbReinterpretCB",
         {MEMBER(FbReinterpretCB, resolution), MEMBER(FbReinterpretCB, sampleScale), MEMBER(FbReinterpretCB, srcSiz),
          MEMBER(FbReinterpretCB, srcFmt), MEMBER(FbReinterpretCB, dstSiz), MEMBER(FbReinterpretCB, dstFmt),
          MEMBER(FbReinterpretCB, tlutFormat), MEMBER(FbReinterpretCB, ditherPattern),
          MEMBER(FbReinterpretCB, ditherRandomSeed), MEMBER(FbReinterpretCB, ditherOffset),
          MEMBER(FbReinterpretCB, usesHDR)}},
        {"FbChangesDrawCommonCB", {MEMBER(FbChangesDrawCommonCB, Resolution)}},
        {"RenderTargetCopyCB", {MEMBER(RenderTargetCopyCB, usesHDR)}},
        {"TextureDecodeCB",
         {MEMBER(TextureDecodeCB, Resolution), MEMBER(TextureDecodeCB, fmt), MEMBER(TextureDecodeCB, siz),
          MEMBER(TextureDecodeCB, address), MEMBER(TextureDecodeCB, stride), MEMBER(TextureDecodeCB, tlut),
          MEMBER(TextureDecodeCB, palette)}},
        {"TextureCB", {MEMBER(TextureCB, TextureSize), MEMBER(TextureCB, TexelSize)}},
        {"BoxFilterCB",
         {MEMBER(BoxFilterCB, Resolution), MEMBER(BoxFilterCB, ResolutionScale), MEMBER(BoxFilterCB, Misalignment)}},
        {"BicubicCB", {MEMBER(BicubicCB, InputResolution), MEMBER(BicubicCB, OutputResolution)}},
        {"VideoInterfaceCB",
         {MEMBER(VideoInterfaceCB, videoResolution), MEMBER(VideoInterfaceCB, textureResolution),
          MEMBER(VideoInterfaceCB, gamma)}},
        {"HistogramAverageCB",
         {MEMBER(HistogramAverageCB, pixelCount), MEMBER(HistogramAverageCB, minLuminance),
          MEMBER(HistogramAverageCB, luminanceRange), MEMBER(HistogramAverageCB, timeDelta),
          MEMBER(HistogramAverageCB, tau)}},
        {"HistogramSetCB", {MEMBER(HistogramSetCB, luminanceValue)}},
        {"LuminanceHistogramCB",
         {MEMBER(LuminanceHistogramCB, inputWidth), MEMBER(LuminanceHistogramCB, inputHeight),
          MEMBER(LuminanceHistogramCB, minLuminance), MEMBER(LuminanceHistogramCB, oneOverLuminanceRange)}},
        {"RSPModifyCB", {MEMBER(RSPModifyCB, modifyCount)}},
        {"RSPProcessCB",
         {MEMBER(RSPProcessCB, vertexStart), MEMBER(RSPProcessCB, vertexCount), MEMBER(RSPProcessCB, prevFrameWeight),
          MEMBER(RSPProcessCB, curFrameWeight)}},
        {"RSPWorldCB",
         {MEMBER(RSPWorldCB, vertexStart), MEMBER(RSPWorldCB, vertexCount), MEMBER(RSPWorldCB, prevFrameWeight),
          MEMBER(RSPWorldCB, curFrameWeight)}},
        {"RSPSmoothNormalCB", {MEMBER(RSPSmoothNormalCB, indexStart), MEMBER(RSPSmoothNormalCB, indexCount)}},
        {"RSPVertexTestZCB",
         {MEMBER(RSPVertexTestZCB, resolutionScale), MEMBER(RSPVertexTestZCB, vertexIndex),
          MEMBER(RSPVertexTestZCB, srcIndexStart), MEMBER(RSPVertexTestZCB, dstIndexStart),
          MEMBER(RSPVertexTestZCB, indexCount)}},
        // Records read as arrays from structured buffers.
        {"RSPViewport", {MEMBER(RSPViewport, scale), MEMBER(RSPViewport, translate)}},
        {"RSPFog", {MEMBER(RSPFog, mul), MEMBER(RSPFog, offset)}},
        {"RSPLight",
         {MEMBER(RSPLight, posDir), MEMBER(RSPLight, col), MEMBER(RSPLight, colc), MEMBER(RSPLight, kc),
          MEMBER(RSPLight, kl), MEMBER(RSPLight, kq)}},
        {"RSPLookAt", {MEMBER(RSPLookAt, x), MEMBER(RSPLookAt, y)}},
        {"FramebufferParams",
         {MEMBER(FramebufferParams, resolution), MEMBER(FramebufferParams, resolutionScale),
          MEMBER(FramebufferParams, horizontalMisalignment)}},
        {"RDPParams",
         {MEMBER(RDPParams, primColor), MEMBER(RDPParams, primLOD), MEMBER(RDPParams, primDepth),
          MEMBER(RDPParams, envColor), MEMBER(RDPParams, fogColor), MEMBER(RDPParams, blendColor),
          MEMBER(RDPParams, keyCenter), MEMBER(RDPParams, keyScale), MEMBER(RDPParams, convertK)}},
        {"RDPTile",
         {MEMBER(RDPTile, fmt), MEMBER(RDPTile, siz), MEMBER(RDPTile, stride), MEMBER(RDPTile, address),
          MEMBER(RDPTile, palette), MEMBER(RDPTile, masks), MEMBER(RDPTile, maskt), MEMBER(RDPTile, shifts),
          MEMBER(RDPTile, shiftt), MEMBER(RDPTile, uls), MEMBER(RDPTile, ult), MEMBER(RDPTile, lrs),
          MEMBER(RDPTile, lrt), MEMBER(RDPTile, cms), MEMBER(RDPTile, cmt), MEMBER(RDPTile, nativeSampler)}},
        {"GPUTile",
         {MEMBER(GPUTile, ulScale), MEMBER(GPUTile, tcScale), MEMBER(GPUTile, texelShift), MEMBER(GPUTile, texelMask),
          MEMBER(GPUTile, textureIndex), MEMBER(GPUTile, textureDimensions), MEMBER(GPUTile, flags)}},
        {"RenderIndices",
         {MEMBER(RenderIndices, instanceIndex), MEMBER(RenderIndices, faceIndicesStart),
          MEMBER(RenderIndices, rdpTileIndex), MEMBER(RenderIndices, rdpTileCount),
          MEMBER(RenderIndices, highlightColor)}},
        {"RenderParams",
         {MEMBER(RenderParams, ccL), MEMBER(RenderParams, ccH), MEMBER(RenderParams, omL), MEMBER(RenderParams, omH),
          MEMBER(RenderParams, flags)}},
    };
    return records;
}

#undef MEMBER

// The records buffers hold as arrays, by type name: their C++ size is the array stride.
const std::map<std::string, uint32_t>& cppArrayStrides() {
    // sizeof counts padding at the end of a record, which member offsets cannot show. A record
    // that shaders start reading as an array needs an entry here as well as in cppRecords(), or
    // the layout test stops at the stride lookup.
    static const std::map<std::string, uint32_t> strides = {
        {"RSPViewport", sizeof(interop::RSPViewport)},   {"RSPFog", sizeof(interop::RSPFog)},
        {"RSPLight", sizeof(interop::RSPLight)},         {"RSPLookAt", sizeof(interop::RSPLookAt)},
        {"RDPParams", sizeof(interop::RDPParams)},       {"RDPTile", sizeof(interop::RDPTile)},
        {"GPUTile", sizeof(interop::GPUTile)},           {"RenderIndices", sizeof(interop::RenderIndices)},
        {"RenderParams", sizeof(interop::RenderParams)},
    };
    return strides;
}

// "0.1 gSampler, 1.2 gTexture" -> {"0.1 gSampler", "1.2 gTexture"}
std::set<std::string> catalogueBindings(const char* text) {
    // A set makes the order of the bindings in the catalogue text irrelevant.
    std::set<std::string> entries;
    // The text must not be null, since a std::string is made from it. An empty text gives an empty
    // set, because the first getline already fails.
    std::stringstream stream(text);
    std::string entry;
    while (std::getline(stream, entry, ',')) {
        // Strips leading spaces only, such as the one after a comma. A trailing space would stay
        // in the entry and stop it from matching the name in the module.
        const size_t first = entry.find_first_not_of(' ');
        // A piece that is empty or only spaces yields npos and is skipped; substr(npos) would
        // throw.
        if (first != std::string::npos) {
            entries.insert(entry.substr(first));
        }
    }
    return entries;
}

// The switch has no default, so a compiler can warn when a stage is added. The value after it
// matches none of the three models, which makes the comparison in the test fail for an unhandled
// stage.
uint32_t modelOf(VE64::ShaderStage stage) {
    switch (stage) {
    case VE64::ShaderStage::Vertex:
        return SpirvModelVertex;
    case VE64::ShaderStage::Pixel:
        return SpirvModelFragment;
    case VE64::ShaderStage::Compute:
        return SpirvModelGLCompute;
    }
    return ~0u;
}

// These are the qualifiers that open an entry point's declaration in Metal source, where a pixel
// shader is a fragment function and a compute shader a kernel.
const char* metalKeywordOf(VE64::ShaderStage stage) {
    switch (stage) {
    case VE64::ShaderStage::Vertex:
        return "vertex";
    case VE64::ShaderStage::Pixel:
        return "fragment";
    case VE64::ShaderStage::Compute:
        return "kernel";
    }
    return "";
}

// True when a line of the source starts with the stage keyword and declares the entry.
bool declaresEntry(const std::string& msl, const std::string& keyword, const std::string& entry) {
    std::stringstream lines(msl);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a prefix test. The space before the name and the parenthesis
        // after it demand the whole name: "vertex Out VSMain(" matches VSMain, while "VSMain2("
        // does not. The qualifier, name and parenthesis must share one line.
        if (line.rfind(keyword + " ", 0) == 0 && line.find(" " + entry + "(") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(EmbeddedShaders, CatalogueFindsEveryShaderByName) {
    // Pins the size of the catalogue, so adding or removing a shader means changing this number
    // too.
    EXPECT_EQ(VE64::embeddedShaders().size(), 56u);
    for (const VE64::EmbeddedShader& shader : VE64::embeddedShaders()) {
        SCOPED_TRACE(shader.name);
        // Compares addresses, so the lookup must return the catalogue's own element. That also
        // exposes two entries with the same name, since a search by name can return only one of
        // them.
        EXPECT_EQ(VE64::findEmbeddedShader(shader.name), &shader);
        EXPECT_EQ(shader.blob(ruzid::RenderShaderFormat::SPIRV), shader.spirv);
        EXPECT_EQ(shader.blobSize(ruzid::RenderShaderFormat::METAL), shader.mslSize);
    }
    EXPECT_EQ(VE64::findEmbeddedShader("NoSuchPS"), nullptr);
    EXPECT_STREQ(VE64::findEmbeddedShader("FullScreenVS")->entryPoint, "VSMain");
    EXPECT_EQ(VE64::findEmbeddedShader("FullScreenVS")->spirv, FullScreenVSBlobSPIRV);
    // The 72 bytes are a 4x4 float matrix, 64 bytes, followed by a translation of two floats, 8
    // bytes.
    EXPECT_EQ(VE64::findEmbeddedShader("InterfaceVS")->pushConstantsSize, 72u);
}

TEST(EmbeddedShaders, SpirvInterfaceMatchesTheCatalogueAndTheRecords) {
    for (const VE64::EmbeddedShader& shader : VE64::embeddedShaders()) {
        SCOPED_TRACE(shader.name);
        SpirvModule module;
        // ASSERT leaves the whole test, not just this turn of the loop, so the shaders after an
        // unreadable one go unchecked in that run.
        ASSERT_TRUE(readSpirv(shader.spirv, shader.spirvSize, module));
        // The magic number also settles byte order: a module stored the other way round would read
        // as 0x03022307.
        EXPECT_EQ(module.magic, 0x07230203u);
        EXPECT_EQ(module.version, 0x00010000u); // SPIR-V 1.0

        // Must hold before element 0 is taken below.
        ASSERT_EQ(module.entryPoints.size(), 1u);
        const SpirvModule::EntryPoint& entry = module.entryPoints[0];
        EXPECT_EQ(entry.name, shader.entryPoint);
        EXPECT_EQ(entry.model, modelOf(shader.stage));
        if (shader.stage == VE64::ShaderStage::Compute) {
            // The workgroup size is looked up by the entry point's id. Gathering the catalogue's
            // three counts in an array lets one comparison cover them.
            const std::array<uint32_t, 3> expected = {shader.groupSize[0], shader.groupSize[1], shader.groupSize[2]};
            EXPECT_EQ(module.localSizes[entry.id], expected);
        }

        // Descriptor bindings, by set.binding and variable name.
        std::set<std::string> bindings;
        // Variables without a descriptor set, such as stage inputs and outputs or push constants,
        // are passed over. Set 1, binding 2 and the name gTexture become "1.2 gTexture", the form
        // catalogueBindings() returns.
        for (const SpirvModule::Variable& variable : module.variables) {
            if (module.descriptorSets.count(variable.id) != 0) {
                bindings.insert(std::to_string(module.descriptorSets[variable.id]) + "." +
                                std::to_string(module.bindings[variable.id]) + " " + module.names[variable.id]);
            }
        }
        // Equality of the sets works both ways: a binding missing from the catalogue fails just as
        // one missing from the module does.
        EXPECT_EQ(bindings, catalogueBindings(shader.bindings));

        // Push constants: one block exactly when the catalogue names a record.
        int pushBlocks = 0;
        // Counts the blocks instead of noting that one exists, so a second push constant block
        // fails as well.
        for (const SpirvModule::Variable& variable : module.variables) {
            if (variable.storageClass == SpirvStoragePushConstant) {
                pushBlocks++;
                EXPECT_NE(shader.pushConstantsSize, 0u);
            }
        }
        EXPECT_EQ(pushBlocks, shader.pushConstantsSize != 0 ? 1 : 0);

        // Every block the shader declares has the C++ record's member offsets.
        for (const SpirvModule::Variable& variable : module.variables) {
            // SPIR-V 1.0 puts constant buffers in the Uniform class and, with a BufferBlock
            // decoration, storage buffers too; the StorageBuffer class needs an extension there.
            // Accepting both covers either way of declaring a buffer.
            const bool block = variable.storageClass == SpirvStorageUniform ||
                               variable.storageClass == SpirvStoragePushConstant ||
                               variable.storageClass == SpirvStorageStorageBuffer;
            // A variable whose pointee is not itself a struct has no member list to compare and is
            // left out.
            if (!block || module.structs.count(variable.pointee) == 0) {
                continue;
            }
            const std::string& type = module.names[variable.pointee];
            SCOPED_TRACE(type);
            // Starts as the block itself and is replaced by the element type for a buffer of
            // records, so the comparison at the end of the loop serves both cases.
            uint32_t recordType = variable.pointee;
            const std::vector<uint32_t>& members = module.structs[variable.pointee];
            // The wrapper around a structured buffer is recognised by its shape: a struct with no
            // C++ record, whose one member is a runtime array. Looking in cppRecords() first means
            // a small block with a record of its own, such as RSPModifyCB, is compared as it
            // stands.
            if (cppRecords().count(type) == 0 && members.size() == 1 && module.runtimeArrays.count(members[0]) != 0) {
                // A buffer of an array: its one member starts the buffer, and an array of
                // records has the C++ record's layout.
                EXPECT_EQ(module.offsetsOf(variable.pointee), Offsets({{"data", 0u}}));
                recordType = module.runtimeArrays[members[0]];
                // Arrays of plain numbers or vectors have no named members, so for them the check
                // ends with the wrapper's offset.
                if (module.structs.count(recordType) == 0) {
                    continue;
                }
                const auto stride = cppArrayStrides().find(module.names[recordType]);
                ASSERT_NE(stride, cppArrayStrides().end()) << "no C++ size for the array's record";
                // The stride belongs to the array type, not to the element struct, hence the
                // lookup by the member's type id. Without this check the first element could match
                // while later ones were read from the wrong place.
                EXPECT_EQ(module.arrayStrides[members[0]], stride->second);
            }
            const auto record = cppRecords().find(module.names[recordType]);
            // Guards the dereference of record below. A new shader block therefore needs an entry
            // in cppRecords() before this test can pass.
            ASSERT_NE(record, cppRecords().end()) << "no C++ record for the shader's block";
            EXPECT_EQ(module.offsetsOf(recordType), record->second);
        }
    }
}

TEST(EmbeddedShaders, MetalFormDeclaresTheEntryAndTheBackEndsBufferIndices) {
    for (const VE64::EmbeddedShader& shader : VE64::embeddedShaders()) {
        SCOPED_TRACE(shader.name);
        // Uses the stored size, so the text needs no terminating zero.
        const std::string msl(reinterpret_cast<const char*>(shader.msl), shader.mslSize);
        // "MTLB" is the signature of a compiled Metal library; its absence shows that the blob is
        // source text, which the searches below depend on.
        EXPECT_EQ(msl.find("MTLB"), std::string::npos);
        EXPECT_TRUE(declaresEntry(msl, metalKeywordOf(shader.stage), shader.entryPoint)) << msl;
        // Index 8 holds the push constants. Comparing two booleans checks both directions: a
        // shader with push constants must use the index and one without must not.
        EXPECT_EQ(msl.find("[[buffer(8)]]") != std::string::npos, shader.pushConstantsSize != 0);
        // Set s is the argument buffer at [[buffer(s)]]; its arguments' ids are the bindings.
        for (const std::string& binding : catalogueBindings(shader.bindings)) {
            // Splits an entry at its first dot and first space: "1.2 gTexture" gives set "1",
            // number "2" and name "gTexture". The length of the number is 3 - 1 - 1 = 1 here, and
            // it grows to 2 for a binding such as 46.
            const std::string set = binding.substr(0, binding.find('.'));
            const std::string number = binding.substr(binding.find('.') + 1, binding.find(' ') - binding.find('.') - 1);
            const std::string name = binding.substr(binding.find(' ') + 1);
            EXPECT_NE(msl.find("spvDescriptorSet" + set + " [[buffer(" + set + ")]]"), std::string::npos) << binding;
            // Going through stoi and back drops leading zeros, so "02" would be sought as id(2).
            // stoi throws when the text holds no number.
            EXPECT_NE(msl.find(" " + name + " [[id(" + std::to_string(std::stoi(number)) + ")]]"), std::string::npos)
                << binding;
        }
        // Vulkan's clip space has y pointing down and Metal's has it up, so vertex shaders need a
        // flip. The search looks for the note in the source and does not check the arithmetic.
        if (shader.stage == VE64::ShaderStage::Vertex) {
            EXPECT_NE(msl.find("Invert Y-axis for Metal"), std::string::npos);
        }
    }
}

TEST(EmbeddedShaders, MetalFormLoadsThroughTheMetalBackEnd) {
    // Declared before the device, so the interface outlives it when the locals are destroyed in
    // reverse order.
    auto renderInterface = ruzid::CreateMetalInterface();
    auto device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    for (const VE64::EmbeddedShader& shader : VE64::embeddedShaders()) {
        SCOPED_TRACE(shader.name);
        auto created = device->createShader(shader.blob(ruzid::RenderShaderFormat::METAL),
                                            shader.blobSize(ruzid::RenderShaderFormat::METAL), shader.entryPoint,
                                            ruzid::RenderShaderFormat::METAL);
        // The cast is valid because the device comes from the Metal interface. The pointer only
        // borrows the shader, which created owns until the end of this turn of the loop.
        const auto* metal = static_cast<const ruzid::MetalShader*>(created.get());
        ASSERT_NE(metal->library, nullptr);
        const papple::Ref<papple::Function> function = metal->createFunction(nullptr, 0);
        ASSERT_NE(function, nullptr);
        // The function's type follows from the qualifier in the source, so this confirms through
        // the back end what declaresEntry() found by text search. A stage that is neither vertex
        // nor pixel is expected to be a kernel.
        const papple::FunctionType expected = shader.stage == VE64::ShaderStage::Vertex ? papple::FunctionType::Vertex
                                              : shader.stage == VE64::ShaderStage::Pixel
                                                  ? papple::FunctionType::Fragment
                                                  : papple::FunctionType::Kernel;
        EXPECT_EQ(function->type, expected);
    }
}

} // namespace
