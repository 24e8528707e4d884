// Specialised raster pipelines: the generic raster vertex and pixel shaders with one draw
// state's five words fixed as constants, plus the fixed-function state (depth, culling,
// blending, depth clipping, colour format) those words decide. On SPIR-V the words are
// folded into the modules by the SPIR-V specialiser; on Metal they are function constants.
// Also the static services every raster pipeline shares: the pipeline builder, the vertex
// input tables, the developer tools' shader text and the multisampling sample pattern.
//
// Threads: constructors run on the shader cache's compile threads, several at once; each
// thread keeps its own scratch. `createPipeline` touches only its input and constant tables.
// An `OptimizerCacheSPIRV` is written once by `initialize`, then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "re-spirv/re-spirv.h"
#include "render/ve64_shader_description.h"
#include "ruzid/render_interface.h"

namespace VE64 {

// The ids the raster shaders give their specialisation constants.
enum RasterSpecId : uint32_t {
    RasterSpecOtherModeL = 0,
    RasterSpecOtherModeH = 1,
    RasterSpecColorCombinerL = 2,
    RasterSpecColorCombinerH = 3,
    RasterSpecFlags = 4,
    RasterSpecTextureArrayLength = 5,
};

// The six generic SPIR-V modules, each read once so that a specialisation only runs the
// specialiser.
struct OptimizerCacheSPIRV {
    respv::Shader vertex;
    respv::Shader vertexFlat;
    respv::Shader pixel;
    respv::Shader pixelMS;
    respv::Shader pixelFlat;
    respv::Shader pixelFlatMS;

    // Reads the six embedded modules; false (with a message) when one does not read.
    [[nodiscard]] bool initialize();
};

// Everything `createPipeline` needs; the objects are not owned.
struct PipelineCreation {
    ruzid::RenderDevice* device = nullptr;
    const ruzid::RenderPipelineLayout* pipelineLayout = nullptr;
    const ruzid::RenderShader* vertexShader = nullptr;
    const ruzid::RenderShader* pixelShader = nullptr;
    bool alphaBlend = false; // the blender reads the framebuffer
    bool culling = false;
    bool NoN = false; // no near clipping
    bool zCmp = false;
    bool zUpd = false;
    bool cvgAdd = false;
    bool usesHDR = false;
    std::vector<ruzid::RenderSpecConstant> specConstants;
    ruzid::RenderMultisampling multisampling;
};

// The fixed-function state a draw state decides.
struct RasterPipelineFlags {
    bool alphaBlend = false;
    bool culling = false;
    bool NoN = false;
    bool zCmp = false;
    bool zUpd = false;
    bool cvgAdd = false;
    bool usesHDR = false;
};

// Every raster pipeline's vertex input: position, texture coordinate and colour, each in
// a slot of its own at offset 0.
inline constexpr uint32_t RasterInputCount = 3;
extern const ruzid::RenderInputSlot RasterInputSlots[RasterInputCount];
extern const ruzid::RenderInputElement RasterInputElements[RasterInputCount];

class RasterShader {
public:
    // Builds the two shaders and the pipeline on the layout given (the uber shader's).
    // The SPIR-V path reads `optimizerCache`; the Metal path passes the words as function
    // constants. When the specialisation fails, `pipeline` stays null (the specialiser has
    // said why on standard error); a pipeline the device failed to make is kept as it
    // came back. `usable` tells the two from a good one.
    RasterShader(ruzid::RenderDevice* device, const ShaderDescription& description,
                 const ruzid::RenderPipelineLayout* pipelineLayout, ruzid::RenderShaderFormat shaderFormat,
                 const ruzid::RenderMultisampling& multisampling, const OptimizerCacheSPIRV* optimizerCache);

    // Whether the pipeline exists and the device made it.
    bool usable() const { return pipeline != nullptr && pipeline->isValid(); }

    // The two specialised SPIR-V modules of a description, in the calling thread's scratch
    // (valid until its next call); null when the specialiser fails.
    struct SpecialisedModules {
        const std::vector<uint8_t>* vertex = nullptr;
        const std::vector<uint8_t>* pixel = nullptr;
    };
    static SpecialisedModules specialiseSPIRV(const OptimizerCacheSPIRV& optimizerCache,
                                              const ShaderDescription& description, uint32_t textureArrayLength,
                                              bool multisampled);
    static RasterPipelineFlags pipelineFlags(const ShaderDescription& description);
    static std::unique_ptr<ruzid::RenderPipeline> createPipeline(const PipelineCreation& creation);
    // The shader-language text of the specialised shaders: vertex first, pixel second.
    static std::pair<std::string, std::string> generateShaderText(const ShaderDescription& description);
    // The render targets' sample pattern: without custom sample positions nothing is
    // multisampled.
    static ruzid::RenderMultisampling generateMultisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported);

    ShaderDescription description;
    ruzid::RenderDevice* device = nullptr;
    std::unique_ptr<ruzid::RenderPipeline> pipeline;
};

} // namespace VE64
