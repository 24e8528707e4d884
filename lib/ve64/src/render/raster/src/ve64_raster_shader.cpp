/*
 * Turns one draw state's five words into a finished graphics pipeline. The constructor picks the
 * flat or smooth shader variants, gets their code either through the SPIR-V specialiser or as
 * Metal source plus function constants, derives the fixed-function flags from the same words and
 * hands both to the pipeline builder. The builder takes nothing but its input structure, so
 * pipelines with other shaders can go through it too. On the SPIR-V path the generic modules must
 * have been parsed by the optimizer cache's initialize first, and the specialised bytes stay in
 * per-thread buffers until the device has made shaders from them.
 */
#include "render/ve64_raster_shader.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "render/ve64_descriptor_sets.h"
#include "render/ve64_embedded_shaders.h"
#include "render/ve64_shader_library.h"

namespace VE64 {

namespace {

// Extracts count bits starting at shift, moved down to bit 0. The count must stay below 32, since
// shifting 1u by 32 is undefined. For example bits(0xC30, 10, 2) is 3.
uint32_t bits(uint32_t word, uint32_t shift, uint32_t count) { return (word >> shift) & ((1u << count) - 1u); }

// The values match the two-bit field at bits 20 and 21 of omH, so the extracted number compares
// directly with them: omH 0x00100000 gives 1, TwoCycle.
enum CycleType : uint32_t { OneCycle = 0, TwoCycle = 1, Copy = 2, Fill = 3 };

// Blender inputs: P and M value 1 is the framebuffer colour, A and B value 3 is zero.
bool blenderReadsFramebuffer(uint32_t omL, uint32_t cycleType) {
    // The blender selectors sit in the upper half of omL as interleaved pairs: P at 30, A at 26, M
    // at 22 and B at 18 for the first cycle, each two bits lower for the second.
    const bool forceBlend = bits(omL, 14, 1) != 0;
    // A cycle computes P times A plus M times B, so a framebuffer input counts only if its weight
    // is not the constant zero. With omL 0x00404000 in one-cycle mode, M is 1 and B is 0, so the
    // framebuffer is read; with 0x004C4000, B is 3 and it is not.
    const auto cycleReads = [&](uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
        return (p == 1 && a != 3) || (m == 1 && b != 3);
    };
    if (cycleType == TwoCycle) {
        const uint32_t p2 = bits(omL, 28, 2);
        // Without force blend the last cycle is judged by its P input alone; the weights and M are
        // not looked at.
        const bool second = forceBlend ? cycleReads(p2, bits(omL, 24, 2), bits(omL, 20, 2), bits(omL, 16, 2)) : p2 == 1;
        if (second) {
            return true;
        }
    }
    if (cycleType == Fill) {
        return false;
    }
    const uint32_t p1 = bits(omL, 30, 2);
    // In two-cycle mode the first cycle is tested with its weights even without force blend,
    // because only the last cycle gets the P-only rule. A first cycle that reads the framebuffer
    // is enough to need blending, even if the second does not.
    if (cycleType == TwoCycle || forceBlend) {
        return cycleReads(p1, bits(omL, 26, 2), bits(omL, 22, 2), bits(omL, 18, 2));
    }
    return p1 == 1;
}

// Never returns null: a name absent from the embedded table ends the program, so callers use the
// result unchecked. The names are literals in this source, so a miss means the build and the code
// disagree.
const EmbeddedShader& embedded(const char* name) {
    const EmbeddedShader* shader = findEmbeddedShader(name);
    if (shader == nullptr) {
        std::fprintf(stderr, "[VE64] The embedded shader %s is missing.\n", name);
        std::abort();
    }
    return *shader;
}

// The Metal path looks shaders up by these names, while SPIR-V picks parsed modules in
// specialiseSPIRV. Both choices, and the names in OptimizerCacheSPIRV::initialize, have to agree
// on which variant serves which state.
const char* vertexShaderName(bool flat) { return flat ? "RasterVSSpecConstantFlat" : "RasterVSSpecConstant"; }

const char* pixelShaderName(bool flat, bool multisampled) {
    if (flat) {
        return multisampled ? "RasterPSSpecConstantFlatMS" : "RasterPSSpecConstantFlat";
    }
    return multisampled ? "RasterPSSpecConstantMS" : "RasterPSSpecConstant";
}

// What one compile thread keeps between specialisations: the constant list (values
// overwritten per shader) and the two output buffers, which keep their capacity.
struct SpecialisationScratch {
    std::vector<respv::SpecConstant> constants;
    std::vector<uint8_t> vertexBytes;
    std::vector<uint8_t> pixelBytes;

    SpecialisationScratch() {
        // Pushes the ids in ascending order from 0, so each constant's index equals its id.
        // specialiseSPIRV relies on that when it indexes the list by RasterSpecId; a new id has to
        // extend the enum without a gap and move the loop's end.
        for (uint32_t id = RasterSpecOtherModeL; id <= RasterSpecTextureArrayLength; id++) {
            constants.push_back({id, {0u}});
        }
    }
};

// One instance per thread, built on first use, so parallel compilations need no lock. A second
// specialisation on the same thread overwrites the bytes of the first.
SpecialisationScratch& threadScratch() {
    thread_local SpecialisationScratch scratch;
    return scratch;
}

bool parse(respv::Shader& shader, const char* name) {
    const EmbeddedShader& source = embedded(name);
    if (!shader.parse(source.spirv, source.spirvSize)) {
        std::fprintf(stderr, "[VE64] The SPIR-V module %s could not be read.\n", name);
        return false;
    }
    return true;
}

// The raster shaders declare these before the draw words that rebuild the description.
constexpr const char* RenderParamsText =
    "uint select_uint(bool condition, uint a, uint b) { return condition ? a : b; }"
    "int select_int(bool condition, int a, int b) { return condition ? a : b; }"
    "typedef uint RenderFlags;"
    "struct RenderParams { uint ccL; uint ccH; uint omL; uint omH; RenderFlags flags; };";

} // namespace

// The second number is the stride in bytes and has to match the element formats below: 16 for four
// floats, 8 for two.
const ruzid::RenderInputSlot RasterInputSlots[RasterInputCount] = {
    {0, 16, ruzid::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, ruzid::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, ruzid::RenderInputSlotClassification::PER_VERTEX_DATA},
};

const ruzid::RenderInputElement RasterInputElements[RasterInputCount] = {
    {"POSITION", 0, 0, ruzid::RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, ruzid::RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, ruzid::RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

bool OptimizerCacheSPIRV::initialize() {
    bool read = parse(vertex, "RasterVSSpecConstant");
    // The parse call stands left of the && so that it runs even after an earlier failure; one pass
    // then reports every unreadable module.
    read = parse(vertexFlat, "RasterVSSpecConstantFlat") && read;
    read = parse(pixel, "RasterPSSpecConstant") && read;
    read = parse(pixelMS, "RasterPSSpecConstantMS") && read;
    read = parse(pixelFlat, "RasterPSSpecConstantFlat") && read;
    read = parse(pixelFlatMS, "RasterPSSpecConstantFlatMS") && read;
    return read;
}

RasterShader::RasterShader(ruzid::RenderDevice* device_, const ShaderDescription& description_,
                           const ruzid::RenderPipelineLayout* pipelineLayout, ruzid::RenderShaderFormat shaderFormat,
                           const ruzid::RenderMultisampling& multisampling, const OptimizerCacheSPIRV* optimizerCache)
    : description(description_), device(device_) {
    // Bit 3 of the flags set means smooth shading, so flat is the cleared state. The same test is
    // repeated in specialiseSPIRV and generateShaderText and must stay the same in all three.
    const bool flat = bits(description.flags, 3, 1) == 0;
    const bool multisampled = multisampling.sampleCount > 1;
    PipelineCreation creation;
    // Declared outside the switch because creation holds only raw pointers to them: they must live
    // until createPipeline returns, and are released when the constructor ends.
    std::unique_ptr<ruzid::RenderShader> vertexShader;
    std::unique_ptr<ruzid::RenderShader> pixelShader;
    switch (shaderFormat) {
    case ruzid::RenderShaderFormat::METAL: {
        const EmbeddedShader& vs = embedded(vertexShaderName(flat));
        const EmbeddedShader& ps = embedded(pixelShaderName(flat, multisampled));
        vertexShader = device->createShader(vs.msl, vs.mslSize, "VSMain", shaderFormat);
        pixelShader = device->createShader(ps.msl, ps.mslSize, "PSMain", shaderFormat);
        // Only the five draw words are passed here; the texture array length is a constant of the
        // SPIR-V path alone.
        creation.specConstants = {{RasterSpecOtherModeL, description.omL},
                                  {RasterSpecOtherModeH, description.omH},
                                  {RasterSpecColorCombinerL, description.ccL},
                                  {RasterSpecColorCombinerH, description.ccH},
                                  {RasterSpecFlags, description.flags}};
        break;
    }
    case ruzid::RenderShaderFormat::SPIRV: {
        // The cache pointer is dereferenced without a check, so it must be non-null and
        // initialised for this format. The array length comes from the device's capabilities
        // rather than from the description.
        const SpecialisedModules modules = specialiseSPIRV(
            *optimizerCache, description, textureArrayLayout(device->getCapabilities()).length, multisampled);
        // Both pointers are set together or both are null, so testing the vertex one covers the
        // pixel one.
        if (modules.vertex == nullptr) {
            return;
        }
        vertexShader = device->createShader(modules.vertex->data(), modules.vertex->size(), "VSMain", shaderFormat);
        pixelShader = device->createShader(modules.pixel->data(), modules.pixel->size(), "PSMain", shaderFormat);
        break;
    }
    case ruzid::RenderShaderFormat::UNKNOWN:
    case ruzid::RenderShaderFormat::RESERVED:
        // The application accepts no other graphics interface.
        return;
    }
    const RasterPipelineFlags flags = pipelineFlags(description);
    creation.device = device;
    creation.pipelineLayout = pipelineLayout;
    creation.vertexShader = vertexShader.get();
    creation.pixelShader = pixelShader.get();
    creation.alphaBlend = flags.alphaBlend;
    creation.culling = flags.culling;
    creation.NoN = flags.NoN;
    creation.zCmp = flags.zCmp;
    creation.zUpd = flags.zUpd;
    creation.cvgAdd = flags.cvgAdd;
    creation.usesHDR = flags.usesHDR;
    creation.multisampling = multisampling;
    pipeline = createPipeline(creation);
}

RasterShader::SpecialisedModules RasterShader::specialiseSPIRV(const OptimizerCacheSPIRV& optimizerCache,
                                                               const ShaderDescription& description,
                                                               uint32_t textureArrayLength, bool multisampled) {
    const bool flat = bits(description.flags, 3, 1) == 0;
    SpecialisationScratch& scratch = threadScratch();
    // All six values are rewritten on every call, so nothing from the thread's previous
    // description carries over.
    scratch.constants[RasterSpecOtherModeL].values[0] = description.omL;
    scratch.constants[RasterSpecOtherModeH].values[0] = description.omH;
    scratch.constants[RasterSpecColorCombinerL].values[0] = description.ccL;
    scratch.constants[RasterSpecColorCombinerH].values[0] = description.ccH;
    scratch.constants[RasterSpecFlags].values[0] = description.flags;
    scratch.constants[RasterSpecTextureArrayLength].values[0] = textureArrayLength;
    const respv::Shader& vs = flat ? optimizerCache.vertexFlat : optimizerCache.vertex;
    const respv::Shader& ps = flat ? (multisampled ? optimizerCache.pixelFlatMS : optimizerCache.pixelFlat)
                                   : (multisampled ? optimizerCache.pixelMS : optimizerCache.pixel);
    const respv::Options options{true};
    const auto count = static_cast<uint32_t>(scratch.constants.size());
    // The same constant list goes to both modules. If the vertex module fails, the pixel one is
    // not attempted, and the empty result keeps callers away from whatever the buffers hold.
    if (!respv::Optimizer::run(vs, scratch.constants.data(), count, scratch.vertexBytes, options) ||
        !respv::Optimizer::run(ps, scratch.constants.data(), count, scratch.pixelBytes, options)) {
        return {};
    }
    return {&scratch.vertexBytes, &scratch.pixelBytes};
}

RasterPipelineFlags RasterShader::pipelineFlags(const ShaderDescription& d) {
    RasterPipelineFlags flags;
    const uint32_t cycleType = bits(d.omH, 20, 2);
    // In copy mode depth, culling and blending keep their false defaults whatever the words say;
    // the three flags after this block are read in every mode.
    if (cycleType != Copy) {
        // Comparison needs bit 4 set and the field at bits 10 and 11 to be other than 3. An omL of
        // 0x30 gives both compare and update, while 0xC30 gives update only, which createPipeline
        // turns into an ALWAYS test that still writes depth.
        flags.zCmp = bits(d.omL, 4, 1) != 0 && bits(d.omL, 10, 2) != 3;
        flags.zUpd = bits(d.omL, 5, 1) != 0;
        flags.culling = bits(d.flags, 2, 1) != 0;
        flags.alphaBlend = blenderReadsFramebuffer(d.omL, cycleType);
    }
    flags.NoN = bits(d.flags, 1, 1) != 0;
    flags.cvgAdd = bits(d.omL, 8, 1) != 0;
    flags.usesHDR = bits(d.flags, 29, 1) != 0;
    return flags;
}

std::unique_ptr<ruzid::RenderPipeline> RasterShader::createPipeline(const PipelineCreation& c) {
    ruzid::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = c.pipelineLayout;
    desc.vertexShader = c.vertexShader;
    desc.pixelShader = c.pixelShader;
    desc.depthFunction = c.zCmp ? ruzid::RenderComparisonFunction::LESS : ruzid::RenderComparisonFunction::ALWAYS;
    desc.depthClipEnabled = !c.NoN;
    // Depth writes take effect only while the depth test is enabled, so an update-only state
    // enables it too, with the ALWAYS function chosen above.
    desc.depthEnabled = c.zCmp || c.zUpd;
    desc.depthWriteEnabled = c.zUpd;
    desc.multisampling = c.multisampling;
    desc.primitiveTopology = ruzid::RenderPrimitiveTopology::TRIANGLE_LIST;
    // With clockwise as the front face, culling drops the triangles that are clockwise on screen.
    desc.cullMode = c.culling ? ruzid::RenderCullMode::FRONT : ruzid::RenderCullMode::NONE;
    desc.frontFace = ruzid::RenderFrontFace::CLOCKWISE;
    desc.renderTargetFormat[0] = renderTargetColorFormat(c.usesHDR);
    ruzid::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend = ruzid::RenderBlendDesc::Copy();
    if (c.alphaBlend) {
        // Dual-source: the shader writes the colour to output 0 and its weight to output 1.
        blend.blendEnabled = true;
        // The weight is output 1's alpha: at 0.25 the result takes a quarter of the new colour and
        // three quarters of the old. Only the colour factors change; alpha keeps those of Copy().
        blend.srcBlend = ruzid::RenderBlend::SRC1_ALPHA;
        blend.dstBlend = ruzid::RenderBlend::INV_SRC1_ALPHA;
    }
    if (c.cvgAdd) {
        // Coverage accumulates in alpha.
        blend.blendEnabled = true;
        // Only the alpha destination factor is touched, so this combines with the dual-source
        // colour factors above, or leaves the plain copy factors for colour when alphaBlend is
        // off.
        blend.dstBlendAlpha = ruzid::RenderBlend::ONE;
    }
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = renderTargetDepthFormat();
    desc.inputSlots = RasterInputSlots;
    desc.inputSlotsCount = RasterInputCount;
    desc.inputElements = RasterInputElements;
    desc.inputElementsCount = RasterInputCount;
    // The SPIR-V path leaves the list empty since its constants are already folded into the
    // modules; the Metal path fills it.
    desc.specConstants = c.specConstants.empty() ? nullptr : c.specConstants.data();
    desc.specConstantsCount = uint32_t(c.specConstants.size());
    return c.device->createGraphicsPipeline(desc);
}

std::pair<std::string, std::string> RasterShader::generateShaderText(const ShaderDescription& description) {
    const bool flat = bits(description.flags, 3, 1) == 0;
    std::string common = RenderParamsText;
    common += "RenderParams getRenderParams() {";
    // The description's text has to define rp, which the return appended next refers to.
    common += description.toShader();
    common += "; return rp; }";

    std::string vertex = common;
    vertex += "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, "
              "out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : "
              "TEXCOORD,   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : "
              "TEXCOORD,   out float4 oSmoothColor : COLOR0";
    // RasterVS always takes a flat colour output. Flat shading exposes it as COLOR1; otherwise a
    // local variable absorbs it, so the call below fits both. The pixel text must make the same
    // choice, or the two stages' interfaces would not match.
    vertex += flat ? ", out float4 oFlatColor : COLOR1) {" : ") { float4 oFlatColor;";
    vertex += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    std::string pixel = common;
    pixel += "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);[shader("
             "\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in "
             "float4 vertexSmoothColor : COLOR0";
    if (flat) {
        pixel += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    pixel += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    // Without the COLOR1 input the smooth colour stands in for the flat one, keeping a single
    // RasterPS call for both variants.
    if (!flat) {
        pixel += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    pixel += "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, "
             "vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor "
             "= resultColor;   pixelAlpha = resultAlpha;}";
    return {vertex, pixel};
}

ruzid::RenderMultisampling RasterShader::generateMultisamplingPattern(uint32_t sampleCount,
                                                                      bool sampleLocationsSupported) {
    ruzid::RenderMultisampling multisampling;
    if (!sampleLocationsSupported) {
        return multisampling;
    }
    multisampling.sampleCount = sampleCount;
    // A count of 0 or 1 is stored as given, but custom locations are not enabled for it.
    if (sampleCount < 2) {
        return multisampling;
    }
    // Coordinates run from 0 to 7 within the pixel. In each table no two samples share an x or a
    // y, which spreads them over edges of either direction; keep that when changing a pattern.
    static constexpr ruzid::RenderMultisamplingLocation Two[] = {{2, 2}, {6, 6}};
    static constexpr ruzid::RenderMultisamplingLocation Four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static constexpr ruzid::RenderMultisamplingLocation Eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1},
                                                                   {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    // Takes the table by reference to its array type, so the loop length follows the table and
    // cannot drift from it.
    const auto place = [&](const auto& locations) {
        for (size_t i = 0; i < std::size(locations); i++) {
            multisampling.sampleLocations[i] = locations[i];
        }
    };
    switch (sampleCount) {
    case 2:
        place(Two);
        break;
    case 4:
        place(Four);
        break;
    case 8:
        place(Eight);
        break;
    default:
        break;
    }
    multisampling.sampleLocationsEnabled = true;
    return multisampling;
}

} // namespace VE64
